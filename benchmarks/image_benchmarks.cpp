// Per-frame image helpers against memcpy of the same bytes, at the largest 16-bit frame size.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "kelvarin/kelvarin.h"

namespace {

constexpr int32_t width = 3328;
constexpr int32_t height = 2030;
constexpr size_t samples = static_cast<size_t>(width) * height;

std::vector<uint16_t> frame() {
    std::vector<uint16_t> source(samples);
    for (size_t i = 0; i < samples; ++i) source[i] = static_cast<uint16_t>(i * 2654435761u >> 16);
    return source;
}

void memcpyFrame16(benchmark::State& state) {
    const std::vector<uint16_t> source = frame();
    std::vector<uint16_t> target(samples);
    for (auto _ : state) {
        std::memcpy(target.data(), source.data(), samples * 2);
        benchmark::DoNotOptimize(target.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * samples * 2));
}
BENCHMARK(memcpyFrame16);

void stretch16To8(benchmark::State& state) {
    const std::vector<uint16_t> source = frame();
    std::vector<uint8_t> target(samples);
    for (auto _ : state) {
        Bit16To8_Stretch(source.data(), target.data(), width, height, 1000, 60000);
        benchmark::DoNotOptimize(target.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * samples * 2));
}
BENCHMARK(stretch16To8);

void histogramPicture(benchmark::State& state) {
    const std::vector<uint16_t> source = frame();
    std::vector<uint8_t> picture(192 * 130 * 3);
    for (auto _ : state) {
        HistInfo(width, height, source.data(), picture.data(), 0);
        benchmark::DoNotOptimize(picture.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * samples * 2));
}
BENCHMARK(histogramPicture);

void smooth16(benchmark::State& state) {
    const std::vector<uint16_t> source = frame();
    std::vector<uint16_t> target(samples);
    for (auto _ : state) {
        Smooth(width, height, 16, source.data(), target.data(), 0);
        benchmark::DoNotOptimize(target.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * samples * 2));
}
BENCHMARK(smooth16);

}  // namespace
