// The stages that run through OpenCV or compete with it: the tone curve beside cv::LUT, Bayer
// to BGR as image delivery calls it beside a plain cvtColor, and the library's nearest-neighbour
// scaler beside cv::resize. Each row runs twice: with OpenCV on one thread ("cv_threads:1") and on
// its default pool ("cv_threads:pool"); counter "cv_threads" is the thread count OpenCV had.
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

// Runs a row with OpenCV on threads threads (0: its default pool), reported as "cv_threads".
template <typename Body>
void withOpenCvThreads(benchmark::State& state, int threads, Body body) {
    const int before = cv::getNumThreads();
    if (threads) cv::setNumThreads(threads);
    state.counters["cv_threads"] = cv::getNumThreads();
    body();
    cv::setNumThreads(before);
}

// The tone curve of a frame (the GALDI full frame, 1392 x 1040 8-bit, or a synthetic size) from
// one buffer into another, as a frame taken as it is passes it from the transfer into the caller's
// image, beside cv::LUT doing the same.
void toneCurve(benchmark::State& state, int32_t width, int32_t height, int threads) {
    withOpenCvThreads(state, threads, [&] {
        const std::vector<uint8_t> frame = noiseBytes(static_cast<size_t>(width) * height);
        std::vector<uint8_t> mapped(frame.size());
        uint8_t curve[256];
        for (int v = 0; v < 256; ++v) curve[v] = static_cast<uint8_t>(std::min(255, v * 5 / 4 + 10));
        const cv::Mat image(height, width, CV_8UC1, const_cast<uint8_t*>(frame.data()));
        cv::Mat target(height, width, CV_8UC1, mapped.data());
        const cv::Mat lut(1, 256, CV_8UC1, curve);
        cv::LUT(image, lut, target);  // OpenCV's threads started before the timing
        runBesideMemcpy(
            state, frame.size(),
            [&] { applyToneCurveRows(frame.data(), frame.size(), mapped.data(), frame.size(), frame.size(), 1, curve); },
            {}, {{"LUT", [&] { cv::LUT(image, lut, target); }}});
    });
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
void bayer(benchmark::State& state, const BayerCase& c, int threads) {
    withOpenCvThreads(state, threads, [&] {
        std::vector<uint8_t> mosaicBytes = noiseBytes(static_cast<size_t>(c.width) * c.height), out;
        const cv::Mat mosaic = paddedView(mosaicBytes, c.width, c.height, 1);
        cv::Mat target = paddedView(out, c.width, c.height, 3);
        const cv::Mat plainMosaic = mosaic.clone();
        cv::Mat plainBgr(c.height, c.width, CV_8UC3);
        cv::cvtColor(plainMosaic, plainBgr, c.code);
        runBesideMemcpy(state, out.size(), [&] { cv::cvtColor(mosaic, target, c.code); }, {},
                        {{"cvtColor", [&] { cv::cvtColor(plainMosaic, plainBgr, c.code); }},
                         {"cvtColor_and_copy", [&] {
                              cv::cvtColor(plainMosaic, plainBgr, c.code);
                              std::memcpy(out.data(), plainBgr.data, out.size());
                          }}});
    });
}

struct ScaleCase {
    const char* name;
    int32_t width, height, outWidth, outHeight;
};
constexpr ScaleCase scaleCases[] = {
    {"1280x1024_to_640x512", 1280, 1024, 640, 512},
    {"1280x1024_to_1920x1536", 1280, 1024, 1920, 1536},
    {"1280x1024_to_640x480", 1280, 1024, 640, 480},  // HALVIX as LumoSource asks for it
};

// The scaler GetImageData runs (its kept plan built before the timing), beside cv::resize.
void scale(benchmark::State& state, const ScaleCase& c, int threads) {
    withOpenCvThreads(state, threads, [&] {
        std::vector<uint8_t> sourceBytes = noiseBytes(static_cast<size_t>(c.width) * c.height), out;
        const cv::Mat source = paddedView(sourceBytes, c.width, c.height, 1);
        cv::Mat target = paddedView(out, c.outWidth, c.outHeight, 1);
        const ImageRows from{sourceBytes.data(), source.step, c.width, c.height};
        const ImageRows to{out.data(), target.step, c.outWidth, c.outHeight};
        NearestScalePlan plan;
        scaleNearest(from, to, 1, plan);
        cv::resize(source, target, target.size(), 0, 0, cv::INTER_NEAREST);
        runBesideMemcpy(state, std::max(sourceBytes.size(), out.size()), [&] { scaleNearest(from, to, 1, plan); }, {},
                        {{"resize", [&] { cv::resize(source, target, target.size(), 0, 0, cv::INTER_NEAREST); }}});
    });
}

// Each row at one OpenCV thread and at OpenCV's default pool.
template <typename Run>
void registerAtBothThreadCounts(const std::string& name, Run run) {
    for (const int threads : {1, 0}) {
        const std::string suffix = threads ? "/cv_threads:1" : "/cv_threads:pool";
        benchmark::RegisterBenchmark((name + suffix).c_str(), [run, threads](benchmark::State& s) {
            run(s, threads);
        })->UseManualTime();
    }
}

void registerOpenCvStages() {
    registerAtBothThreadCounts("tone_curve/1392x1040",
                               [](benchmark::State& s, int threads) { toneCurve(s, 1392, 1040, threads); });
    // A synthetic frame far beyond the cache: the cost stays linear in the bytes.
    benchmark::RegisterBenchmark("tone_curve/8000x6000_synthetic", [](benchmark::State& s) {
        toneCurve(s, 8000, 6000, 1);
    })->UseManualTime();
    for (const BayerCase& c : bayerCases)
        registerAtBothThreadCounts(std::string("bayer_to_bgr/") + c.name,
                                   [&c](benchmark::State& s, int threads) { bayer(s, c, threads); });
    for (const ScaleCase& c : scaleCases)
        registerAtBothThreadCounts(std::string("nearest_scale/") + c.name,
                                   [&c](benchmark::State& s, int threads) { scale(s, c, threads); });
}

const bool registered = (registerOpenCvStages(), true);

}  // namespace
}  // namespace kelvarin::bench
