#include "frame_kernels.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace kelvarin {
namespace {

struct IdentityCurve {
    uint8_t entries[256];
    constexpr IdentityCurve() : entries{} {
        for (int value = 0; value < 256; ++value) entries[value] = static_cast<uint8_t>(value);
    }
};
constexpr IdentityCurve identityCurve;

// The sum of the bytes of the 8 at `at` that keep selects (0xFF bytes of it): byte pairs added
// into 16-bit lanes, then the four lanes by one multiply (no partial sum reaches 16 bits).
// The masks below count bytes from the lowest: the byte at `at` is the word's lowest.
static_assert(std::endian::native == std::endian::little);
int32_t byteSum(const uint8_t* at, uint64_t keep) {
    uint64_t word;
    std::memcpy(&word, at, 8);
    word &= keep;
    word = (word & 0x00FF00FF00FF00FFu) + (word >> 8 & 0x00FF00FF00FF00FFu);
    return static_cast<int32_t>(word * 0x0001000100010001u >> 48);
}

}  // namespace

bool isIdentityCurve(const uint8_t curve[256]) { return std::memcmp(curve, identityCurve.entries, 256) == 0; }

void applyToneCurveRows(const uint8_t* source, size_t sourceStride, uint8_t* target, size_t targetStride, size_t width,
                        size_t height, const uint8_t curve[256]) {
    const bool identity = isIdentityCurve(curve);  // the curve at its defaults maps every byte to itself
    if (width == 0 || height == 0 || (identity && source == target)) return;
    if (sourceStride == width && targetStride == width) {  // packed rows: one run
        width *= height;
        height = 1;
    }
    if (!identity) return frameKernels().toneCurve(source, sourceStride, target, targetStride, width, height, curve);
    for (size_t row = 0; row < height; ++row) std::memmove(target + row * targetStride, source + row * sourceStride, width);
}

void binInPlace8(uint8_t* image, int32_t width, int32_t height, const uint8_t* curve) {
    const size_t w = static_cast<size_t>(width);
    const FrameKernelTable& kernels = frameKernels();
    // Output row r lands before input row 2r: in place row by row.
    for (int32_t row = 0; row + 1 < height; row += 2) {
        const uint8_t* upper = image + static_cast<size_t>(row) * w;
        uint8_t* out = image + static_cast<size_t>(row / 2) * (w / 2);
        if (curve)
            kernels.curveBinRow8(out, upper, upper + w, w / 2, curve);
        else
            kernels.binRow8(out, upper, upper + w, w / 2);
    }
}

void binInPlace16(uint8_t* image, int32_t width, int32_t height) {
    const size_t w = static_cast<size_t>(width);
    const FrameKernelTable& kernels = frameKernels();
    for (int32_t row = 0; row + 1 < height; row += 2) {
        const uint8_t* upper = image + static_cast<size_t>(row) * w * 2;
        kernels.binRow16(image + static_cast<size_t>(row / 2) * (w / 2) * 2, upper, upper + w * 2, w / 2);
    }
}

void correctRowNoise(const uint8_t* row, size_t left, size_t width, uint8_t threshold, uint8_t* out,
                     const uint8_t* curve) {
    constexpr size_t leftReference = 14;     // bytes 0..13
    constexpr size_t rightReference = 1305;  // bytes 1305..1310
    // Bytes 0..7, 8..13 (of 6..13) and 1305..1310 (of 1304..1311), little-endian words.
    static_assert(leftReference == 14 && rightReference == 1305 && rowNoiseRowBytes == 1312);
    const int32_t sum = byteSum(row, ~uint64_t{0}) + byteSum(row + 6, 0xFFFFFFFFFFFF0000u) +
                        byteSum(row + 1304, 0x00FFFFFFFFFFFF00u);
    // Columns before the first corrected one stay as they are.
    const size_t kept = left < leftReference ? std::min(leftReference - left, width) : 0;
    if (out != row + left) std::memmove(out, row + left, kept);
    // byte - mean + 10 = byte - (mean - 10)
    const FrameKernelTable& kernels = frameKernels();
    if (!curve) return kernels.correctRow(out + kept, row + left + kept, width - kept, sum / 20 - 10, threshold);
    kernels.correctCurveRow(out + kept, row + left + kept, width - kept, sum / 20 - 10, threshold, curve);
    if (kept) kernels.toneCurve(out, kept, out, kept, kept, 1, curve);
}

void swapSamples(uint8_t* out, const uint8_t* transfer, size_t skip, size_t count) {
    // Result i never lies after its sample skip + i: in place is safe.
    frameKernels().swapSamples(out, transfer + 2 * skip, count);
}

void sumSamplePairs(uint8_t* out, const uint8_t* transfer, size_t skip, size_t count) {
    frameKernels().sumPairs(out, transfer + 2 * skip, count);
}

void averageSamplePairs(uint8_t* out, const uint8_t* transfer, size_t skip, size_t count) {
    frameKernels().averagePairs(out, transfer + 2 * skip, count);
}

void interleaveLines(uint8_t* out, const uint8_t* transfer, size_t skip, int32_t width, int32_t height) {
    const size_t w = static_cast<size_t>(width);
    const size_t half = static_cast<size_t>(height / 2);
    const FrameKernelTable& kernels = frameKernels();
    const uint8_t* even = transfer + 2 * skip;
    const uint8_t* odd = even + 2 * half * w;
    for (size_t k = 0; k < half; ++k) {
        kernels.swapSamples(out + 2 * w * (2 * k), even + 2 * w * k, w);
        kernels.swapSamples(out + 2 * w * (2 * k + 1), odd + 2 * w * k, w);
    }
}

void swapSamplesToDepth(uint8_t* out, const uint8_t* transfer, size_t skip, size_t count, int32_t outBits) {
    if (outBits == 8)
        frameKernels().firstBytes(out, transfer + 2 * skip, count);
    else
        frameKernels().swapSamples(out, transfer + 2 * skip, count);
}

void stretch16To8(const uint8_t* source, uint8_t* target, size_t count, uint16_t low, uint16_t high) {
    int32_t step = (static_cast<int32_t>(high) - static_cast<int32_t>(low)) / 256;
    if (step == 0) step = 1;
    frameKernels().stretch16To8(source, target, count, low, step);
}

void convertDepth(const uint8_t* source, size_t sourceStride, int32_t sourceBits, uint8_t* target, size_t targetStride,
                  int32_t targetBits, int32_t width, int32_t height) {
    const size_t w = static_cast<size_t>(width);
    for (int32_t row = 0; row < height; ++row) {
        const uint8_t* in = source + static_cast<size_t>(row) * sourceStride;
        uint8_t* out = target + static_cast<size_t>(row) * targetStride;
        if (sourceBits == 16 && targetBits == 8) {
            scalar_kernels::highBytes(out, in, w);
        } else if (sourceBits == 8 && targetBits == 16) {
            scalar_kernels::widenBytes(out, in, w);
        } else if (out != in) {
            std::memcpy(out, in, w * static_cast<size_t>(sourceBits / 8));
        }
    }
}

namespace {

// The source index of each target index, as OpenCV computes it from the scale.
size_t nearestSource(int32_t target, int32_t sourceSize, int32_t targetSize) {
    const double inverseScale = 1.0 / (static_cast<double>(targetSize) / sourceSize);
    const int32_t index = static_cast<int32_t>(std::floor(target * inverseScale));
    return static_cast<size_t>(std::min(index, sourceSize - 1));
}

// Blocks of blockBytes target bytes each (the last one ending at the row's end, over the one
// before), each from the 32-byte window that holds all of its source bytes; false (no blocks) where
// one block's source bytes spread wider than a window.
bool planShuffleBlocks(NearestScalePlan& plan, size_t blockBytes) {
    plan.blocks.clear();
    plan.blockBytes = blockBytes;
    const size_t pixelBytes = plan.pixelBytes;
    const size_t rowBytes = plan.columns.size() * pixelBytes;
    const size_t sourceRowBytes = static_cast<size_t>(plan.sourceWidth) * pixelBytes;
    if (rowBytes < blockBytes || sourceRowBytes < 32) return false;
    const auto sourceByte = [&](size_t t) { return plan.columns[t / pixelBytes] + t % pixelBytes; };
    for (size_t start = 0; start < rowBytes; start += blockBytes) {
        const size_t first = std::min(start, rowBytes - blockBytes);
        size_t lowest = sourceByte(first), highest = lowest;
        for (size_t t = first; t < first + blockBytes; ++t) {
            lowest = std::min(lowest, sourceByte(t));
            highest = std::max(highest, sourceByte(t));
        }
        if (highest - lowest >= 32) {
            plan.blocks.clear();
            return false;
        }
        NearestShuffleBlock block{};
        block.window = static_cast<uint32_t>(std::min(lowest, sourceRowBytes - 32));
        block.target = static_cast<uint32_t>(first);
        for (size_t j = 0; j < 16; ++j) {
            const size_t at = j < blockBytes ? sourceByte(first + j) - block.window : 0;
            block.lowHalf[j] = at < 16 ? static_cast<uint8_t>(at) : uint8_t{0x80};
            block.highHalf[j] = at < 16 ? uint8_t{0x80} : static_cast<uint8_t>(at - 16);
        }
        plan.blocks.push_back(block);
    }
    return true;
}

// The pulls that make a block from its four quarters side by side: byte t of the quarters holds
// byte t % 4 of its quarter's source bytes, and target byte t must get the one need[t] (0..3)
// bytes before it. The last step takes need & 1, so the step by 2 before it must leave at
// t - (need & 1) what is needed there; false where two target bytes ask one byte for different
// things or the step cannot give them. The steps are then run over byte numbers, to see that they
// give every target byte its own.
bool planPulls(const int need[16], uint8_t pullTwo[16], uint8_t pullOne[16]) {
    int wanted[16];  // after the step by 2: the byte of the quarters each byte must hold, -1 for any
    std::fill(std::begin(wanted), std::end(wanted), -1);
    for (int t = 0; t < 16; ++t) {
        const int at = t - (need[t] & 1), from = t - need[t];
        if (at < 0 || (wanted[at] >= 0 && wanted[at] != from)) return false;
        wanted[at] = from;
        pullOne[t] = (need[t] & 1) ? 0xFF : 0;
    }
    for (int u = 0; u < 16; ++u) {
        const int by = wanted[u] < 0 ? 0 : u - wanted[u];
        if (by != 0 && by != 2) return false;
        pullTwo[u] = by == 2 ? 0xFF : 0;
    }
    int bytes[16], afterTwo[16];
    for (int t = 0; t < 16; ++t) bytes[t] = t;
    for (int t = 0; t < 16; ++t) afterTwo[t] = pullTwo[t] ? (t >= 2 ? bytes[t - 2] : -1) : bytes[t];
    for (int t = 0; t < 16; ++t)
        if ((pullOne[t] ? (t >= 1 ? afterTwo[t - 1] : -1) : afterTwo[t]) != t - need[t]) return false;
    return true;
}

// The period of the blocks: of 1 to NearestPeriod::maxBlocks blocks a period, the one that covers
// the most leading blocks, checked byte by byte against the columns (so it holds exactly however
// the ratio rounds), kept where it covers at least two periods, with whichever of its two forms
// the blocks allow. It ends before the first block that breaks it or would read past the row.
void planPeriod(NearestScalePlan& plan) {
    plan.period = {};
    const size_t pixelBytes = plan.pixelBytes;
    const size_t wholeBlocks = plan.columns.size() * pixelBytes / 16;
    const size_t sourceRowBytes = static_cast<size_t>(plan.sourceWidth) * pixelBytes;
    const auto sourceByte = [&](size_t t) { return plan.columns[t / pixelBytes] + t % pixelBytes; };
    NearestPeriod period{};
    for (size_t blocks = 1; blocks <= NearestPeriod::maxBlocks && 2 * blocks <= wholeBlocks; ++blocks) {
        const size_t step = sourceByte(16 * blocks) - sourceByte(0);
        size_t b = blocks;
        const auto repeats = [&](size_t block) {
            for (size_t j = 0; j < 16; ++j)
                if (sourceByte(16 * block + j) != sourceByte(16 * (block % blocks) + j) + block / blocks * step)
                    return false;
            return true;
        };
        while (b < wholeBlocks && repeats(b)) ++b;
        if (b / blocks * blocks > period.run) {
            period.blocks = blocks;
            period.sourceStep = step;
            period.run = b / blocks * blocks;
        }
    }
    if (period.run < 2 * period.blocks) return;
    const auto range = [&](size_t first, size_t count, size_t& lowest, size_t& highest) {
        lowest = highest = sourceByte(first);
        for (size_t t = first; t < first + count; ++t) {
            lowest = std::min(lowest, sourceByte(t));
            highest = std::max(highest, sourceByte(t));
        }
    };
    period.oneWindow = true;
    period.quarters = pixelBytes <= 2;  // the unshuffled rows handle one- and two-byte pixels
    for (size_t p = 0; p < period.blocks; ++p) {
        size_t lowest, highest;
        range(16 * p, 16, lowest, highest);
        period.oneWindow = period.oneWindow && highest - lowest < 16;
        period.window[p] = static_cast<uint32_t>(lowest);
        for (size_t j = 0; j < 16; ++j) period.mask[p][j] = static_cast<uint8_t>(sourceByte(16 * p + j) - lowest);
        int need[16];
        for (size_t q = 0; q < 4; ++q) {
            range(16 * p + 4 * q, 4, lowest, highest);
            period.quarter[p][q] = static_cast<uint32_t>(lowest);
            for (size_t j = 0; j < 4; ++j)
                need[4 * q + j] = static_cast<int>(j) - static_cast<int>(sourceByte(16 * p + 4 * q + j) - lowest);
        }
        period.quarters = period.quarters &&
                          std::all_of(std::begin(need), std::end(need), [](int n) { return n >= 0 && n <= 3; }) &&
                          planPulls(need, period.pullTwoMask[p], period.pullOneMask[p]);
        for (size_t j = 0; j < 16; ++j) {
            period.pullTwo = period.pullTwo || period.pullTwoMask[p][j];
            period.pullOne = period.pullOne || period.pullOneMask[p][j];
        }
    }
    // Every load of the run within the source row.
    for (size_t b = 0; b < period.run; ++b) {
        const size_t p = b % period.blocks, from = b / period.blocks * period.sourceStep;
        const bool windowFits = !period.oneWindow || period.window[p] + from + 16 <= sourceRowBytes;
        const bool quartersFit = !period.quarters || period.quarter[p][3] + from + 4 <= sourceRowBytes;
        if (!windowFits || !quartersFit) {
            period.run = b / period.blocks * period.blocks;
            break;
        }
    }
    if (period.run >= 2 * period.blocks && (period.oneWindow || period.quarters)) plan.period = period;
}

void preparePlan(NearestScalePlan& plan, int32_t sourceWidth, int32_t targetWidth, size_t pixelBytes) {
    if (plan.sourceWidth == sourceWidth && plan.targetWidth == targetWidth && plan.pixelBytes == pixelBytes) return;
    plan.sourceWidth = sourceWidth;
    plan.targetWidth = targetWidth;
    plan.pixelBytes = pixelBytes;
    plan.columns.resize(static_cast<size_t>(targetWidth));
    for (int32_t x = 0; x < targetWidth; ++x)
        plan.columns[static_cast<size_t>(x)] = nearestSource(x, sourceWidth, targetWidth) * pixelBytes;
    plan.offsets.clear();
    plan.blocks.clear();
    plan.period = {};
    plan.halves = true;
    for (size_t x = 0; x < plan.columns.size() && plan.halves; ++x) plan.halves = plan.columns[x] == 2 * x * pixelBytes;
    // Windows and offsets are addressed in 32 bits: rows beyond that go pixel by pixel.
    if (static_cast<uint64_t>(sourceWidth) * pixelBytes >= (uint64_t{1} << 32)) return;
    plan.offsets.resize(plan.columns.size());
    for (size_t x = 0; x < plan.columns.size(); ++x) plan.offsets[x] = static_cast<uint32_t>(plan.columns[x]);
    // 16-byte blocks where they fit (shrinking by less than about 2 : 1), else 8-byte blocks.
    if (!planShuffleBlocks(plan, 16)) planShuffleBlocks(plan, 8);
    planPeriod(plan);
}

}  // namespace

void scaleNearest(ImageRows source, ImageRows target, size_t pixelBytes, NearestScalePlan& plan) {
    const auto rowOf = [](const void* image, size_t row) {
        const ImageRows& rows = *static_cast<const ImageRows*>(image);
        return static_cast<const uint8_t*>(rows.data + row * rows.stride);
    };
    scaleNearest(SourceRows{source.width, source.height, rowOf, &source}, target, pixelBytes, plan);
}

void scaleNearest(SourceRows source, ImageRows target, size_t pixelBytes, NearestScalePlan& plan) {
    if (target.width <= 0 || target.height <= 0) return;
    preparePlan(plan, source.width, target.width, pixelBytes);
    const NearestRowPlan row{plan.columns.data(), plan.offsets.empty() ? nullptr : plan.offsets.data(),
                             plan.columns.size(), pixelBytes,
                             plan.blocks.data(),  plan.blocks.size(),
                             plan.blockBytes,     plan.period.blocks ? &plan.period : nullptr,
                             plan.halves};
    const size_t rowBytes = static_cast<size_t>(target.width) * pixelBytes;
    const FrameKernelTable& kernels = frameKernels();
    size_t previous = SIZE_MAX;
    for (int32_t y = 0; y < target.height; ++y) {
        const size_t sourceRow = nearestSource(y, source.height, target.height);
        uint8_t* out = target.data + static_cast<size_t>(y) * target.stride;
        if (sourceRow == previous)
            std::memcpy(out, out - target.stride, rowBytes);
        else
            kernels.scaleRow(source.row(source.context, sourceRow), out, row);
        previous = sourceRow;
    }
}

}  // namespace kelvarin
