// Gain, offset and colour balance.
#pragma once

#include <array>
#include <cstdint>

namespace kelvarin {

// Programs the gain (low 16 bits of the argument) and stores it; the result of the last library call.
int32_t setGain(int32_t gainArgument);
// Stores the low byte in offset (and ccd.offset for the register-block CCDs); returns typeCode.
int32_t setOffset(int32_t offsetArgument);
// Sends wbRed, wbGreen and wbBlue to the models that take them; the result of the last call.
int32_t applyColourBalance();

// Register 0x35 values of code 52, index 0..72.
extern const std::array<uint16_t, 73> gain52Table;

int32_t setLegacyGain(uint16_t gain);
// The legacy balance command: blue, green, green, red, each shifted by 32 (see legacy_gain.cpp).
int32_t sendLegacyColourBalance();

// Register 0x35 = gain52Table[gain x 72 / 1000]; indexes past the table use its last entry.
int32_t setGain52(uint16_t gain);
// Gain 1000 selects the sensor's high gain mode alone; any other gain clears it and splits the gain.
int32_t setGain53(uint16_t gain);
// Result of the code-53 analog/digital split of a target factor.
struct Gain53Setting {
    int candidate;     // index into the candidate table
    uint16_t digital;  // Q = A * 32 + B
};
// Chooses the candidate and writes 0x30B0 and 0x3EE4; returns the choice.
Gain53Setting decomposeGain53(double target, int analogLimit);
int32_t setGain53Mono(uint16_t gain);
int32_t setGain53Colour(uint16_t gain, double redRatio, double blueRatio);
int32_t setGain54(uint16_t gain);
// Register 0x01 = trunc(gain x 0.25), low byte.
int32_t setGain55(uint16_t gain);

int32_t setHalvixGain(uint16_t scaledGain);
// The HALVIX balance command: red, green, green, blue, raw low bytes.
int32_t sendHalvixColourBalance();

}  // namespace kelvarin
