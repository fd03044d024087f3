/*
 * Presents the camera's gain as an adjustable property and gamma as a constant one. The object
 * stores no gain itself: Set writes the scaled value to the camera profile and passes it to the
 * camera calls, while Get reads the profile and scales it back. Set and Get must therefore use the
 * same scale.
 */
#include "video_proc_amp.h"

#include <algorithm>

#include "camera_profile.h"
#include "kelvarin_calls.h"

namespace {

constexpr LONG kMaxGain = 100;
// A property value of 37 is stored and sent as 370, and Get turns 370 back into 37.
constexpr LONG kGainScale = 10;  // property value to the camera's gain
constexpr LONG kGamma = 1;  // the frames' gamma, which nothing changes

}  // namespace

LumoSourceVideoProcAmp::LumoSourceVideoProcAmp(LumoSource* filter)
    : FilterCountedObject(L"LumoSourceVideoProcAmp", filter) {}

STDMETHODIMP LumoSourceVideoProcAmp::NonDelegatingQueryInterface(REFIID iid, void** object) {
    if (!object) return E_POINTER;
    if (iid == IID_IAMVideoProcAmp) return GetInterface(static_cast<IAMVideoProcAmp*>(this), object);
    return QueryFilter(iid, object);
}

STDMETHODIMP LumoSourceVideoProcAmp::GetRange(LONG property, LONG* minimum, LONG* maximum, LONG* step,
                                              LONG* defaultValue, LONG* capsFlags) {
    if (!minimum || !maximum || !step || !defaultValue || !capsFlags) return E_POINTER;
    if (property == VideoProcAmp_Gamma) {
        // The one value gamma has, and the only one Set takes.
        *minimum = kGamma;
        *maximum = kGamma;
        *defaultValue = kGamma;
    } else if (property == VideoProcAmp_Gain) {
        *minimum = 0;
        *maximum = kMaxGain;
        *defaultValue = 0;
    } else {
        // Leaves before anything is written, so the caller's variables keep their values.
        return E_PROP_ID_UNSUPPORTED;
    }
    *step = 1;
    *capsFlags = VideoProcAmp_Flags_Manual;
    return S_OK;
}

// Gain outside the range is clamped, not refused: 150 acts as 100 and -5 as 0. The flags argument
// is ignored.
STDMETHODIMP LumoSourceVideoProcAmp::Set(LONG property, LONG value, LONG) {
    if (property == VideoProcAmp_Gamma) return value == kGamma ? S_OK : E_INVALIDARG;
    if (property != VideoProcAmp_Gain) return E_PROP_ID_UNSUPPORTED;
    // Clamping comes before scaling, so the result is at most 1000 and fits the profile's 16-bit
    // field.
    LONG gain = std::clamp(value, 0L, kMaxGain) * kGainScale;
    cameraProfile()->gainSetting = static_cast<uint16_t>(gain);
    kelvarin_calls::SetGain(gain);
    return S_OK;
}

STDMETHODIMP LumoSourceVideoProcAmp::Get(LONG property, LONG* value, LONG* flags) {
    if (!value || !flags) return E_POINTER;
    if (property == VideoProcAmp_Gamma) {
        *value = kGamma;
    } else if (property == VideoProcAmp_Gain) {
        *value = cameraProfile()->gainSetting / kGainScale;
    } else {
        return E_PROP_ID_UNSUPPORTED;
    }
    *flags = VideoProcAmp_Flags_Manual;
    return S_OK;
}
