// HALVIX: register writes over vendor request 0xB8 and the exposure as whole frames plus a start line.
#include <cmath>

#include "camera/camera_state.h"
#include "exposure.h"
#include "truncation.h"

namespace kelvarin {
namespace {

constexpr int32_t registerWriteRequest = 0xB8;
constexpr int32_t registerWriteBytes = 19;

constexpr double frameTimeMs = 40;  // F
constexpr double frameRows = 1063;  // N

constexpr uint8_t framesLowRegister = 0x06;
constexpr uint8_t framesHighRegister = 0x07;
constexpr uint8_t shortExposureRegister = 0x05;  // pulsed 1, 0 for exposures under one frame
constexpr uint8_t startLineLowRegister = 0x08;
constexpr uint8_t startLineHighRegister = 0x09;

// k and s are 16-bit: the (saturated) integer keeps its low 16 bits.
uint16_t sixteenBits(double value) { return static_cast<uint16_t>(truncateTowardZero<int64_t>(value)); }

}  // namespace

int32_t writeHalvixRegister(uint8_t reg, uint8_t value) {
    // Only the first three bytes carry meaning; the rest are sent as zeros.
    uint8_t buffer[registerWriteBytes] = {0x00, reg, value};
    return callIfBound(cameraState().vorncam.vendTXD, halvixDeviceName, registerWriteRequest, registerWriteBytes,
                       buffer);
}

int32_t setHalvixExposure(double x, double* programmedMs) {
    const uint16_t frames = sixteenBits(x / frameTimeMs);
    const double remainder = std::fmod(x, frameTimeMs);
    const uint16_t startLine = sixteenBits(frameRows - remainder * frameRows / frameTimeMs);

    writeHalvixRegister(framesLowRegister, static_cast<uint8_t>(frames & 0xFF));
    writeHalvixRegister(framesHighRegister, static_cast<uint8_t>(frames >> 8));
    if (x < frameTimeMs) {
        writeHalvixRegister(shortExposureRegister, 1);
        writeHalvixRegister(shortExposureRegister, 0);
    }
    writeHalvixRegister(startLineLowRegister, static_cast<uint8_t>(startLine & 0xFF));
    const int32_t result = writeHalvixRegister(startLineHighRegister, static_cast<uint8_t>(startLine >> 8));
    if (programmedMs) *programmedMs = frameTimeMs * (frameRows - startLine) / frameRows + frameTimeMs * frames;
    return result;
}

}  // namespace kelvarin
