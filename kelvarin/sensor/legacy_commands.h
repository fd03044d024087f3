// Interrupt commands of the legacy CCDs, sent to legacy.deviceName through the VORNCAM library.
#pragma once

#include <cstdint>

#include "camera/camera_state.h"

namespace kelvarin {

inline int32_t sendLegacyCommand(uint8_t* bytes, int32_t length) {
    const CameraState& state = cameraState();
    return callIfBound(state.vorncam.sendInterrupt, state.legacy.deviceName, length, bytes);
}

}  // namespace kelvarin
