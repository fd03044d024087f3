// PNG pictures of a frame for a quick look (the preview and the histogram) and the figures of the
// line each saved frame prints.
#ifndef KELVARIN_TOOLS_PREVIEW_H
#define KELVARIN_TOOLS_PREVIEW_H

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "camera_session.h"

namespace kelvarin_capture {

// Counts of every sample value of a frame: 256 for 8-bit frames, 65536 for 16-bit ones.
std::vector<std::size_t> sampleCounts(const kelvarin_host::Frame& frame);

// The display limits of a frame: the sample values at the 1st and the 99.5th percentile.
std::pair<uint32_t, uint32_t> stretchLimits(const std::vector<std::size_t>& counts);

// What a user sees of a frame without opening it: the median, the spread (1.4826 x the median
// absolute deviation, a standard deviation that stars do not inflate) and the share of samples at
// the largest value.
struct FrameFigures {
    double median = 0;
    double spread = 0;
    double saturatedPercent = 0;
};
FrameFigures frameFigures(const std::vector<std::size_t>& counts);

// An 8-bit PNG stretched between stretchLimits (16-bit frames with Bit16To8_Stretch, 8-bit ones
// through a table), a mosaic debayered to colour. Throws CaptureError when it cannot be written.
void writePreviewPng(const std::string& path, const kelvarin_host::Frame& frame, const std::vector<std::size_t>& counts);

// The histogram between stretchLimits as a 580 x 300 colour PNG (the plot 512 x 256 at column 60, row 16) with axes: sample values below,
// counts on a logarithmic scale at the left.
void writeHistogramPng(const std::string& path, const std::vector<std::size_t>& counts);

}  // namespace kelvarin_capture

#endif
