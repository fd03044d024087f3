// Image helpers on caller buffers: 16-to-8-bit stretch, histogram picture and smoothing.
#pragma once

#include <cstdint>

namespace kelvarin {

constexpr int32_t histogramWidth = 192;
constexpr int32_t histogramHeight = 130;
constexpr int32_t histogramBytes = histogramWidth * histogramHeight * 3;

void bit16To8Stretch(const uint16_t* source, uint8_t* target, int32_t width, int32_t height, uint16_t low,
                     uint16_t high);
void histInfo(int32_t width, int32_t height, const uint16_t* source, uint8_t* target, bool show);
void smooth(int32_t width, int32_t height, int32_t depth, const void* source, void* target, bool show);

}  // namespace kelvarin
