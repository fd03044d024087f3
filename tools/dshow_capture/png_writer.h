// Writes 8-bit greyscale images as PNG files.
#pragma once

#include <stdint.h>

#include <string>

// rows top first, rowStride bytes apart; false when the file cannot be written.
bool writeGreyPng(const std::string& path, const uint8_t* pixels, int width, int height, int rowStride);
