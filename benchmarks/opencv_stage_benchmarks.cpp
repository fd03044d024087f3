// The stages that run through OpenCV or compete with it: the tone curve beside cv::LUT, Bayer
// to BGR as image delivery calls it beside a plain cvtColor, and nearest-neighbour scaling.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <vector>

#include "beside_memcpy.h"
#include "capture/frame_kernels.h"

namespace kelvarin::bench {
namespace {

// An 8-bit one-channel image over memory laid out as image delivery lays it: rows padded to 4.
cv::Mat paddedView(std::vector<uint8_t>& bytes, int32_t width, int32_t height, int32_t channels) {
    const size_t stride = paddedRowBytes(static_cast<size_t>(width) * static_cast<size_t>(channels), 1);
    bytes.resize(stride * static_cast<size_t>(height));
    return cv::Mat(height, width, CV_8UC(channels), bytes.data(), stride);
}

// The tone curve of the GALDI full frame (1392 x 1040, 8 bits), in place, beside cv::LUT on its
// own threads or on one thread as the tone curve runs.
void toneCurve(benchmark::State& state, int lutThreads) {
    const int threads = cv::getNumThreads();
    if (lutThreads) cv::setNumThreads(lutThreads);
    constexpr int32_t width = 1392, height = 1040;
    const std::vector<uint8_t> pristine = noiseBytes(static_cast<size_t>(width) * height);
    std::vector<uint8_t> frame = pristine;
    uint8_t curve[256];
    for (int v = 0; v < 256; ++v) curve[v] = static_cast<uint8_t>(std::min(255, v * 5 / 4 + 10));
    cv::Mat image(height, width, CV_8UC1, frame.data());
    const cv::Mat lut(1, 256, CV_8UC1, curve);
    runBesideMemcpy(state, frame.size(), [&] { applyToneCurve(frame.data(), frame.size(), curve); },
                    {frame.data(), pristine.data(), frame.size()}, {{"LUT", [&] { cv::LUT(image, lut, image); }}});
    cv::setNumThreads(threads);
}

struct BayerCase {
    const char* name;
    int32_t width, height;
    int code;
};
constexpr BayerCase bayerCases[] = {
    {"CIRMA_640x480_GR", 640, 480, cv::COLOR_BayerGR2BGR},
    {"ARDEN53_1280x960_GB", 1280, 960, cv::COLOR_BayerGB2BGR},
};

// Image delivery converts the mosaic straight into the caller's buffer through padded views.
void bayer(benchmark::State& state, const BayerCase& c) {
    std::vector<uint8_t> mosaicBytes = noiseBytes(static_cast<size_t>(c.width) * c.height), out;
    const cv::Mat mosaic = paddedView(mosaicBytes, c.width, c.height, 1);
    cv::Mat target = paddedView(out, c.width, c.height, 3);
    const cv::Mat plainMosaic = mosaic.clone();
    cv::Mat plainBgr(c.height, c.width, CV_8UC3);
    runBesideMemcpy(state, out.size(), [&] { cv::cvtColor(mosaic, target, c.code); }, {},
                    {{"cvtColor", [&] { cv::cvtColor(plainMosaic, plainBgr, c.code); }},
                     {"cvtColor_and_copy", [&] {
                          cv::cvtColor(plainMosaic, plainBgr, c.code);
                          std::memcpy(out.data(), plainBgr.data, out.size());
                      }}});
}

struct ScaleCase {
    const char* name;
    int32_t width, height, outWidth, outHeight;
};
constexpr ScaleCase scaleCases[] = {
    {"1280x1024_to_640x512", 1280, 1024, 640, 512},
    {"1280x1024_to_1920x1536", 1280, 1024, 1920, 1536},
};

void scale(benchmark::State& state, const ScaleCase& c) {
    std::vector<uint8_t> sourceBytes = noiseBytes(static_cast<size_t>(c.width) * c.height), out;
    const cv::Mat source = paddedView(sourceBytes, c.width, c.height, 1);
    cv::Mat target = paddedView(out, c.outWidth, c.outHeight, 1);
    runBesideMemcpy(state, std::max(sourceBytes.size(), out.size()),
                    [&] { cv::resize(source, target, target.size(), 0, 0, cv::INTER_NEAREST); });
}

void registerOpenCvStages() {
    benchmark::RegisterBenchmark("tone_curve/1392x1040", [](benchmark::State& s) { toneCurve(s, 0); })->UseManualTime();
    benchmark::RegisterBenchmark("tone_curve/1392x1040_LUT_on_one_thread", [](benchmark::State& s) {
        toneCurve(s, 1);
    })->UseManualTime();
    for (const BayerCase& c : bayerCases)
        benchmark::RegisterBenchmark((std::string("bayer_to_bgr/") + c.name).c_str(), [&c](benchmark::State& s) {
            bayer(s, c);
        })->UseManualTime();
    for (const ScaleCase& c : scaleCases)
        benchmark::RegisterBenchmark((std::string("nearest_scale/") + c.name).c_str(), [&c](benchmark::State& s) {
            scale(s, c);
        })->UseManualTime();
}

const bool registered = (registerOpenCvStages(), true);

}  // namespace
}  // namespace kelvarin::bench
