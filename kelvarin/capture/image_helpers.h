// Image helpers on caller buffers: 16-to-8-bit stretch, histogram picture and smoothing.
// Bad input (a null pointer, a negative size, an image larger than memory, a Smooth depth other
// than 8 or 16) writes nothing. Preview windows open only where a display exists.
#pragma once

#include <cstdint>

namespace kelvarin {

constexpr int32_t histogramWidth = 192;
constexpr int32_t histogramHeight = 130;
constexpr int32_t histogramBytes = histogramWidth * histogramHeight * 3;

// width x height little-endian 16-bit samples to bytes, linearly between low and high.
void bit16To8Stretch(const uint16_t* source, uint8_t* target, int32_t width, int32_t height, uint16_t low,
                     uint16_t high);
// Draws the histogram of the samples' high bytes into target (histogramBytes, blue-green-red);
// shows it in the window "hist" when show is set.
void histInfo(int32_t width, int32_t height, const uint16_t* source, uint8_t* target, bool show);
// Passes a one-channel image of depth 8 or 16 through grey-colour-grey into target (rows padded to
// 4 bytes in both; only the pixel bytes of target are written); shows both in "Src" and "Dst".
void smooth(int32_t width, int32_t height, int32_t depth, const void* source, void* target, bool show);

}  // namespace kelvarin
