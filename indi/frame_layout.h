// The frame the library delivers, as INDI wants it: rows without their 4-byte padding.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kelvarin_indi {

// Bytes of one delivered row: width x bytes per sample rounded up to a multiple of 4.
size_t paddedRowBytes(int width, int bytesPerSample);

// Copies height rows of width samples from the padded source into the packed target.
void packFrame(const uint8_t* padded, uint8_t* packed, int width, int height, int bytesPerSample);

}  // namespace kelvarin_indi
