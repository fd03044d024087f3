// The per-frame kernels of frame reading at the frame sizes the cameras deliver, each run as the
// delivery runs it (out of place where it writes from the transfer into the caller's image) and
// beside memcpy of the bytes it reads or writes, whichever is more. The cut itself runs fused with
// its other stages: its rows are the whole-call GetImageData rows.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "beside_memcpy.h"
#include "capture/frame_kernels.h"

namespace kelvarin::bench {
namespace {

// Both factors are widened before the multiplication, so the product is not limited to the 32-bit
// range.
size_t samplesOf(int32_t width, int32_t height) { return static_cast<size_t>(width) * static_cast<size_t>(height); }

// An in-place kernel (binning, as frames outside the cut run it) over a buffer restored from
// pristine bytes before every run.
struct InPlace {
    // The declaration order matters: members are initialized in this order, and buffer is copied
    // from pristine.
    std::vector<uint8_t> pristine, buffer;
    explicit InPlace(size_t bytes) : pristine(noiseBytes(bytes)), buffer(pristine) {}
    // Hands out raw pointers into both vectors, so the object must outlive the run and neither
    // vector may be resized meanwhile.
    Restore restore() { return {buffer.data(), pristine.data(), buffer.size()}; }
};

// Register-block reassembly: the 16-bit transfer of a mode and the rule its width selects.
enum class Rule { swap, sumPairs, averagePairs, interleave };
struct ReassemblyCase {
    const char* name;
    Rule rule;
    int32_t width, height;
    size_t skip;  // samples before the image
};
constexpr ReassemblyCase reassemblyCases[] = {
    {"KELMO_3328x2030_interleave", Rule::interleave, 3328, 2030, 1200},
    {"KELMO_3328x2030_swap", Rule::swap, 3328, 2030, 1200},
    {"JOSKA_360x263_pair_sums", Rule::sumPairs, 360, 263, 0},
    {"KELMO_832x508_pair_sums", Rule::sumPairs, 832, 508, 0},
    {"NESTO_712x560_pair_average", Rule::averagePairs, 712, 560, 0},
    {"NESTO_3072x2240_swap", Rule::swap, 3072, 2240, 1035},
};

// Each rule from the transfer into a separate image, as a frame taken as it is goes into the
// caller's (the interleave always runs so).
void reassembly(benchmark::State& state, const ReassemblyCase& c) {
    const size_t count = samplesOf(c.width, c.height);
    const size_t perResult = c.rule == Rule::sumPairs || c.rule == Rule::averagePairs ? 2 : 1;
    const size_t transferBytes = 2 * (c.skip + count * perResult);
    const std::vector<uint8_t> transfer = noiseBytes(transferBytes);
    std::vector<uint8_t> image(2 * count);
    const uint8_t* from = transfer.data();
    uint8_t* out = image.data();
    const Step stage = [&] {
        switch (c.rule) {
            case Rule::swap:
                swapSamples(out, from, c.skip, count);
                break;
            case Rule::sumPairs:
                sumSamplePairs(out, from, c.skip, count);
                break;
            case Rule::averagePairs:
                averageSamplePairs(out, from, c.skip, count);
                break;
            case Rule::interleave:
                interleaveLines(out, from, c.skip, c.width, c.height);
                break;
        }
    };
    runBesideMemcpy(state, transferBytes, stage);
}

void binning(benchmark::State& state, int32_t bits, int32_t width = 1280, int32_t height = 1024) {
    InPlace image(samplesOf(width, height) * static_cast<size_t>(bits / 8));
    const Step stage = [&] {
        if (bits == 16)
            binInPlace16(image.buffer.data(), width, height);
        else
            binInPlace8(image.buffer.data(), width, height);
    };
    runBesideMemcpy(state, image.buffer.size(), stage, image.restore());
}

// Row-noise correction of the ARDEN code-52 frame as its cut runs it: 1024 raw rows of 1312 bytes,
// the 1280 image columns of each corrected into a separate image.
void rowNoise(benchmark::State& state) {
    const std::vector<uint8_t> raw = noiseBytes(samplesOf(rowNoiseRowBytes, 1024));
    std::vector<uint8_t> image(samplesOf(1280, 1024));
    const Step stage = [&] {
        for (size_t row = 0; row < 1024; ++row)
            correctRowNoise(raw.data() + row * rowNoiseRowBytes, 14, 1280, 245, image.data() + row * 1280);
    };
    runBesideMemcpy(state, raw.size(), stage);
}

// Depth conversion of the KELMO full frame between separate images.
void depth(benchmark::State& state, int32_t sourceBits, int32_t targetBits) {
    constexpr int32_t width = 3328, height = 2030;
    // Each side gets its own padded stride: 6656 bytes at 16 bits and 3328 at 8 bits for this
    // width.
    const size_t sourceStride = paddedRowBytes(width, static_cast<size_t>(sourceBits / 8));
    const size_t targetStride = paddedRowBytes(width, static_cast<size_t>(targetBits / 8));
    const std::vector<uint8_t> source = noiseBytes(sourceStride * height);
    std::vector<uint8_t> target(targetStride * height);
    const Step stage = [&] {
        convertDepth(source.data(), sourceStride, sourceBits, target.data(), targetStride, targetBits, width, height);
    };
    // Taking the larger side charges both directions with the 16-bit image of 13511680 bytes. No
    // restore is needed because the source is const.
    runBesideMemcpy(state, std::max(source.size(), target.size()), stage);
}

void registerKernels() {
    for (const ReassemblyCase& c : reassemblyCases)
        benchmark::RegisterBenchmark((std::string("reassembly/") + c.name).c_str(), [&c](benchmark::State& s) {
            reassembly(s, c);
        })->UseManualTime();
    benchmark::RegisterBenchmark("bin2x2/1280x1024_8bit", [](benchmark::State& s) { binning(s, 8); })->UseManualTime();
    benchmark::RegisterBenchmark("bin2x2/1280x1024_16bit", [](benchmark::State& s) {
        binning(s, 16);
    })->UseManualTime();
    // A synthetic frame far beyond the cache: the cost stays linear in the bytes.
    benchmark::RegisterBenchmark("bin2x2/8000x6000_16bit_synthetic", [](benchmark::State& s) {
        binning(s, 16, 8000, 6000);
    })->UseManualTime();
    benchmark::RegisterBenchmark("row_noise/1312x1024", rowNoise)->UseManualTime();
    benchmark::RegisterBenchmark("depth/3328x2030_16_to_8", [](benchmark::State& s) {
        depth(s, 16, 8);
    })->UseManualTime();
    benchmark::RegisterBenchmark("depth/3328x2030_8_to_16", [](benchmark::State& s) {
        depth(s, 8, 16);
    })->UseManualTime();
}

// Runs before main. The case tables are constexpr, so they are already initialized when this reads
// them.
const bool registered = (registerKernels(), true);

}  // namespace
}  // namespace kelvarin::bench
