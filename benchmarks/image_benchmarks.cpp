// The exported image helpers at the largest 16-bit frame size, each beside memcpy of the frame.
#include <benchmark/benchmark.h>

#include <vector>

#include "beside_memcpy.h"
#include "kelvarin/kelvarin.h"

namespace kelvarin::bench {
namespace {

constexpr int32_t width = 3328;
constexpr int32_t height = 2030;
// Widened before multiplying; the product is 6755840 samples, or 13511680 bytes at 16 bits.
constexpr size_t samples = static_cast<size_t>(width) * height;

std::vector<uint16_t> frame() {
    std::vector<uint16_t> source(samples);
    // Keeps bits 16 to 31 of the product, which scatters neighbouring samples over the 16-bit
    // range: index 0 gives 0 and index 1 gives 40503.
    for (size_t i = 0; i < samples; ++i) source[i] = static_cast<uint16_t>(i * 2654435761u >> 16);
    return source;
}

void stretch16To8(benchmark::State& state) {
    const std::vector<uint16_t> source = frame();
    std::vector<uint8_t> target(samples);
    // The source is const and the result goes to a separate buffer, so no restore is passed.
    runBesideMemcpy(state, samples * 2,
                    [&] { Bit16To8_Stretch(source.data(), target.data(), width, height, 1000, 60000); });
}
BENCHMARK(stretch16To8)->Name("helpers/Bit16To8_Stretch_3328x2030")->UseManualTime();

void histogramPicture(benchmark::State& state) {
    const std::vector<uint16_t> source = frame();
    std::vector<uint8_t> picture(192 * 130 * 3);
    // The memcpy is sized by the frame that is read, not by the 74880-byte picture that is
    // written.
    runBesideMemcpy(state, samples * 2, [&] { HistInfo(width, height, source.data(), picture.data(), 0); });
}
BENCHMARK(histogramPicture)->Name("helpers/HistInfo_3328x2030")->UseManualTime();

void smooth16(benchmark::State& state) {
    const std::vector<uint16_t> source = frame();
    std::vector<uint16_t> target(samples);
    // Source and target are equally large, so the byte count stands for either side.
    runBesideMemcpy(state, samples * 2, [&] { Smooth(width, height, 16, source.data(), target.data(), 0); });
}
BENCHMARK(smooth16)->Name("helpers/Smooth_3328x2030_16bit")->UseManualTime();

}  // namespace
}  // namespace kelvarin::bench
