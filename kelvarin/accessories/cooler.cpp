// Cooler drive and temperature of the register-block CCD models, through the VORNCAM library's
// CB118 entry points with the open model's device name. Other models send nothing.
#include "cooler.h"

#include "camera/camera_state.h"
#include "sensor/truncation.h"

namespace kelvarin {
namespace {

// Constant third argument of every drive-level call.
constexpr int32_t coolerControlConstant = 255;
// Millivolts per unit of the board reading.
constexpr double millivoltsPerUnit = 1.024;

int32_t setCoolerLevel(int32_t level) {
    const CameraState& state = cameraState();
    if (!isRegisterBlockCcd(state.typeCode)) return 0;
    return callIfBound(state.vorncam.setCB118FromInterrupt, state.ccd.deviceName, level, coolerControlConstant);
}

// Drive levels run 0 (off) to 255 (full): others are held to that range.
constexpr int32_t fullDrive = 255;

}  // namespace

void beginCooler(int32_t level) { setCoolerLevel(level < 0 ? 0 : (level > fullDrive ? fullDrive : level)); }

void stopCooler() { setCoolerLevel(0); }

double getTemp() {
    const CameraState& state = cameraState();
    if (!isRegisterBlockCcd(state.typeCode) || !state.vorncam.getCB118FromInterrupt) return 0.0;
    const int16_t reading = state.vorncam.getCB118FromInterrupt(state.ccd.deviceName);
    // Clamped to the 16-bit range: readings from 32000 up, or below -32000, would wrap to the other sign.
    const int16_t millivolts = truncateTowardZero<int16_t>(reading * millivoltsPerUnit);
    return callIfBound(state.vorncam.mVToDegree, static_cast<double>(millivolts));
}

}  // namespace kelvarin
