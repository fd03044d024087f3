#include "frame_layout.h"

#include <cstring>

namespace kelvarin_indi {

size_t paddedRowBytes(int width, int bytesPerSample) {
    return (static_cast<size_t>(width) * bytesPerSample + 3) / 4 * 4;
}

void packFrame(const uint8_t* padded, uint8_t* packed, int width, int height, int bytesPerSample, bool bigEndian) {
    const size_t rowBytes = static_cast<size_t>(width) * bytesPerSample;
    const size_t stride = paddedRowBytes(width, bytesPerSample);
    for (int y = 0; y < height; ++y) {
        const uint8_t* source = padded + y * stride;
        uint8_t* target = packed + y * rowBytes;
        if (bytesPerSample == 2 && bigEndian) {
            for (size_t x = 0; x < rowBytes; x += 2) {
                target[x] = source[x + 1];
                target[x + 1] = source[x];
            }
        } else {
            std::memcpy(target, source, rowBytes);
        }
    }
}

}  // namespace kelvarin_indi
