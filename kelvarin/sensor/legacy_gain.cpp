// Legacy CCD gain (a range step and a 10-bit value) and colour balance, as interrupt commands.
#include "camera/camera_state.h"
#include "gain.h"
#include "legacy_commands.h"

namespace kelvarin {
namespace {

constexpr uint8_t gainRangeCommand = 0x06;
constexpr uint8_t gainValueCommand = 0x02;
constexpr uint8_t colourBalanceCommand = 0x03;

constexpr int gainChannels = 67;  // ch = gain x 67 / 1000
constexpr int fineChannels = 64;  // below this, range step 0 and value ch x 16
constexpr int fineValueStep = 16;
constexpr uint16_t fullGainValue = 0x03FF;  // the value of the four coarse range steps

int32_t sendGain(uint8_t rangeStep, uint16_t value) {
    uint8_t range[2] = {gainRangeCommand, rangeStep};
    sendLegacyCommand(range, 2);
    uint8_t gainValue[3] = {gainValueCommand, static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
    return sendLegacyCommand(gainValue, 3);
}

// The cameras' balance byte: values below 32 are raised by 32, the others lowered by 32 (mod 256).
uint8_t balanceByte(int32_t value) {
    const auto low = static_cast<uint8_t>(value);
    return static_cast<uint8_t>(low < 32 ? low + 32 : low - 32);
}

}  // namespace

int32_t setLegacyGain(uint16_t gain) {
    const int channel = gain * gainChannels / 1000;
    if (channel < fineChannels) return sendGain(0, static_cast<uint16_t>(channel * fineValueStep));
    if (channel <= gainChannels) return sendGain(static_cast<uint8_t>(channel - fineChannels), fullGainValue);
    return 0;  // gains above 1014: nothing is sent
}

int32_t sendLegacyColourBalance() {
    const CameraState& state = cameraState();
    const uint8_t green = balanceByte(state.wbGreen);
    uint8_t command[5] = {colourBalanceCommand, balanceByte(state.wbBlue), green, green, balanceByte(state.wbRed)};
    return sendLegacyCommand(command, 5);
}

}  // namespace kelvarin
