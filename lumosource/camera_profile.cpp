#include "camera_profile.h"

#include <windows.h>

#include <new>

#include "kelvarin_calls.h"

namespace {

constexpr int32_t kBalorTypeCode = 51;
constexpr double kOpeningExposureMs = 3.0;
constexpr uint16_t kOpeningGain = 3;

// The formats of model 340, in the order the pin offers them.
constexpr FormatRow kBalorFormats[] = {
    {1280, 1024, 8, kFourccY800, 8},
    {1024, 768, 8, kFourccY800, 11},
    {800, 600, 8, kFourccY800, 15},
    {640, 480, 8, kFourccY800, 20},
    {320, 240, 8, kFourccY800, 48},
    {1280, 1024, 8, 0, 8},
    {1024, 768, 8, 0, 11},
    {800, 600, 8, 0, 15},
    {640, 480, 8, 0, 20},
    {320, 240, 8, 0, 48},
};

CameraProfile* g_cameraProfile = nullptr;
INIT_ONCE g_profileOnce = INIT_ONCE_STATIC_INIT;
// The pins holding row 0 with their streamed size.
SRWLOCK g_rowZeroLock = SRWLOCK_INIT;
int g_rowZeroHolders = 0;

// Opens the camera and fills the record; without a camera the record stays zero.
BOOL CALLBACK openCamera(PINIT_ONCE, PVOID, PVOID*) {
    auto* profile = new (std::nothrow) CameraProfile{};
    if (!profile) return FALSE;
    if (kelvarin_calls::OpenCameraById(kBalorTypeCode) == kBalorTypeCode) {
        profile->cameraOpened = 1;
        profile->modelNumber = kBalorModelNumber;
        profile->exposureMs = kOpeningExposureMs;
        kelvarin_calls::SetExposeTime(kOpeningExposureMs);
        profile->gainSetting = kOpeningGain;
        kelvarin_calls::SetGain(kOpeningGain);
        constexpr int32_t rows = sizeof(kBalorFormats) / sizeof(kBalorFormats[0]);
        profile->formats = new (std::nothrow) FormatRow[rows];
        if (!profile->formats) {
            delete profile;
            return FALSE;
        }
        for (int32_t i = 0; i < rows; ++i) profile->formats[i] = kBalorFormats[i];
        profile->formatCount = rows;
    }
    // Published only when complete, for the threads that read it without the once-guard.
    InterlockedExchangePointer(reinterpret_cast<PVOID volatile*>(&g_cameraProfile), profile);
    return TRUE;
}

}  // namespace

CameraProfile* cameraProfile() { return g_cameraProfile; }

void holdStreamedSize(int32_t width, int32_t height) {
    CameraProfile* profile = g_cameraProfile;
    if (!profile || profile->formatCount == 0) return;
    AcquireSRWLockExclusive(&g_rowZeroLock);
    ++g_rowZeroHolders;
    profile->formats[0].frameWidth = width;
    profile->formats[0].frameHeight = height;
    ReleaseSRWLockExclusive(&g_rowZeroLock);
}

void releaseStreamedSize() {
    CameraProfile* profile = g_cameraProfile;
    if (!profile || profile->formatCount == 0) return;
    AcquireSRWLockExclusive(&g_rowZeroLock);
    if (g_rowZeroHolders > 0 && --g_rowZeroHolders == 0) {
        profile->formats[0].frameWidth = kBalorFormats[0].frameWidth;
        profile->formats[0].frameHeight = kBalorFormats[0].frameHeight;
    }
    ReleaseSRWLockExclusive(&g_rowZeroLock);
}

CameraProfile* createCameraProfile() {
    if (!InitOnceExecuteOnce(&g_profileOnce, &openCamera, nullptr, nullptr)) return nullptr;
    return g_cameraProfile;
}
