/*
 * Each function looks up the shared camera state anew and forwards one register access or request
 * to the Lumo library with the handle stored there, so nothing is kept here between calls.
 */
#include "lumo_access.h"

#include "camera/camera_state.h"

namespace kelvarin {
namespace {

constexpr int32_t longExposureRequest = 0xC1;
constexpr int32_t longExposureDataBytes = 4;

}  // namespace

int32_t writeLumoRegister(uint16_t reg, uint16_t value) {
    const CameraState& state = cameraState();
    return callIfBound(state.lumo.LumoDbgI2CWrite, state.lumoHandle, reg, value);
}

// A 0 can be the register's own value or the sign of an unbound entry point; the caller cannot
// tell which.
uint16_t readLumoRegisterCached(uint16_t reg) {
    const CameraState& state = cameraState();
    return callIfBound(state.lumo.LumoDbgI2CCacheRead, state.lumoHandle, reg);
}

uint16_t readLumoRegisterUncached(uint16_t reg) {
    const CameraState& state = cameraState();
    return callIfBound(state.lumo.LumoDbgI2CRead, state.lumoHandle, reg);
}

// Wider values take two calls: setExposure55 writes 640 rows as 0x02 and 0x80.
int32_t writeLumoByteRegister(uint8_t reg, uint8_t value) {
    const CameraState& state = cameraState();
    uint8_t data[2] = {value, 0};
    return callIfBound(state.lumo.LumoDbgI2CBatchWrite, state.lumoHandle, reg, data, 2);
}

// A count of 70000 (0x011170) goes out as 00 01 11 70. longExposureArmed is untouched here;
// setExposure52 and setExposure53 maintain it themselves.
int32_t sendLongExposureRequest(uint32_t milliseconds) {
    const CameraState& state = cameraState();
    // The callers' counts fit 24 bits: a microsecond time of at most 2^32 - 1 is under 2^24 ms.
    uint8_t data[longExposureDataBytes] = {0x00, static_cast<uint8_t>(milliseconds >> 16),
                                           static_cast<uint8_t>(milliseconds >> 8), static_cast<uint8_t>(milliseconds)};
    return callIfBound(state.lumo.LumoDbgVendorReqWrite, state.lumoHandle, longExposureRequest, 0, 0, data,
                       longExposureDataBytes);
}

}  // namespace kelvarin
