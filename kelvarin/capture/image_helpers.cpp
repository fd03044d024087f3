// Placeholder until the image helpers land.
#include "image_helpers.h"
namespace kelvarin {
void bit16To8Stretch(const uint16_t*, uint8_t*, int32_t, int32_t, uint16_t, uint16_t) {}
void histInfo(int32_t, int32_t, const uint16_t*, uint8_t*, bool) {}
void smooth(int32_t, int32_t, int32_t, const void*, void*, bool) {}
}  // namespace kelvarin
