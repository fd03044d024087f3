// The per-frame kernels of frame reading and image delivery: one pass over contiguous rows, on
// caller memory, through the kernel table the CPU was found to run (kernel_variants.h). Sizes are
// the caller's to check; every kernel stays inside the bytes its arguments describe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "kernel_variants.h"

namespace kelvarin {

// Row stride of an image whose rows are padded to a multiple of 4 bytes (OpenCV's image rows).
constexpr size_t paddedRowBytes(size_t width, size_t bytesPerSample) { return (width * bytesPerSample + 3) / 4 * 4; }

// Whether the curve maps every byte to itself (the curve at its defaults).
bool isIdentityCurve(const uint8_t curve[256]);

// Each of the first width bytes of each of height rows (never padding) becomes the curve's entry
// for it, from source rows sourceStride bytes apart into target rows targetStride apart, in one
// kernel call: in place where target is source with the same stride (nothing to do for the
// identity curve), a row copy for the identity curve otherwise. Each target row is its source
// row, apart from it, or before it.
void applyToneCurveRows(const uint8_t* source, size_t sourceStride, uint8_t* target, size_t targetStride, size_t width,
                        size_t height, const uint8_t curve[256]);

// 2 x 2 binning in place of width x height samples: each output sample is the capped sum of four
// (at 8 bits, of the curve's entries for them where a curve is given, in the same pass).
void binInPlace8(uint8_t* image, int32_t width, int32_t height, const uint8_t* curve = nullptr);
void binInPlace16(uint8_t* image, int32_t width, int32_t height);  // little-endian samples

// Row-noise correction of one raw row of 1312 bytes, its columns left to left + width - 1 into
// out: those from 14 on against the mean of the row's 20 reference bytes (0..13 and 1305..1310),
// those before as they are; then every one of them mapped by curve where given, in the same pass.
// out is column left itself, before it, or apart from the row.
constexpr size_t rowNoiseRowBytes = 1312;
void correctRowNoise(const uint8_t* row, size_t left, size_t width, uint8_t threshold, uint8_t* out,
                     const uint8_t* curve = nullptr);

// Register-block transfers of big-endian samples t[] into little-endian results out[]; out may be
// the transfer itself where stated.
// out[i] = t[skip + i] swapped; in place allowed.
void swapSamples(uint8_t* out, const uint8_t* transfer, size_t skip, size_t count);
// out[i] = min(BE(skip + 2i) + BE(skip + 2i + 1), 65535); in place allowed.
void sumSamplePairs(uint8_t* out, const uint8_t* transfer, size_t skip, size_t count);
// out[i] = (BE(skip + 2i) + BE(skip + 2i + 1)) / 2; in place allowed.
void averageSamplePairs(uint8_t* out, const uint8_t* transfer, size_t skip, size_t count);
// Output line 2k from transfer line k, line 2k + 1 from line height / 2 + k (lines of width samples
// after skip samples), every sample swapped. out must not overlap the transfer.
void interleaveLines(uint8_t* out, const uint8_t* transfer, size_t skip, int32_t width, int32_t height);
// out[i] = transfer sample skip + i swapped (outBits 16) or its high byte once swapped (8), for
// a target apart from the transfer.
void swapSamplesToDepth(uint8_t* out, const uint8_t* transfer, size_t skip, size_t count, int32_t outBits);

// One image's rows from one sample depth to another: 16 to 8 keeps the high byte of each
// little-endian sample, 8 to 16 gives value x 256, equal depths copy.
void convertDepth(const uint8_t* source, size_t sourceStride, int32_t sourceBits, uint8_t* target, size_t targetStride,
                  int32_t targetBits, int32_t width, int32_t height);

// target n = 0 for a little-endian sample v <= low, else (v - low) / d capped at 255, where
// d = (high - low) / 256 truncated, 1 where that is 0; a negative quotient keeps its low 8 bits.
void stretch16To8(const uint8_t* source, uint8_t* target, size_t count, uint16_t low, uint16_t high);

// Nearest-neighbour scaling as OpenCV's INTER_NEAREST samples: target (x, y) takes source
// (min(floor(x / (tw / sw)), sw - 1), the same for y), with pixels of pixelBytes bytes; a target
// row whose source row is the one of the row before is a copy of that row. The plan (source pixel
// of every target column, shuffle blocks) is kept by the caller and rebuilt only when the widths
// or the pixel size change, so that steady frames allocate nothing. Target and source do not
// overlap.
struct ImageRows {
    uint8_t* data;
    size_t stride;
    int32_t width, height;
};
struct NearestScalePlan {
    int32_t sourceWidth = -1, targetWidth = -1;
    size_t pixelBytes = 0;
    std::vector<size_t> columns;
    std::vector<uint32_t> offsets;  // columns in 32 bits, empty where they do not fit
    std::vector<NearestShuffleBlock> blocks;
    size_t blockBytes = 16;
    NearestPeriod period{};  // period.blocks 0 where the blocks do not repeat
    bool halves = false;     // every other source pixel from the first (2 : 1)
};
void scaleNearest(ImageRows source, ImageRows target, size_t pixelBytes, NearestScalePlan& plan);
// The same from source rows made on demand: row(context, r) gives source row r, asked once for
// each source row sampled, in increasing order, and read before the next is asked for (it may
// reuse one buffer). Only the rows sampled are made.
struct SourceRows {
    int32_t width, height;
    const uint8_t* (*row)(const void* context, size_t r);
    const void* context;
};
void scaleNearest(SourceRows source, ImageRows target, size_t pixelBytes, NearestScalePlan& plan);

}  // namespace kelvarin
