// The kernel tables and the choice between them, made once when the library loads.
#include <algorithm>
#include <atomic>
#include <chrono>

#include "kernel_variants.h"

namespace kelvarin {
namespace {

using ToneCurve = void (*)(const uint8_t*, size_t, uint8_t*, size_t, size_t, size_t, const uint8_t*);

// Which tone curve the AVX2 table runs: its shuffles or the byte-pair table, whichever this CPU
// runs faster (they give the same bytes; which one wins depends on the CPU's shuffle throughput and
// on the build's register width). Found once, at the first call, by timing both on 32 kB of their
// own, best of three each: some 100 µs, the pair table's building included.
ToneCurve fasterAvx2ToneCurve() {
    static const ToneCurve faster = [] {
        using Clock = std::chrono::steady_clock;
        static uint8_t curve[256], bytes[32768], mapped[32768];
        for (size_t i = 0; i < 256; ++i) curve[i] = static_cast<uint8_t>(255 - i);
        uint32_t x = 2463534242u;
        for (uint8_t& b : bytes) {
            x ^= x << 13, x ^= x >> 17, x ^= x << 5;
            b = static_cast<uint8_t>(x >> 24);
        }
        const auto best = [&](ToneCurve kernel) {
            Clock::duration shortest = Clock::duration::max();
            for (int run = 0; run < 4; ++run) {  // the first run builds tables and warms the caches
                const Clock::time_point start = Clock::now();
                kernel(bytes, 256, mapped, 256, 256, sizeof bytes / 256, curve);
                if (run > 0) shortest = std::min(shortest, Clock::now() - start);
            }
            return shortest;
        };
        return best(scalar_kernels::toneCurveByPairs) < best(avx2_kernels::toneCurve) ? scalar_kernels::toneCurveByPairs
                                                                                       : avx2_kernels::toneCurve;
    }();
    return faster;
}

void avx2ToneCurve(const uint8_t* source, size_t sourceStride, uint8_t* target, size_t targetStride, size_t width,
                   size_t height, const uint8_t curve[256]) {
    fasterAvx2ToneCurve()(source, sourceStride, target, targetStride, width, height, curve);
}

constexpr FrameKernelTable scalarTable{
    "scalar",
    scalar_kernels::swapSamples,
    scalar_kernels::sumPairs,
    scalar_kernels::averagePairs,
    scalar_kernels::firstBytes,
    scalar_kernels::binRow8,
    scalar_kernels::binRow16,
    scalar_kernels::correctRow,
    scalar_kernels::toneCurve,
    scalar_kernels::stretch16To8,
    scalar_kernels::scaleRow,
};

constexpr FrameKernelTable sse2Table{
    "sse2",
    sse2_kernels::swapSamples,
    sse2_kernels::sumPairs,
    sse2_kernels::averagePairs,
    sse2_kernels::firstBytes,
    sse2_kernels::binRow8,
    sse2_kernels::binRow16,
    sse2_kernels::correctRow,
    scalar_kernels::toneCurveByPairs,
    sse2_kernels::stretch16To8,
    sse2_kernels::scaleRow,
};

constexpr FrameKernelTable ssse3Table{
    "ssse3",
    ssse3_kernels::swapSamples,
    ssse3_kernels::sumPairs,
    ssse3_kernels::averagePairs,
    sse2_kernels::firstBytes,
    sse2_kernels::binRow8,
    sse2_kernels::binRow16,
    sse2_kernels::correctRow,
    scalar_kernels::toneCurveByPairs,
    sse2_kernels::stretch16To8,
    ssse3_kernels::scaleRow,
};

constexpr FrameKernelTable avx2Table{
    "avx2",
    avx2_kernels::swapSamples,
    avx2_kernels::sumPairs,
    avx2_kernels::averagePairs,
    avx2_kernels::firstBytes,
    avx2_kernels::binRow8,
    avx2_kernels::binRow16,
    avx2_kernels::correctRow,
    avx2ToneCurve,
    avx2_kernels::stretch16To8,
    ssse3_kernels::scaleRow,
};

// The AVX2 table with the permuting tone curve: VBMI comes only on CPUs that also have AVX2.
constexpr FrameKernelTable avx512vbmiTable{
    "avx512vbmi",
    avx2_kernels::swapSamples,
    avx2_kernels::sumPairs,
    avx2_kernels::averagePairs,
    avx2_kernels::firstBytes,
    avx2_kernels::binRow8,
    avx2_kernels::binRow16,
    avx2_kernels::correctRow,
    avx512vbmi_kernels::toneCurve,
    avx2_kernels::stretch16To8,
    ssse3_kernels::scaleRow,
};

struct VariantEntry {
    KernelVariant variant;
    const FrameKernelTable* table;
};
constexpr VariantEntry variants[] = {
    {KernelVariant::scalar, &scalarTable},         {KernelVariant::sse2, &sse2Table},
    {KernelVariant::ssse3, &ssse3Table},           {KernelVariant::avx2, &avx2Table},
    {KernelVariant::avx512vbmi, &avx512vbmiTable},
};

// __builtin_cpu_supports also checks that the operating system saves the wider registers.
bool cpuSupports(KernelVariant variant) {
    __builtin_cpu_init();
    switch (variant) {
        case KernelVariant::scalar:
        case KernelVariant::sse2:
            return true;
        case KernelVariant::ssse3:
            return __builtin_cpu_supports("ssse3");
        case KernelVariant::avx2:
            return __builtin_cpu_supports("avx2");
        case KernelVariant::avx512vbmi:
            return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("avx512f") &&
                   __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vbmi");
    }
    return false;
}

KernelVariant widestSupported() {
    KernelVariant widest = KernelVariant::sse2;
    for (const VariantEntry& entry : variants)
        if (cpuSupports(entry.variant)) widest = entry.variant;
    return widest;
}

struct Active {
    std::atomic<KernelVariant> variant;
    std::atomic<const FrameKernelTable*> table;
};

const FrameKernelTable* tableOf(KernelVariant variant) {
    for (const VariantEntry& entry : variants)
        if (entry.variant == variant) return entry.table;
    return &sse2Table;
}

Active& active() {
    static Active chosen{widestSupported(), tableOf(widestSupported())};
    return chosen;
}

// Chosen while the library loads rather than on the first frame.
[[maybe_unused]] const bool chosenAtLoad = (active(), true);

}  // namespace

const FrameKernelTable& frameKernels() { return *active().table.load(std::memory_order_relaxed); }

KernelVariant activeKernelVariant() { return active().variant.load(std::memory_order_relaxed); }

std::vector<KernelVariant> supportedKernelVariants() {
    std::vector<KernelVariant> supported;
    for (const VariantEntry& entry : variants)
        if (cpuSupports(entry.variant)) supported.push_back(entry.variant);
    return supported;
}

bool forceKernelVariant(KernelVariant variant) {
    if (!cpuSupports(variant)) return false;
    active().variant.store(variant, std::memory_order_relaxed);
    active().table.store(tableOf(variant), std::memory_order_relaxed);
    return true;
}

const char* kernelVariantName(KernelVariant variant) { return tableOf(variant)->name; }

}  // namespace kelvarin
