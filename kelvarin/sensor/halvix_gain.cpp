// HALVIX gain (a 12-bit code and a range flag) and colour balance.
#include "camera/camera_state.h"
#include "exposure.h"
#include "gain.h"

namespace kelvarin {
namespace {

// a = 8 x gain: the first range with a below its bound writes v = base - a and its range flag.
struct HalvixGainRange {
    uint16_t below;
    int32_t base;
    uint8_t rangeFlag;
};
constexpr HalvixGainRange halvixGainRanges[] = {
    {3585, 4096, 0x00},
    {7170, 7681, 0x3F},
};

constexpr uint8_t gainLowRegister = 0x1C;
constexpr uint8_t gainHighRegister = 0x1D;
constexpr uint8_t gainRangeRegister = 0x1E;

constexpr uint8_t colourBalanceCommand = 0x03;

// The highest gain the sensor has: the last value of the upper range. Gains from 897 up (a past
// both ranges) program it rather than nothing.
constexpr uint16_t highestScaledGain = 7169;

}  // namespace

int32_t setHalvixGain(uint16_t scaledGain) {
    if (scaledGain > highestScaledGain) scaledGain = highestScaledGain;
    for (const HalvixGainRange& range : halvixGainRanges) {
        if (scaledGain >= range.below) continue;
        const int32_t value = range.base - scaledGain;
        writeHalvixRegister(gainLowRegister, static_cast<uint8_t>(value & 0xFF));
        writeHalvixRegister(gainHighRegister, static_cast<uint8_t>((value >> 8) & 0xFF));
        return writeHalvixRegister(gainRangeRegister, range.rangeFlag);
    }
    return 0;
}

int32_t sendHalvixColourBalance() {
    const CameraState& state = cameraState();
    const auto green = static_cast<uint8_t>(state.wbGreen);
    uint8_t command[5] = {colourBalanceCommand, static_cast<uint8_t>(state.wbRed), green, green,
                          static_cast<uint8_t>(state.wbBlue)};
    return callIfBound(state.vorncam.sendInterrupt, halvixDeviceName, 5, command);
}

}  // namespace kelvarin
