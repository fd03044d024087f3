// Placeholder until the gain routines land.
#include "gain.h"
namespace kelvarin {
const std::array<uint16_t, 73> gain52Table{};
int32_t setGain(int32_t) { return 0; }
int32_t setOffset(int32_t) { return 0; }
int32_t applyColourBalance() { return 0; }
int32_t setLegacyGain(uint16_t) { return 0; }
Gain53Setting decomposeGain53(double, int) { return {}; }
int32_t setGain53Mono(uint16_t) { return 0; }
int32_t setGain53Colour(uint16_t, double, double) { return 0; }
int32_t setGain54(uint16_t) { return 0; }
int32_t setHalvixGain(uint16_t) { return 0; }
}  // namespace kelvarin
