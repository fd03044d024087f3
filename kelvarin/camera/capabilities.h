// What the open model is and can do: fixed per-model constants, looked up by type code.
#pragma once

#include <cstdint>

#include "type_codes.h"

namespace kelvarin {

uint8_t isColorCam();
uint8_t isAstroCcd();
uint8_t isHighSpeed();
// Bytes of a buffer that holds every transfer of the open model; 0 for unknown codes.
int32_t getMaxFrameLength();
// Writes the model's full-size format; types 54, 55, unknown codes and null pointers write nothing.
void getImageFormat(int32_t* width, int32_t* height, int32_t* bits, int32_t* channels);
int32_t getPattern();
// Slot index of detectedTypes for 0..15, else -1.
int32_t getCameraDevicetype(int32_t index);
// 1 when the open type-390 camera answered as the MIRVA variant, else 0.
int32_t getCameraVariant();

}  // namespace kelvarin
