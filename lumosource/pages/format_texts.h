// The Video Format page's texts for a format: its colour name and its resolution line.
#pragma once

#include <stdint.h>

#include <string>

#include "camera_profile.h"

// "Y800" for the Y800 code, "RGB<bits>" for uncompressed formats.
std::wstring colourName(int32_t compression, int32_t bitCount);
// "<width> x <height> @ <fps> FPS".
std::wstring resolutionText(const FormatRow& row);
// "<width> x <height>", the start of the resolution lines of that size.
std::wstring sizeText(int32_t width, int32_t height);
