#include "frame_kernels.h"

#include <algorithm>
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

void binInPlace8(uint8_t* image, int32_t width, int32_t height) {
    const size_t w = static_cast<size_t>(width);
    const FrameKernelTable& kernels = frameKernels();
    // Output row r lands before input row 2r: in place row by row.
    for (int32_t row = 0; row + 1 < height; row += 2) {
        const uint8_t* upper = image + static_cast<size_t>(row) * w;
        kernels.binRow8(image + static_cast<size_t>(row / 2) * (w / 2), upper, upper + w, w / 2);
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

void correctRowNoise(const uint8_t* row, size_t left, size_t width, uint8_t threshold, uint8_t* out) {
    constexpr size_t leftReference = 14;     // bytes 0..13
    constexpr size_t rightReference = 1305;  // bytes 1305..1310
    int32_t sum = 0;
    for (size_t i = 0; i < leftReference; ++i) sum += row[i];
    for (size_t i = rightReference; i < rowNoiseRowBytes - 1; ++i) sum += row[i];
    // Columns before the first corrected one stay as they are.
    const size_t kept = left < leftReference ? std::min(leftReference - left, width) : 0;
    if (out != row + left) std::memmove(out, row + left, kept);
    // byte - mean + 10 = byte - (mean - 10)
    frameKernels().correctRow(out + kept, row + left + kept, width - kept, sum / 20 - 10, threshold);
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

// The period of the blocks, where 16-byte blocks from 16-byte windows repeat every few blocks: of
// 1 to NearestPeriod::maxBlocks blocks a period, the one that covers the most leading blocks,
// kept where that is at least two periods. Checked byte by byte against the columns, so the
// period holds exactly however the ratio rounds; it ends before the first block that breaks it
// (or whose window would end past the source row).
void planPeriod(NearestScalePlan& plan) {
    plan.period = {};
    if (plan.blocks.empty() || plan.blockBytes != 16) return;
    const size_t pixelBytes = plan.pixelBytes;
    const size_t wholeBlocks = plan.columns.size() * pixelBytes / 16;
    const size_t sourceRowBytes = static_cast<size_t>(plan.sourceWidth) * pixelBytes;
    const auto sourceByte = [&](size_t t) { return plan.columns[t / pixelBytes] + t % pixelBytes; };
    // Block b as its pattern would take it: each target byte's offset from the window start.
    const auto follows = [&](size_t b, size_t window, const uint8_t mask[16]) {
        if (window + 16 > sourceRowBytes) return false;
        for (size_t j = 0; j < 16; ++j)
            if (sourceByte(16 * b + j) != window + mask[j]) return false;
        return true;
    };
    NearestPeriod best{};
    for (size_t blocks = 1; blocks <= NearestPeriod::maxBlocks && 2 * blocks <= wholeBlocks; ++blocks) {
        NearestPeriod candidate{};
        candidate.blocks = blocks;
        bool windowsFit = true;
        for (size_t p = 0; p < blocks && windowsFit; ++p) {
            size_t lowest = sourceByte(16 * p), highest = lowest;
            for (size_t j = 0; j < 16; ++j) {
                lowest = std::min(lowest, sourceByte(16 * p + j));
                highest = std::max(highest, sourceByte(16 * p + j));
            }
            windowsFit = highest - lowest < 16;
            candidate.window[p] = static_cast<uint32_t>(lowest);
            for (size_t j = 0; j < 16; ++j) candidate.mask[p][j] = static_cast<uint8_t>(sourceByte(16 * p + j) - lowest);
        }
        if (!windowsFit) break;  // a longer period holds the same blocks
        candidate.sourceStep = sourceByte(16 * blocks) - sourceByte(0);
        size_t b = 0;
        while (b < wholeBlocks &&
               follows(b, candidate.window[b % blocks] + b / blocks * candidate.sourceStep, candidate.mask[b % blocks]))
            ++b;
        candidate.run = b / blocks * blocks;
        if (candidate.run > best.run) best = candidate;
    }
    if (best.run >= 2 * best.blocks) plan.period = best;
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
    if (target.width <= 0 || target.height <= 0) return;
    preparePlan(plan, source.width, target.width, pixelBytes);
    const NearestRowPlan row{plan.columns.data(), plan.offsets.empty() ? nullptr : plan.offsets.data(),
                             plan.columns.size(),  pixelBytes,
                             plan.blocks.data(),   plan.blocks.size(),
                             plan.blockBytes,      plan.period.blocks ? &plan.period : nullptr};
    const size_t rowBytes = static_cast<size_t>(target.width) * pixelBytes;
    const FrameKernelTable& kernels = frameKernels();
    size_t previous = SIZE_MAX;
    for (int32_t y = 0; y < target.height; ++y) {
        const size_t sourceRow = nearestSource(y, source.height, target.height);
        uint8_t* out = target.data + static_cast<size_t>(y) * target.stride;
        if (sourceRow == previous)
            std::memcpy(out, out - target.stride, rowBytes);
        else
            kernels.scaleRow(source.data + sourceRow * source.stride, out, row);
        previous = sourceRow;
    }
}

}  // namespace kelvarin
