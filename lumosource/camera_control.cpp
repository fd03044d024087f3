/*
 * Exposes exposure time as a DirectShow camera control whose integer steps are powers of two of a
 * second. The constructor picks the step nearest the profile's exposure; after that Set moves the
 * step and writes the matching milliseconds to the shared profile and the camera. Get answers from
 * the stored step, without reading the profile or camera again.
 */
#include "camera_control.h"

#include <math.h>

#include <algorithm>

#include "camera_profile.h"
#include "kelvarin_calls.h"

namespace {

constexpr LONG kMinStep = -10;
constexpr LONG kMaxStep = 6;
constexpr LONG kLastInitialStep = 5;
constexpr double kInitialBestDistance = 64000.0;

}  // namespace

// Computes 1000 x 2^step milliseconds: step -10 gives about 0.98, 0 gives 1000 and 6 gives 64000.
double exposureMsOfStep(LONG step) { return ldexp(1000.0, static_cast<int>(step)); }

// Compares distances in milliseconds, not in steps: 20 ms lies 4.375 from step -6 (15.625) and
// 11.25 from step -5 (31.25), so -6 wins.
LONG initialExposureStep(double exposureMs) {
    LONG best = kMinStep;
    double bestDistance = kInitialBestDistance;
    for (LONG step = kMinStep; step <= kLastInitialStep; ++step) {
        double distance = fabs(exposureMsOfStep(step) - exposureMs);
        // The strict comparison keeps the shorter exposure on a tie: 1500 ms gives step 0, not 1.
        if (distance < bestDistance) {
            bestDistance = distance;
            best = step;
        }
    }
    return best;
}

LumoSourceCamCtrl::LumoSourceCamCtrl(LumoSource* filter)
    : FilterCountedObject(L"LumoSourceCamCtrl", filter),
      exposureStep(initialExposureStep(cameraProfile()->exposureMs)) {}

STDMETHODIMP LumoSourceCamCtrl::NonDelegatingQueryInterface(REFIID iid, void** object) {
    if (!object) return E_POINTER;
    if (iid == IID_IAMCameraControl) return GetInterface(static_cast<IAMCameraControl*>(this), object);
    return QueryFilter(iid, object);
}

STDMETHODIMP LumoSourceCamCtrl::GetRange(LONG property, LONG* minimum, LONG* maximum, LONG* step, LONG* defaultValue,
                                         LONG* capsFlags) {
    if (!minimum || !maximum || !step || !defaultValue || !capsFlags) return E_POINTER;
    if (property != CameraControl_Exposure) return E_PROP_ID_UNSUPPORTED;
    *minimum = kMinStep;
    *maximum = kMaxStep;
    *step = 1;
    *defaultValue = kMinStep;
    *capsFlags = CameraControl_Flags_Manual;
    return S_OK;
}

STDMETHODIMP LumoSourceCamCtrl::Set(LONG property, LONG value, LONG) {
    CameraProfile* profile = cameraProfile();
    // Precedes the property check, so with no open camera even an unsupported property gets
    // S_FALSE, and step and profile stay unchanged.
    if (!profile->cameraOpened) return S_FALSE;
    if (property != CameraControl_Exposure) return E_PROP_ID_UNSUPPORTED;
    // Out-of-range requests are clamped, not refused: 9 becomes 6, and Get then reports 6.
    exposureStep = std::clamp(value, kMinStep, kMaxStep);
    profile->exposureMs = exposureMsOfStep(exposureStep);
    kelvarin_calls::SetExposeTime(profile->exposureMs);
    return S_OK;
}

STDMETHODIMP LumoSourceCamCtrl::Get(LONG property, LONG* value, LONG* flags) {
    if (!value || !flags) return E_POINTER;
    if (property != CameraControl_Exposure) return E_PROP_ID_UNSUPPORTED;
    *value = exposureStep;
    *flags = CameraControl_Flags_Manual;
    return S_OK;
}
