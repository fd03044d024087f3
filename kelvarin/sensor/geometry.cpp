// Placeholder until the geometry routines land.
#include "geometry.h"
namespace kelvarin {
int32_t setResolution(int32_t, int32_t) { return 0; }
int32_t setBin(int32_t, int32_t) { return 0; }
int32_t setSpeed(int32_t) { return 0; }
int32_t setTransferBit(int32_t) { return 0; }
int32_t rowNoiseRe(int32_t) { return 0; }
int32_t hdrMode(int32_t) { return 0; }
int32_t usbTraffic(int32_t) { return 0; }
int32_t applyUsbTraffic(uint8_t) { return 0; }
int32_t setLegacyMode(LegacyModelGroup, int32_t) { return 0; }
}  // namespace kelvarin
