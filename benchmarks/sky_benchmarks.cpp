// The simulated cameras' frames against memcpy of the same bytes: the sky rendered at KELMO's full
// 3328 x 2030 frame (the synthetic field at 1000 ms, where shot noise is mostly normal deviates,
// and at 10 ms, where it is all Poisson; the catalogue at one pointing; a new pointing every frame,
// which reads the catalogue again), and the whole transfer as readUSB2B delivers it.
#include <benchmark/benchmark.h>

#include <vector>

#include "simbus.h"
#include "sky.h"
#include "vorncam.h"

namespace {

constexpr int width = 3328;
constexpr int height = 2030;

void renderSky16(benchmark::State& state) {
    simsky::Sky sky;
    simsky::Settings settings;
    settings.exposureMs = static_cast<double>(state.range(0));
    const simsky::Geometry geometry = simsky::centredGeometry(width, height);
    std::vector<uint16_t> frame(static_cast<size_t>(width) * height);
    for (auto _ : state) {
        sky.begin(geometry, settings);
        for (int y = 0; y < height; ++y) sky.renderLine(y, frame.data() + static_cast<size_t>(y) * width);
        benchmark::DoNotOptimize(frame.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * frame.size() * 2));
}
BENCHMARK(renderSky16)->ArgName("exposureMs")->Arg(1000)->Arg(10)->Unit(benchmark::kMillisecond);

// Frames of the catalogue stars at a pointing: from the second frame on, no catalogue read.
void renderSkyAtPointing16(benchmark::State& state) {
    const bool newPointingEachFrame = state.range(0) != 0;
    simsky::Sky sky;
    simsky::Settings settings;
    settings.exposureMs = 1000;
    settings.model = "KELMO";
    const simsky::Geometry geometry = simsky::centredGeometry(width, height);
    std::vector<uint16_t> frame(static_cast<size_t>(width) * height);
    double ra = 83.8;
    simbus_set_pointing(ra, -5.4);
    for (auto _ : state) {
        if (newPointingEachFrame) simbus_set_pointing(ra += 10, -5.4);
        sky.begin(geometry, settings);
        for (int y = 0; y < height; ++y) sky.renderLine(y, frame.data() + static_cast<size_t>(y) * width);
        benchmark::DoNotOptimize(frame.data());
    }
    simbus_clear_pointing();
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * frame.size() * 2));
}
BENCHMARK(renderSkyAtPointing16)->ArgName("newPointing")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void kelmoFullFrameTransfer(benchmark::State& state) {
    simbus_use_virtual_clock(1);
    simbus_configure("KELMO");
    CcdRegisterBlock block{};
    block.deviceName = "KELMO-0";
    block.hBin = block.vBin = 1;
    block.lineSize = width;
    block.verticalSize = height;
    block.lineOffset = 1200;
    block.exposure = 1000;
    uint32_t chunks = 0, aux = 0;
    // Sent once before timing. It returns the chunk count that sizes the buffer below, and the
    // chunk size of 26624 must match the one used in the reads.
    sendRegisterVORNCCDOld(block, 26624, &chunks, &aux);
    std::vector<uint8_t> transfer(static_cast<size_t>(26624) * chunks);
    for (auto _ : state) {
        // Repeated reads follow the single register block sent above, so the loop measures
        // delivery without the setup.
        readUSB2B("KELMO-0", 26624, chunks, transfer.data(), nullptr);
        benchmark::DoNotOptimize(transfer.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * transfer.size()));
    // Drops what the bus recorded during the run, so it does not carry over into later benchmarks.
    simbus_journal_clear();
}
BENCHMARK(kelmoFullFrameTransfer)->Unit(benchmark::kMillisecond);

}  // namespace
