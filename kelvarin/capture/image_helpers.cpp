// Image helpers on caller buffers. They touch no camera state; the only thing they leave behind
// are the named preview windows.
#include "image_helpers.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <optional>

#include <opencv2/highgui.hpp>
#include <opencv2/imgproc.hpp>

#include "frame_kernels.h"
#include "platform.h"

namespace kelvarin {
namespace {

constexpr uint64_t addressableBytes = static_cast<uint64_t>(std::numeric_limits<std::ptrdiff_t>::max());

// Whether rows x bytesPerRow bytes can exist in this process; written as a division so that the
// product itself can never overflow.
bool addressable(uint64_t rows, uint64_t bytesPerRow) { return rows == 0 || bytesPerRow <= addressableBytes / rows; }

// Images hold at most as many samples as a 32-bit signed count can number.
constexpr uint64_t maximumSamples = static_cast<uint64_t>(std::numeric_limits<int32_t>::max());

// width x height samples, or nothing for a negative size, a count beyond 32 bits or an image
// larger than memory.
std::optional<std::size_t> sampleCount(int32_t width, int32_t height, uint64_t bytesPerSample) {
    if (width < 0 || height < 0) return std::nullopt;
    const uint64_t samples = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);  // < 2^62
    if (samples > maximumSamples || !addressable(samples, bytesPerSample)) return std::nullopt;
    return static_cast<std::size_t>(samples);
}

struct NamedImage {
    const char* name;
    const cv::Mat& image;
};

// Shows each image in its named window (created on first use, reused after) where a display
// exists. A window system that fails must not cost the caller the result already written.
void showInWindows(std::initializer_list<NamedImage> images) {
    if (!platform::hasDisplay()) return;
    try {
        for (const NamedImage& shown : images) {
            cv::namedWindow(shown.name, cv::WINDOW_AUTOSIZE);
            cv::imshow(shown.name, shown.image);
        }
    } catch (const cv::Exception&) {
    }
}

// The histogram plot: one column per bin, bars drawn upwards from the bottom row.
constexpr int plotWidth = 256;
constexpr int plotHeight = 100;
constexpr int histogramBins = 256;
const cv::Scalar barColour(0, 0, 255);  // blue, green, red

}  // namespace

void bit16To8Stretch(const uint16_t* source, uint8_t* target, int32_t width, int32_t height, uint16_t low,
                     uint16_t high) {
    const std::optional<std::size_t> samples = sampleCount(width, height, sizeof(uint16_t));
    if (!source || !target || !samples) return;
    stretch16To8(reinterpret_cast<const uint8_t*>(source), target, *samples, low, high);
}

void histInfo(int32_t width, int32_t height, const uint16_t* source, uint8_t* target, bool show) {
    const std::optional<std::size_t> samples = sampleCount(width, height, sizeof(uint16_t));
    if (!source || !target || !samples) return;

    // Counted in four banks, so that runs of equal samples do not wait on one counter; the
    // high byte of each sample is its bin.
    std::array<std::array<uint32_t, histogramBins>, 4> banks{};
    const auto* bytes = reinterpret_cast<const uint8_t*>(source);
    std::size_t n = 0;
    for (; n + 4 <= *samples; n += 4) {
        ++banks[0][bytes[2 * n + 1]];
        ++banks[1][bytes[2 * n + 3]];
        ++banks[2][bytes[2 * n + 5]];
        ++banks[3][bytes[2 * n + 7]];
    }
    for (; n < *samples; ++n) ++banks[0][bytes[2 * n + 1]];
    std::array<uint32_t, histogramBins> counts{};
    for (int bin = 0; bin < histogramBins; ++bin)
        counts[bin] = banks[0][bin] + banks[1][bin] + banks[2][bin] + banks[3][bin];

    // Bars scale to the fullest of bins 0..254; bin 255 may exceed it.
    uint32_t fullest = *std::max_element(counts.begin(), counts.end() - 1);
    if (fullest == 0) fullest = 1;

    cv::Mat plot(plotHeight, plotWidth, CV_8UC3, cv::Scalar::all(0));
    for (int bin = 0; bin < histogramBins; ++bin) {
        // Unsigned 32-bit as documented: a count of 2^24 or more wraps before the division.
        const uint32_t barHeight = counts[bin] * uint32_t{256} / fullest;
        // The line starts one row below the plot, so clipping leaves min(barHeight, 100) pixels;
        // its end is held at the top row, which draws the same bar with coordinates in range.
        const int top = plotHeight - static_cast<int>(std::min<uint32_t>(barHeight, plotHeight));
        cv::line(plot, cv::Point(bin, plotHeight), cv::Point(bin, top), barColour, 1, cv::LINE_8, 0);
    }

    // Resized straight into the caller's picture: 192 x 130, 576 bytes per row, no padding.
    cv::Mat picture(histogramHeight, histogramWidth, CV_8UC3, target);
    cv::resize(plot, picture, picture.size(), 0, 0, cv::INTER_CUBIC);
    if (show) showInWindows({{"hist", picture}});
}

void smooth(int32_t width, int32_t height, int32_t depth, const void* source, void* target, bool show) {
    const int type = depth == 8 ? CV_8UC1 : depth == 16 ? CV_16UC1 : -1;
    if (type < 0 || !source || !target) return;
    const uint64_t bytesPerSample = static_cast<uint64_t>(depth) / 8;
    const std::optional<std::size_t> samples = sampleCount(width, height, bytesPerSample);
    const uint64_t rowBytes = (static_cast<uint64_t>(width) * bytesPerSample + 3) / 4 * 4;
    if (!samples || !addressable(static_cast<uint64_t>(height), rowBytes)) return;
    if (*samples == 0) return;  // no pixels to pass through

    // Grey to three equal channels and back under luminance weights that sum to one gives every
    // grey value back, in 8 and in 16 bits: the rows are copied (memmove: the caller may pass one
    // image as both). The padding bytes of the target rows are left as they were.
    const std::size_t pixelBytes = static_cast<std::size_t>(width) * bytesPerSample;
    const auto* from = static_cast<const uint8_t*>(source);
    auto* to = static_cast<uint8_t*>(target);
    for (int32_t row = 0; row < height; ++row) {
        const std::size_t at = static_cast<std::size_t>(row) * static_cast<std::size_t>(rowBytes);
        std::memmove(to + at, from + at, pixelBytes);
    }
    if (show) {
        const cv::Mat grey(height, width, type, const_cast<void*>(source), static_cast<std::size_t>(rowBytes));
        const cv::Mat result(height, width, type, target, static_cast<std::size_t>(rowBytes));
        showInWindows({{"Src", grey}, {"Dst", result}});
    }
}

}  // namespace kelvarin
