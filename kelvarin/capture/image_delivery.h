// Delivering a frame at the caller's size, depth and channel count, or a rectangle of it.
#pragma once

#include <cstdint>

namespace kelvarin {

void getImageData(int32_t outWidth, int32_t outHeight, int32_t outBitDepth, int32_t channels, uint8_t* buffer);
void getRoiImageData(int32_t left, int32_t top, int32_t roiWidth, int32_t roiHeight, int32_t outBitDepth,
                     int32_t channels, uint8_t* buffer);

}  // namespace kelvarin
