/*
 * Turns captured frames into PNG files. The preview reduces 16-bit samples to 8 bits between two
 * percentile limits and then debayers them if a pattern is given; the histogram is drawn by
 * HistInfo into a plain pixel buffer. Both paths end in writePng, which reports a failed write as
 * a CaptureError.
 */
#include "preview.h"

#include <array>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "bayer_pattern.h"
#include "capture_error.h"
#include "kelvarin/kelvarin.h"

namespace kelvarin_capture {
namespace {

constexpr double lowPercentile = 1.0;
constexpr double highPercentile = 99.5;

// HistInfo's picture: 192 x 130 pixels, blue, green, red.
constexpr int histogramWidth = 192;
constexpr int histogramHeight = 130;

void writePng(const std::string& path, const cv::Mat& image) {
    // imwrite can fail by returning false or by throwing; both end in the same error.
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
    // One counter for each 16-bit value finds the percentiles in a single pass, without sorting a
    // copy of the frame.
    std::vector<std::size_t> counts(65536, 0);
    for (const uint16_t sample : samples) ++counts[sample];
    const auto sampleAtRank = [&](double percentile) {
        // With 1001 samples the 1st percentile has rank 10, and the loop returns the value at
        // which more than 10 samples have been counted: the 11th smallest.
        const auto rank = static_cast<std::size_t>(percentile / 100.0 * static_cast<double>(samples.size() - 1));
        std::size_t seen = 0;
        for (std::size_t value = 0; value < counts.size(); ++value) {
            seen += counts[value];
            if (seen > rank) return static_cast<uint16_t>(value);
        }
        return uint16_t{65535};
    };
    // Must come before the first call of sampleAtRank, where size() - 1 would wrap around for an
    // empty vector.
    if (samples.empty()) return {0, 65535};
    const uint16_t low = sampleAtRank(lowPercentile);
    uint16_t high = sampleAtRank(highPercentile);
    // A flat frame has equal limits: 500 and 500 become 500 and 501, so the stretch has a range to
    // work with.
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
    // The Mat only points into display and copies nothing, so display must outlive it.
    const cv::Mat grey(frame.height, frame.width, CV_8UC1, display.data());
    if (!bayerPattern) return writePng(path, grey);
    cv::Mat colour;
    cv::cvtColor(grey, colour, bayerToBgrCode(*bayerPattern));
    writePng(path, colour);
}

void writeHistogramPng(const std::string& path, const Frame& frame) {
    const std::vector<uint16_t> samples = frame.samples16();
    std::vector<uint8_t> picture(static_cast<std::size_t>(histogramWidth) * histogramHeight * 3);
    HistInfo(frame.width, frame.height, samples.data(), picture.data(), 0);
    writePng(path, cv::Mat(histogramHeight, histogramWidth, CV_8UC3, picture.data()));
}

}  // namespace kelvarin_capture
