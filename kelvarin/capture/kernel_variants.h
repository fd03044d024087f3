// The per-frame kernels in one table per instruction set, chosen once by the CPU's features: the
// plain C++ loops (the reference every other entry reproduces byte for byte), SSE2 (the baseline
// of both builds), SSSE3, AVX2 and, for the tone curve alone and inside binning or row-noise
// correction, AVX-512 VBMI. A table keeps the entry of the set below it wherever a wider set
// brings nothing.
//
// Each instruction set's kernels live in a file of their own, compiled for that set alone
// (frame_kernels_<set>.cpp), and hold nothing else: the tables themselves are built from baseline
// code, and no code of a wider set runs unless the CPU has it. AVX entries clear the upper vector
// halves (vzeroupper) before they return, so SSE code after them runs at full speed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kelvarin {

// One nearest-neighbour target row as the kernels read it: the source pixel of every target
// column, and where the scale allows, the same as blocks of 16 (or, where 16 target bytes would
// come from too wide a stretch of source, 8) target bytes, each taken from a 32-byte window of the
// source row by two byte shuffles. Plain pointers: the instruction-set files instantiate no
// library templates (their copies could be the ones the linker keeps).
struct NearestShuffleBlock {
    uint32_t window;       // first source byte of the window
    uint32_t target;       // first target byte of the block
    uint8_t lowHalf[16];   // window byte of each target byte, 0x80 where it comes from the high half
    uint8_t highHalf[16];  // window byte - 16 of each target byte, 0x80 where from the low half
};
// Where the scale repeats every few blocks (a ratio of small whole numbers, such as 2 : 3), every
// period of `blocks` blocks of 16 target bytes takes the same masks, `sourceStep` source bytes
// further on: the kernels keep the masks in registers and read no plan per block. Two forms, each
// where the scale allows it: with byte shuffles, each block from one 16-byte window; without,
// each block from four 4-byte quarters side by side, then at most two steps that take some bytes
// from the byte 2 before and then from the byte 1 before (every target byte within 3 bytes of its
// quarter's start, as in enlarging).
struct NearestPeriod {
    static constexpr size_t maxBlocks = 4;
    size_t blocks;      // blocks in one period, 1..maxBlocks
    size_t sourceStep;  // source bytes from one period to the next
    size_t run;         // leading blocks that repeat so (whole periods, at least two)
    bool oneWindow;
    uint32_t window[maxBlocks];                      // first source byte of each block's window in the first period
    uint8_t mask[maxBlocks][16];                     // window byte of each target byte
    bool quarters, pullTwo, pullOne;                 // the steps where any byte takes them
    uint32_t quarter[maxBlocks][4];                  // first source byte of each quarter in the first period
    alignas(16) uint8_t pullTwoMask[maxBlocks][16];  // 0xFF where a byte takes the byte 2 before, then
    alignas(16) uint8_t pullOneMask[maxBlocks][16];  // where it takes the byte 1 before
};
struct NearestRowPlan {
    const size_t* columns;    // byte offset of every target column's source pixel
    const uint32_t* offsets;  // the same in 32 bits; null where a source row spans 4 GiB or more
    size_t columnCount, pixelBytes;
    // None where even an 8-byte block would need more than its window (shrinking by about 4 : 1 or
    // more for wide pixels) or a row is shorter than a window: the row is then copied pixel by pixel.
    const NearestShuffleBlock* blocks;
    size_t blockCount;
    size_t blockBytes;  // target bytes of each block: 16 or 8 (only the first blockBytes masks count)
    // Null where the scale does not repeat so; else its first `run` blocks follow the period and
    // the rest follow blocks[] from index run on.
    const NearestPeriod* period;
    bool halves;  // columns[x] = 2 x pixelBytes for every x: every other source pixel
};

struct FrameKernelTable {
    const char* name;
    // out[i] = source sample i swapped (source big-endian, out little-endian); out <= source allowed.
    void (*swapSamples)(uint8_t* out, const uint8_t* source, size_t count);
    // out[i] = min(BE(2i) + BE(2i + 1), 65535) of the source samples; out <= source allowed.
    void (*sumPairs)(uint8_t* out, const uint8_t* source, size_t count);
    // out[i] = (BE(2i) + BE(2i + 1)) / 2; out <= source allowed.
    void (*averagePairs)(uint8_t* out, const uint8_t* source, size_t count);
    // out[i] = the first byte of sample i: a big-endian sample's high byte; out apart from source.
    void (*firstBytes)(uint8_t* out, const uint8_t* samples, size_t count);
    // One binned row: out[i] = capped sum of upper[2i], upper[2i + 1], lower[2i], lower[2i + 1]
    // (bytes, or little-endian 16-bit samples); out may be upper where lower follows it.
    void (*binRow8)(uint8_t* out, const uint8_t* upper, const uint8_t* lower, size_t count);
    void (*binRow16)(uint8_t* out, const uint8_t* upper, const uint8_t* lower, size_t count);
    // out[i] = bytes[i] - offset limited to 0..255, then 255 where above threshold; out is bytes,
    // apart from them, or before them.
    void (*correctRow)(uint8_t* out, const uint8_t* bytes, size_t count, int32_t offset, uint8_t threshold);
    // binRow8 of the curve's entries for the four bytes, and correctRow's result mapped by the
    // curve: the tone curve inside the pass that bins or corrects, on the same terms as the two.
    void (*curveBinRow8)(uint8_t* out, const uint8_t* upper, const uint8_t* lower, size_t count,
                         const uint8_t curve[256]);
    void (*correctCurveRow)(uint8_t* out, const uint8_t* bytes, size_t count, int32_t offset, uint8_t threshold,
                            const uint8_t curve[256]);
    // The first width bytes of each of height rows (sourceStride apart) become the curve's entry
    // for them in target rows targetStride apart: one call per frame, whatever the strides. Each
    // target row is its source row, apart from it, or before it.
    void (*toneCurve)(const uint8_t* source, size_t sourceStride, uint8_t* target, size_t targetStride, size_t width,
                      size_t height, const uint8_t curve[256]);
    // target[n] = 0 for v <= low, else (v - low) / step capped at 255 (a negative quotient keeps
    // its low 8 bits), v the little-endian sample n; step is 1..255 or -255..-1.
    void (*stretch16To8)(const uint8_t* source, uint8_t* target, size_t count, uint16_t low, int32_t step);
    // One target row of the plan from one source row; the two do not overlap.
    void (*scaleRow)(const uint8_t* source, uint8_t* target, const NearestRowPlan& plan);
};

enum class KernelVariant { scalar, sse2, ssse3, avx2, avx512vbmi };

// The table in use: the widest the CPU supports, chosen when the library loads.
const FrameKernelTable& frameKernels();
KernelVariant activeKernelVariant();
// The variants this CPU runs, narrowest first (scalar and sse2 always).
std::vector<KernelVariant> supportedKernelVariants();
// Makes variant the table in use, for tests and benchmarks; false (and nothing changed) where the
// CPU lacks it.
bool forceKernelVariant(KernelVariant variant);
const char* kernelVariantName(KernelVariant variant);

// The entries of each instruction set, defined in its own file.
namespace scalar_kernels {
void swapSamples(uint8_t* out, const uint8_t* source, size_t count);
void sumPairs(uint8_t* out, const uint8_t* source, size_t count);
void averagePairs(uint8_t* out, const uint8_t* source, size_t count);
void binRow8(uint8_t* out, const uint8_t* upper, const uint8_t* lower, size_t count);
void binRow16(uint8_t* out, const uint8_t* upper, const uint8_t* lower, size_t count);
void correctRow(uint8_t* out, const uint8_t* bytes, size_t count, int32_t offset, uint8_t threshold);
void curveBinRow8(uint8_t* out, const uint8_t* upper, const uint8_t* lower, size_t count, const uint8_t curve[256]);
void correctCurveRow(uint8_t* out, const uint8_t* bytes, size_t count, int32_t offset, uint8_t threshold,
                     const uint8_t curve[256]);
void toneCurve(const uint8_t* source, size_t sourceStride, uint8_t* target, size_t targetStride, size_t width,
               size_t height, const uint8_t curve[256]);
void stretch16To8(const uint8_t* source, uint8_t* target, size_t count, uint16_t low, int32_t step);
void scaleRow(const uint8_t* source, uint8_t* target, const NearestRowPlan& plan);
// The depth conversions, which the compiler vectorises well on its own (no table entry):
// out[i] = high byte of little-endian sample i; out[i] = byte i x 256, little-endian; out[i] = the
// first byte of sample i (the high byte of a big-endian sample).
void highBytes(uint8_t* out, const uint8_t* samples, size_t count);
void firstBytes(uint8_t* out, const uint8_t* samples, size_t count);
void widenBytes(uint8_t* out, const uint8_t* bytes, size_t count);
// Division of any 16-bit n by d (1..65535) as (t + ((n - t) >> shift1)) >> shift2, t the high
// half of n x magic: exact for every n (Granlund and Montgomery's division by an invariant
// integer), and what the vector kernels of the 16-to-8-bit stretch use.
struct DivisionByMultiply {
    uint16_t magic;
    int shift1, shift2;
};
DivisionByMultiply divisionByMultiply(uint32_t divisor);
// Two bytes per lookup through a kept table of every byte pair: the fastest tone curve found
// without byte permutes on most CPUs, used by the SSE2 and SSSE3 tables and, where it is the
// faster of the two on this CPU, by the AVX2 table.
void toneCurveByPairs(const uint8_t* source, size_t sourceStride, uint8_t* target, size_t targetStride, size_t width,
                      size_t height, const uint8_t curve[256]);
}  // namespace scalar_kernels

namespace sse2_kernels {
void swapSamples(uint8_t* out, const uint8_t* source, size_t count);
void sumPairs(uint8_t* out, const uint8_t* source, size_t count);
void averagePairs(uint8_t* out, const uint8_t* source, size_t count);
void firstBytes(uint8_t* out, const uint8_t* samples, size_t count);
void binRow8(uint8_t* out, const uint8_t* upper, const uint8_t* lower, size_t count);
void binRow16(uint8_t* out, const uint8_t* upper, const uint8_t* lower, size_t count);
void correctRow(uint8_t* out, const uint8_t* bytes, size_t count, int32_t offset, uint8_t threshold);
void stretch16To8(const uint8_t* source, uint8_t* target, size_t count, uint16_t low, int32_t step);
void scaleRow(const uint8_t* source, uint8_t* target, const NearestRowPlan& plan);
}  // namespace sse2_kernels

namespace ssse3_kernels {
void swapSamples(uint8_t* out, const uint8_t* source, size_t count);
void sumPairs(uint8_t* out, const uint8_t* source, size_t count);
void averagePairs(uint8_t* out, const uint8_t* source, size_t count);
void scaleRow(const uint8_t* source, uint8_t* target, const NearestRowPlan& plan);
}  // namespace ssse3_kernels

namespace avx2_kernels {
void swapSamples(uint8_t* out, const uint8_t* source, size_t count);
void sumPairs(uint8_t* out, const uint8_t* source, size_t count);
void averagePairs(uint8_t* out, const uint8_t* source, size_t count);
void firstBytes(uint8_t* out, const uint8_t* samples, size_t count);
void binRow8(uint8_t* out, const uint8_t* upper, const uint8_t* lower, size_t count);
void binRow16(uint8_t* out, const uint8_t* upper, const uint8_t* lower, size_t count);
void correctRow(uint8_t* out, const uint8_t* bytes, size_t count, int32_t offset, uint8_t threshold);
void stretch16To8(const uint8_t* source, uint8_t* target, size_t count, uint16_t low, int32_t step);
void toneCurve(const uint8_t* source, size_t sourceStride, uint8_t* target, size_t targetStride, size_t width,
               size_t height, const uint8_t curve[256]);
}  // namespace avx2_kernels

namespace avx512vbmi_kernels {
void curveBinRow8(uint8_t* out, const uint8_t* upper, const uint8_t* lower, size_t count, const uint8_t curve[256]);
void correctCurveRow(uint8_t* out, const uint8_t* bytes, size_t count, int32_t offset, uint8_t threshold,
                     const uint8_t curve[256]);
void toneCurve(const uint8_t* source, size_t sourceStride, uint8_t* target, size_t targetStride, size_t width,
               size_t height, const uint8_t curve[256]);
}  // namespace avx512vbmi_kernels

}  // namespace kelvarin
