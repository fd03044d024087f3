// Colour filter patterns named by their top-left 2x2 cell, row by row, as BAYERPAT writes them.
#ifndef KELVARIN_TOOLS_BAYER_PATTERN_H
#define KELVARIN_TOOLS_BAYER_PATTERN_H

#include <cstdint>
#include <optional>
#include <string>

namespace kelvarin_capture {

// The mosaic of the frames a model delivers (the library's own colour conversion decodes the
// same), or nothing for a monochrome model or one whose pattern the library does not define.
std::optional<std::string> modelBayerPattern(int32_t typeCode, bool isColour);

// The pattern of an image cut from a mosaic at (left, top): an odd offset swaps columns or rows.
std::string shiftedBayerPattern(const std::string& pattern, int32_t left, int32_t top);

// The OpenCV conversion code that turns a mosaic of this pattern into blue, green, red.
int bayerToBgrCode(const std::string& pattern);

}  // namespace kelvarin_capture

#endif
