// The per-frame kernels timed with every kernel table the CPU runs, beside memcpy of the same bytes,
// without Google Benchmark: the program the 32-bit Windows build runs under Wine (where the SSE2
// table and 32-bit registers are what older machines get), built natively too. Prints a Markdown
// table of medians over the repetitions.
//   kelvarin_kernel_timing [repetitions]     (default 15)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "capture/frame_kernels.h"
#include "capture/kernel_variants.h"

namespace kelvarin {
namespace {

using Clock = std::chrono::steady_clock;

std::vector<uint8_t> noise(size_t count) {
    std::vector<uint8_t> bytes(count);
    uint32_t x = 2463534242u;
    for (uint8_t& b : bytes) {
        x ^= x << 13, x ^= x >> 17, x ^= x << 5;
        b = static_cast<uint8_t>(x >> 24);
    }
    return bytes;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

struct Kernel {
    const char* name;
    size_t bytes;      // buffer size: what the kernel reads or writes, whichever is more
    size_t extra = 0;  // bytes of a second buffer (an out-of-place target)
    std::function<void(uint8_t* buffer, uint8_t* second)> run;
};

std::vector<Kernel> kernels() {
    static uint8_t curve[256];
    for (int v = 0; v < 256; ++v) curve[v] = static_cast<uint8_t>(std::min(255, v * 5 / 4 + 10));
    static NearestScalePlan down, up, wide;
    return {
        // Out of place, as a frame taken as it is goes from the transfer into the caller's image.
        {"pair sums (KELMO 832 x 508)", 4 * 832 * 508, 2 * 832 * 508,
         [](uint8_t* b, uint8_t* t) { sumSamplePairs(t, b, 0, 832 * 508); }},
        {"pair average (NESTO 712 x 560)", 4 * 712 * 560, 2 * 712 * 560,
         [](uint8_t* b, uint8_t* t) { averageSamplePairs(t, b, 0, 712 * 560); }},
        {"swap (NESTO 3072 x 2240)", 2 * 3072 * 2240, 2 * 3072 * 2240,
         [](uint8_t* b, uint8_t* t) { swapSamples(t, b, 0, 3072 * 2240); }},
        {"2 x 2 binning 8-bit (1280 x 1024)", 1280 * 1024, 0, [](uint8_t* b, uint8_t*) { binInPlace8(b, 1280, 1024); }},
        {"2 x 2 binning 16-bit (1280 x 1024)", 2 * 1280 * 1024, 0,
         [](uint8_t* b, uint8_t*) { binInPlace16(b, 1280, 1024); }},
        {"row-noise correction (1312 x 1024 to 1280 x 1024)", 1312 * 1024, 1280 * 1024,
         [](uint8_t* b, uint8_t* t) {
             for (size_t row = 0; row < 1024; ++row) correctRowNoise(b + row * 1312, 14, 1280, 245, t + row * 1280);
         }},
        {"tone curve (1392 x 1040)", 1392 * 1040, 1392 * 1040,
         [](uint8_t* b, uint8_t* t) { applyToneCurveRows(b, 1392 * 1040, t, 1392 * 1040, 1392 * 1040, 1, curve); }},
        {"nearest 3328 x 2030 to 1280 x 1024, 16-bit", 2 * 3328 * 2030, 2 * 1280 * 1024,
         [](uint8_t* b, uint8_t* t) {
             scaleNearest({b, 2 * 3328, 3328, 2030}, {t, 2 * 1280, 1280, 1024}, 2, wide);
         }},
        {"16 to 8-bit stretch (3328 x 2030)", 2 * 3328 * 2030, 3328 * 2030,
         [](uint8_t* b, uint8_t* t) { stretch16To8(b, t, 3328 * 2030, 1000, 60000); }},
        {"nearest 1280 x 1024 to 640 x 512", 1280 * 1024, 640 * 512,
         [](uint8_t* b, uint8_t* t) {
             scaleNearest({b, 1280, 1280, 1024}, {t, 640, 640, 512}, 1, down);
         }},
        {"nearest 1280 x 1024 to 1920 x 1536", 1920 * 1536, 1920 * 1536,
         [](uint8_t* b, uint8_t* t) {
             scaleNearest({b, 1280, 1280, 1024}, {t, 1920, 1920, 1536}, 1, up);
         }},
    };
}

// Median seconds of the kernel and of memcpy over its bytes, each run on freshly restored input.
std::pair<double, double> timeKernel(const Kernel& kernel, int repetitions) {
    const std::vector<uint8_t> pristine = noise(kernel.bytes);
    std::vector<uint8_t> buffer(kernel.bytes), second(std::max<size_t>(kernel.extra, 1)), copy(kernel.bytes);
    std::vector<double> stage, memcpyTimes;
    for (int r = 0; r < repetitions + 1; ++r) {  // the first run warms the caches and plans
        std::memcpy(buffer.data(), pristine.data(), buffer.size());
        Clock::time_point start = Clock::now();
        kernel.run(buffer.data(), second.data());
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        start = Clock::now();
        std::memcpy(copy.data(), pristine.data(), copy.size());
        const double copySeconds = std::chrono::duration<double>(Clock::now() - start).count();
        if (r == 0) continue;
        stage.push_back(seconds);
        memcpyTimes.push_back(copySeconds);
    }
    return {median(stage), median(memcpyTimes)};
}

int run(int repetitions) {
    const KernelVariant chosen = activeKernelVariant();
    std::vector<KernelVariant> variants;
    for (const KernelVariant variant : supportedKernelVariants())
        if (variant != KernelVariant::scalar) variants.push_back(variant);
    std::printf("Kernel table chosen: %s; %d-bit build; medians of %d runs\n\n", kernelVariantName(chosen),
                static_cast<int>(sizeof(void*) * 8), repetitions);
    std::string header = "| kernel | bytes | memcpy |", rule = "|---|---:|---:|";
    for (const KernelVariant variant : variants) {
        header += std::string(" ") + kernelVariantName(variant) + " × memcpy |";
        rule += "---:|";
    }
    std::printf("%s\n%s\n", header.c_str(), rule.c_str());
    for (const Kernel& kernel : kernels()) {
        std::string line = std::string("| ") + kernel.name + " | " + std::to_string(kernel.bytes / 1000) + " kB |";
        double copySeconds = 0;
        std::string ratios;
        for (const KernelVariant variant : variants) {
            forceKernelVariant(variant);
            const auto [seconds, copy] = timeKernel(kernel, repetitions);
            copySeconds = copy;
            char ratio[32];
            std::snprintf(ratio, sizeof ratio, " %.2f |", seconds / copy);
            ratios += ratio;
        }
        char copyText[32];
        std::snprintf(copyText, sizeof copyText, " %.0f µs |", copySeconds * 1e6);
        std::printf("%s%s%s\n", line.c_str(), copyText, ratios.c_str());
    }
    forceKernelVariant(chosen);
    return 0;
}

}  // namespace
}  // namespace kelvarin

int main(int argc, char** argv) {
    const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
    return kelvarin::run(repetitions);
}
