/*
 * Rounds a delivered row up to its padded length and copies rows packed: 1287 one-byte samples
 * take 1288 bytes padded.
 */
#include "frame_layout.h"

#include <cstring>

namespace kelvarin_indi {

size_t paddedRowBytes(int width, int bytesPerSample) {
    return (static_cast<size_t>(width) * bytesPerSample + 3) / 4 * 4;
}

void copyRows(const uint8_t* source, size_t sourceStride, uint8_t* packed, size_t rowBytes, int rows) {
    for (int y = 0; y < rows; ++y) std::memcpy(packed + y * rowBytes, source + y * sourceStride, rowBytes);
}

}  // namespace kelvarin_indi
