/*
 * Computes the padded row size and copies each row without its padding into a contiguous image.
 */
#include "frame_layout.h"

#include <cstring>

namespace kelvarin_indi {

size_t paddedRowBytes(int width, int bytesPerSample) {
    // Five 1-byte samples give (5 + 3) / 4 * 4 = 8 bytes.
    return (static_cast<size_t>(width) * bytesPerSample + 3) / 4 * 4;
}

void packFrame(const uint8_t* padded, uint8_t* packed, int width, int height, int bytesPerSample) {
    const size_t rowBytes = static_cast<size_t>(width) * bytesPerSample;
    const size_t stride = paddedRowBytes(width, bytesPerSample);
    for (int y = 0; y < height; ++y) {
        std::memcpy(packed + y * rowBytes, padded + y * stride, rowBytes);
    }
}

}  // namespace kelvarin_indi
