#include "preview.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "capture_error.h"
#include "kelvarin/kelvarin.h"

namespace kelvarin_capture {
namespace {

constexpr double lowPercentile = 1.0;
constexpr double highPercentile = 99.5;

// The histogram picture: up to 256 bins over a 512 x 256 plot between the preview's stretch limits,
// bar heights on a logarithmic scale of the counts, light grey on black, with axes around it.
constexpr int histogramBins = 256;
constexpr int plotWidth = 512, plotHeight = 256;
constexpr int plotLeft = 60, plotTop = 16;
constexpr int pictureWidth = 580, pictureHeight = 300;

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

// The OpenCV conversion that turns a mosaic of this pattern (its top-left 2x2 cell, row by row)
// into blue, green, red. OpenCV names a pattern by the second row's second and third samples.
int bayerToBgrCode(const std::string& pattern) {
    if (pattern == "RGGB") return cv::COLOR_BayerBG2BGR;
    if (pattern == "BGGR") return cv::COLOR_BayerRG2BGR;
    if (pattern == "GRBG") return cv::COLOR_BayerGB2BGR;
    return cv::COLOR_BayerGR2BGR;  // GBRG
}

std::size_t total(const std::vector<std::size_t>& counts) {
    std::size_t sum = 0;
    for (const std::size_t count : counts) sum += count;
    return sum;
}

// The value at rank (0-based) of the samples counted.
uint32_t valueAtRank(const std::vector<std::size_t>& counts, std::size_t rank) {
    std::size_t seen = 0;
    for (std::size_t value = 0; value < counts.size(); ++value) {
        seen += counts[value];
        if (seen > rank) return static_cast<uint32_t>(value);
    }
    return static_cast<uint32_t>(counts.size() - 1);
}

double median(const std::vector<std::size_t>& counts, std::size_t samples) {
    if (samples == 0) return 0;
    const uint32_t lower = valueAtRank(counts, (samples - 1) / 2), upper = valueAtRank(counts, samples / 2);
    return (lower + upper) / 2.0;
}

}  // namespace

std::vector<std::size_t> sampleCounts(const kelvarin_host::Frame& frame) {
    std::vector<std::size_t> counts(frame.bits == 16 ? 65536 : 256, 0);
    const std::size_t samples = static_cast<std::size_t>(frame.width) * static_cast<std::size_t>(frame.height);
    if (frame.bits == 16) {
        for (std::size_t i = 0; i < samples; ++i) {
            uint16_t sample;
            std::memcpy(&sample, frame.samples + 2 * i, sizeof sample);
            ++counts[sample];
        }
    } else {
        for (std::size_t i = 0; i < samples; ++i) ++counts[frame.samples[i]];
    }
    return counts;
}

std::pair<uint32_t, uint32_t> stretchLimits(const std::vector<std::size_t>& counts) {
    const std::size_t samples = total(counts);
    const uint32_t largest = static_cast<uint32_t>(counts.size() - 1);
    if (samples == 0) return {0, largest};
    const auto rankOf = [&](double percentile) {
        return static_cast<std::size_t>(percentile / 100.0 * static_cast<double>(samples - 1));
    };
    const uint32_t low = valueAtRank(counts, rankOf(lowPercentile));
    uint32_t high = valueAtRank(counts, rankOf(highPercentile));
    if (high <= low) high = low == largest ? largest : low + 1;
    return {low, high};
}

FrameFigures frameFigures(const std::vector<std::size_t>& counts) {
    FrameFigures figures;
    const std::size_t samples = total(counts);
    if (samples == 0) return figures;
    figures.median = median(counts, samples);
    // Deviations from the median, counted by their size in half steps (the median may be x.5).
    std::vector<std::size_t> deviations(2 * counts.size() + 1, 0);
    for (std::size_t value = 0; value < counts.size(); ++value)
        if (counts[value]) deviations[static_cast<std::size_t>(std::fabs(2.0 * value - 2.0 * figures.median))] += counts[value];
    figures.spread = 1.4826 * median(deviations, samples) / 2.0;
    figures.saturatedPercent = 100.0 * static_cast<double>(counts.back()) / static_cast<double>(samples);
    return figures;
}

void writePreviewPng(const std::string& path, const kelvarin_host::Frame& frame, const std::vector<std::size_t>& counts) {
    const auto [low, high] = stretchLimits(counts);
    std::vector<uint8_t> display(static_cast<std::size_t>(frame.width) * static_cast<std::size_t>(frame.height));
    if (frame.bits == 16) {
        // The samples are little-endian; Bit16To8_Stretch reads them as numbers (a copy keeps them aligned).
        std::vector<uint16_t> samples(display.size());
        std::memcpy(samples.data(), frame.samples, samples.size() * sizeof(uint16_t));
        Bit16To8_Stretch(samples.data(), display.data(), frame.width, frame.height, low, high);
    } else {
        // An 8-bit frame with its sky at a few ADU looks black as it is: the same stretch by a table.
        cv::Mat table(1, 256, CV_8UC1);
        for (int value = 0; value < 256; ++value) {
            const double scaled = (value - static_cast<double>(low)) * 255.0 / (static_cast<double>(high) - low);
            table.at<uint8_t>(value) = static_cast<uint8_t>(std::clamp(std::lround(scaled), 0L, 255L));
        }
        const cv::Mat source(frame.height, frame.width, CV_8UC1, const_cast<uint8_t*>(frame.samples));
        cv::Mat target(frame.height, frame.width, CV_8UC1, display.data());
        cv::LUT(source, table, target);
    }
    const cv::Mat grey(frame.height, frame.width, CV_8UC1, display.data());
    if (frame.mosaic.empty()) return writePng(path, grey);
    cv::Mat colour;
    cv::cvtColor(grey, colour, bayerToBgrCode(frame.mosaic));
    writePng(path, colour);
}

void writeHistogramPng(const std::string& path, const std::vector<std::size_t>& counts) {
    // HistInfo counts high bytes over the whole 16-bit range, where a sky background fills one
    // column: the picture spans the samples the preview shows instead.
    const auto [low, high] = stretchLimits(counts);
    // At most one bin per sample value, so that a narrow range draws no comb of empty bins.
    const int bins = static_cast<int>(std::min<uint32_t>(histogramBins, high - low + 1));
    std::vector<std::size_t> binned(static_cast<std::size_t>(bins), 0);
    const double binsPerValue = static_cast<double>(bins) / (static_cast<double>(high - low) + 1.0);
    for (std::size_t value = 0; value < counts.size(); ++value) {
        if (!counts[value]) continue;
        const double position = (static_cast<double>(value) - low) * binsPerValue;
        binned[static_cast<std::size_t>(std::clamp(position, 0.0, bins - 1.0))] += counts[value];
    }
    const std::size_t largest = std::max<std::size_t>(*std::max_element(binned.begin(), binned.end()), 1);
    cv::Mat picture(pictureHeight, pictureWidth, CV_8UC3, cv::Scalar(0, 0, 0));
    const int bottom = plotTop + plotHeight - 1;
    for (int bin = 0; bin < bins; ++bin) {
        if (binned[bin] == 0) continue;
        const double fraction = std::log1p(static_cast<double>(binned[bin])) / std::log1p(static_cast<double>(largest));
        const int bar = std::max(1, static_cast<int>(fraction * plotHeight));
        cv::rectangle(picture, cv::Point(plotLeft + bin * plotWidth / bins, bottom - bar + 1),
                      cv::Point(plotLeft + (bin + 1) * plotWidth / bins - 1, bottom), cv::Scalar(220, 220, 220),
                      cv::FILLED);
    }
    // Axes: sample values at both ends and the middle below, counts (1 and the largest bin) left.
    const cv::Scalar axis(120, 200, 255);
    cv::line(picture, cv::Point(plotLeft - 1, plotTop), cv::Point(plotLeft - 1, bottom + 1), axis);
    cv::line(picture, cv::Point(plotLeft - 1, bottom + 1), cv::Point(plotLeft + plotWidth, bottom + 1), axis);
    const auto label = [&](const std::string& text, int x, int y) {
        cv::putText(picture, text, cv::Point(x, y), cv::FONT_HERSHEY_PLAIN, 0.8, axis, 1, cv::LINE_AA);
    };
    for (int tick = 0; tick <= 2; ++tick) {
        const int x = plotLeft + tick * (plotWidth - 1) / 2;
        cv::line(picture, cv::Point(x, bottom + 1), cv::Point(x, bottom + 5), axis);
        const uint32_t value = low + static_cast<uint32_t>(tick * (static_cast<double>(high) - low) / 2);
        const std::string text = std::to_string(value);
        label(text, std::clamp(x - 4 * static_cast<int>(text.size()), 0, pictureWidth - 8 * static_cast<int>(text.size())),
              bottom + 18);
    }
    label("value", plotLeft + plotWidth / 2 - 20, pictureHeight - 2);
    label(std::to_string(largest), 2, plotTop + 8);
    label("1", 2, bottom);
    label("count (log)", plotLeft + 4, plotTop - 4);
    writePng(path, picture);
}

}  // namespace kelvarin_capture
