// The frame the library delivers, as INDI wants it: rows without their 4-byte padding.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kelvarin_indi {

// Bytes of one delivered row: width x bytes per sample rounded up to a multiple of 4.
size_t paddedRowBytes(int width, int bytesPerSample);

// Copies rows of rowBytes each, sourceStride bytes apart in the source, into packed rows.
void copyRows(const uint8_t* source, size_t sourceStride, uint8_t* packed, size_t rowBytes, int rows);

}  // namespace kelvarin_indi
