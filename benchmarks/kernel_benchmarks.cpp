// The per-frame kernels of frame reading at the frame sizes the cameras deliver, each beside
// memcpy of the bytes it reads or writes, whichever is more.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "beside_memcpy.h"
#include "capture/frame_kernels.h"

namespace kelvarin::bench {
namespace {

size_t samplesOf(int32_t width, int32_t height) { return static_cast<size_t>(width) * static_cast<size_t>(height); }

// An in-place kernel over a buffer restored from pristine bytes before every run.
struct InPlace {
    std::vector<uint8_t> pristine, buffer;
    explicit InPlace(size_t bytes) : pristine(noiseBytes(bytes)), buffer(pristine) {}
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

void reassembly(benchmark::State& state, const ReassemblyCase& c) {
    const size_t count = samplesOf(c.width, c.height);
    const size_t perResult = c.rule == Rule::sumPairs || c.rule == Rule::averagePairs ? 2 : 1;
    const size_t transferBytes = 2 * (c.skip + count * perResult);
    InPlace transfer(transferBytes);
    std::vector<uint8_t> scratch(c.rule == Rule::interleave ? 2 * count : 0);
    uint8_t* buffer = transfer.buffer.data();
    const Step stage = [&] {
        switch (c.rule) {
            case Rule::swap:
                swapSamples(buffer, buffer, c.skip, count);
                break;
            case Rule::sumPairs:
                sumSamplePairs(buffer, buffer, c.skip, count);
                break;
            case Rule::averagePairs:
                averageSamplePairs(buffer, buffer, c.skip, count);
                break;
            case Rule::interleave:
                interleaveLines(scratch.data(), buffer, c.skip, c.width, c.height);
                break;
        }
    };
    runBesideMemcpy(state, transferBytes, stage, transfer.restore());
}

// The crop of each family's largest frame, in place, to padded rows at the buffer start.
struct CropCase {
    const char* name;
    int32_t rawWidth, rawHeight, bytesPerSample;
    size_t rawOffset;  // pad or header bytes before the raw frame
    CropRectangle crop;
};
constexpr CropCase cropCases[] = {
    {"GALDI_1436x1050_to_1392x1040_8bit", 1436, 1050, 1, 552, {35, 10, 1392, 1040}},
    {"GALDI_1436x1050_to_1392x1040_16bit", 1436, 1050, 2, 80, {35, 10, 1392, 1040}},
    {"ARDEN_1312x1024_to_1280x1024", 1312, 1024, 1, 5, {14, 0, 1280, 1024}},
    {"HALVIX_1280x1024", 1280, 1024, 1, 0, {0, 0, 1280, 1024}},
};

void crop(benchmark::State& state, const CropCase& c) {
    const size_t rawBytes =
        c.rawOffset + paddedRowBytes(static_cast<size_t>(c.rawWidth), static_cast<size_t>(c.bytesPerSample)) *
                          static_cast<size_t>(c.rawHeight);
    InPlace frame(rawBytes);
    const size_t croppedBytes =
        paddedRowBytes(static_cast<size_t>(c.crop.width), static_cast<size_t>(c.bytesPerSample)) *
        static_cast<size_t>(c.crop.height);
    const Step stage = [&] { cropInPlace(frame.buffer.data(), c.rawOffset, c.rawWidth, c.bytesPerSample, c.crop); };
    runBesideMemcpy(state, croppedBytes, stage, frame.restore());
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

// Row-noise correction of the ARDEN code-52 frame: 1024 rows of 1312 bytes.
void rowNoise(benchmark::State& state) {
    InPlace rows(samplesOf(rowNoiseRowBytes, 1024));
    const Step stage = [&] { correctRowNoise(rows.buffer.data(), 1024, 245); };
    runBesideMemcpy(state, rows.buffer.size(), stage, rows.restore());
}

// Depth conversion of the KELMO full frame between separate images.
void depth(benchmark::State& state, int32_t sourceBits, int32_t targetBits) {
    constexpr int32_t width = 3328, height = 2030;
    const size_t sourceStride = paddedRowBytes(width, static_cast<size_t>(sourceBits / 8));
    const size_t targetStride = paddedRowBytes(width, static_cast<size_t>(targetBits / 8));
    const std::vector<uint8_t> source = noiseBytes(sourceStride * height);
    std::vector<uint8_t> target(targetStride * height);
    const Step stage = [&] {
        convertDepth(source.data(), sourceStride, sourceBits, target.data(), targetStride, targetBits, width, height);
    };
    runBesideMemcpy(state, std::max(source.size(), target.size()), stage);
}

void registerKernels() {
    for (const ReassemblyCase& c : reassemblyCases)
        benchmark::RegisterBenchmark((std::string("reassembly/") + c.name).c_str(), [&c](benchmark::State& s) {
            reassembly(s, c);
        })->UseManualTime();
    for (const CropCase& c : cropCases)
        benchmark::RegisterBenchmark((std::string("crop/") + c.name).c_str(), [&c](benchmark::State& s) {
            crop(s, c);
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

const bool registered = (registerKernels(), true);

}  // namespace
}  // namespace kelvarin::bench
