// PNG pictures of a frame for a quick look: the preview and the histogram.
#ifndef KELVARIN_TOOLS_PREVIEW_H
#define KELVARIN_TOOLS_PREVIEW_H

#include <optional>
#include <string>
#include <utility>

#include "frame.h"

namespace kelvarin_capture {

// The display limits of a 16-bit frame: the samples at the 1st and the 99.5th percentile.
std::pair<uint16_t, uint16_t> stretchLimits(const std::vector<uint16_t>& samples);

// An 8-bit PNG: 16-bit frames stretched between stretchLimits with Bit16To8_Stretch, a mosaic of
// the given pattern debayered to colour. Throws CaptureError when the file cannot be written.
void writePreviewPng(const std::string& path, const Frame& frame, const std::optional<std::string>& bayerPattern);

// The histogram of a 16-bit frame between stretchLimits as a 512 x 256 colour PNG.
void writeHistogramPng(const std::string& path, const Frame& frame);

}  // namespace kelvarin_capture

#endif
