// The kernel tables and the choice between them, made once when the library loads.
#include <atomic>

#include "kernel_variants.h"

namespace kelvarin {
namespace {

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
    scalar_kernels::scaleRow,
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
    avx2_kernels::toneCurve,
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
