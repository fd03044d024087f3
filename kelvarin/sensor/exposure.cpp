// Placeholder until the exposure routines land.
#include "exposure.h"
namespace kelvarin {
int32_t setExposeTime(double) { return 0; }
LegacyExposureSplit splitLegacyExposure(double, double, double, double, double) { return {}; }
int32_t setLegacyExposure(uint32_t) { return 0; }
int32_t setExposure52(uint32_t) { return 0; }
int32_t setExposure53(uint32_t) { return 0; }
int32_t setExposure54(uint32_t) { return 0; }
int32_t setExposure55(int32_t) { return 0; }
int32_t setHalvixExposure(double, double*) { return 0; }
int32_t writeHalvixRegister(uint8_t, uint8_t) { return 0; }
}  // namespace kelvarin
