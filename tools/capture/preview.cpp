#include "preview.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "bayer_pattern.h"
#include "capture_error.h"
#include "kelvarin/kelvarin.h"

namespace kelvarin_capture {
namespace {

constexpr double lowPercentile = 1.0;
constexpr double highPercentile = 99.5;

// The histogram picture: up to 256 bins over 512 columns between the preview's stretch limits, bar
// heights on a logarithmic scale of the counts, light grey on black.
constexpr int histogramBins = 256;
constexpr int histogramBinColumns = 2;
constexpr int histogramHeight = 256;

void writePng(const std::string& path, const cv::Mat& image) {
    bool written = false;
    try {
        written = cv::imwrite(path, image);
    } catch (const cv::Exception&) {
        written = false;
    }
    if (!written) throw CaptureError("cannot write " + path);
}

}  // namespace

std::pair<uint16_t, uint16_t> stretchLimits(const std::vector<uint16_t>& samples) {
    std::vector<std::size_t> counts(65536, 0);
    for (const uint16_t sample : samples) ++counts[sample];
    const auto sampleAtRank = [&](double percentile) {
        const auto rank = static_cast<std::size_t>(percentile / 100.0 * static_cast<double>(samples.size() - 1));
        std::size_t seen = 0;
        for (std::size_t value = 0; value < counts.size(); ++value) {
            seen += counts[value];
            if (seen > rank) return static_cast<uint16_t>(value);
        }
        return uint16_t{65535};
    };
    if (samples.empty()) return {0, 65535};
    const uint16_t low = sampleAtRank(lowPercentile);
    uint16_t high = sampleAtRank(highPercentile);
    if (high <= low) high = low == 65535 ? 65535 : static_cast<uint16_t>(low + 1);
    return {low, high};
}

void writePreviewPng(const std::string& path, const Frame& frame, const std::optional<std::string>& bayerPattern) {
    std::vector<uint8_t> display;
    if (frame.bitDepth == 16) {
        const std::vector<uint16_t> samples = frame.samples16();
        const auto [low, high] = stretchLimits(samples);
        display.resize(samples.size());
        Bit16To8_Stretch(samples.data(), display.data(), frame.width, frame.height, low, high);
    } else {
        display = frame.bytes;
    }
    const cv::Mat grey(frame.height, frame.width, CV_8UC1, display.data());
    if (!bayerPattern) return writePng(path, grey);
    cv::Mat colour;
    cv::cvtColor(grey, colour, bayerToBgrCode(*bayerPattern));
    writePng(path, colour);
}

void writeHistogramPng(const std::string& path, const Frame& frame) {
    // HistInfo counts high bytes over the whole 16-bit range, where a sky background fills one
    // column: the picture spans the samples the preview shows instead.
    const std::vector<uint16_t> samples = frame.samples16();
    const auto [low, high] = stretchLimits(samples);
    // At most one bin per sample value, so that a narrow range draws no comb of empty bins.
    const int bins = static_cast<int>(std::min<uint32_t>(histogramBins, static_cast<uint32_t>(high - low) + 1));
    std::vector<std::size_t> counts(static_cast<std::size_t>(bins), 0);
    const double binsPerValue = static_cast<double>(bins) / (static_cast<double>(high - low) + 1.0);
    for (const uint16_t sample : samples) {
        const double position = (static_cast<double>(sample) - low) * binsPerValue;
        ++counts[static_cast<std::size_t>(std::clamp(position, 0.0, bins - 1.0))];
    }
    const std::size_t largest = std::max<std::size_t>(*std::max_element(counts.begin(), counts.end()), 1);
    const int width = histogramBins * histogramBinColumns;
    cv::Mat picture(histogramHeight, width, CV_8UC3, cv::Scalar(0, 0, 0));
    for (int bin = 0; bin < bins; ++bin) {
        if (counts[bin] == 0) continue;
        const double fraction = std::log1p(static_cast<double>(counts[bin])) / std::log1p(static_cast<double>(largest));
        const int bar = std::max(1, static_cast<int>(fraction * histogramHeight));
        cv::rectangle(picture, cv::Point(bin * width / bins, histogramHeight - bar),
                      cv::Point((bin + 1) * width / bins - 1, histogramHeight - 1), cv::Scalar(220, 220, 220),
                      cv::FILLED);
    }
    writePng(path, picture);
}

}  // namespace kelvarin_capture
