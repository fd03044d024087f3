// The kernels as plain loops: the reference every instruction-set variant reproduces byte for byte,
// and the entries of the tables wherever no variant does better.
#include <bit>
#include <cstring>

#include "kernel_variants.h"

namespace kelvarin::scalar_kernels {
namespace {

// Turns rows of 8- and 16-bit samples into swapped, summed, averaged, binned, corrected,
// curve-mapped, stretched or column-picked rows. Most row kernels hand a per-index lambda to
// produceBlockwise, which decides when results reach memory; the others store each result as soon
// as it is computed. Rows travel as byte pointers and wider values go through memcpy, so no row
// needs alignment. The only state kept between calls is the pair table behind toneCurveByPairs.
// The byte order matters to load16 and to the packed lookups, which take the lowest bits as the
// earliest byte.
static_assert(std::endian::native == std::endian::little, "samples are handled as little-endian words");

uint16_t load16(const uint8_t* at) {
    uint16_t value;
    std::memcpy(&value, at, 2);
    return value;
}
uint16_t swapped(uint16_t value) { return static_cast<uint16_t>(value >> 8 | value << 8); }
uint16_t bigEndianAt(const uint8_t* source, size_t sample) { return swapped(load16(source + 2 * sample)); }
// min(a + b, 65535) in 16 bits.
uint16_t cappedSum(uint16_t a, uint16_t b) {
    // The sum wraps modulo 65536, and a wrapped sum is always smaller than either term: 65000 +
    // 1000 gives 464, below 65000, so the result is 65535.
    const uint16_t sum = static_cast<uint16_t>(a + b);
    return sum < a ? uint16_t{65535} : sum;
}

// Results go through a local block that is stored once all of its inputs were read, so that a
// kernel may run in place as long as no result lands beyond the inputs of the results after it.
constexpr size_t blockLength = 64;

// produce(i) must depend only on i and its inputs. The element type sets the stride of out: Result
// i lands at byte i * sizeof(Result).
template <typename Result, typename Produce>
void produceBlockwise(uint8_t* out, size_t count, Produce produce) {
    Result block[blockLength];
    size_t i = 0;
    for (; i + blockLength <= count; i += blockLength) {
        for (size_t j = 0; j < blockLength; ++j) block[j] = produce(i + j);
        std::memcpy(out + i * sizeof(Result), block, sizeof block);
    }
    // The remaining results are stored one by one, which asks more of an in-place caller than a
    // block does: result i must not cover inputs of result i + 1 or later.
    for (; i < count; ++i) {
        const Result result = produce(i);
        std::memcpy(out + i * sizeof(Result), &result, sizeof result);
    }
}

}  // namespace

void swapSamples(uint8_t* out, const uint8_t* source, size_t count) {
    produceBlockwise<uint16_t>(out, count, [=](size_t i) { return swapped(load16(source + 2 * i)); });
}

// Takes 2 * count big-endian samples and writes count sums in native order. Result i lands at byte
// 2i while its inputs start at byte 4i, so out may equal source.
void sumPairs(uint8_t* out, const uint8_t* source, size_t count) {
    produceBlockwise<uint16_t>(
        out, count, [=](size_t i) { return cappedSum(bigEndianAt(source, 2 * i), bigEndianAt(source, 2 * i + 1)); });
}

void averagePairs(uint8_t* out, const uint8_t* source, size_t count) {
    // floor((a + b) / 2) without the 17th bit: the shared bits plus half the differing ones.
    produceBlockwise<uint16_t>(out, count, [=](size_t i) {
        const uint16_t a = bigEndianAt(source, 2 * i), b = bigEndianAt(source, 2 * i + 1);
        // For 3 and 6 the shared bits are 2 and half the differing bits (5) is 2, giving 4, the
        // floor of 4.5.
        return static_cast<uint16_t>((a & b) + ((a ^ b) >> 1));
    });
}

void binRow8(uint8_t* out, const uint8_t* upper, const uint8_t* lower, size_t count) {
    produceBlockwise<uint8_t>(out, count, [=](size_t i) {
        const unsigned sum = unsigned{upper[2 * i]} + upper[2 * i + 1] + lower[2 * i] + lower[2 * i + 1];
        return static_cast<uint8_t>(sum > 255 ? 255 : sum);
    });
}

void binRow16(uint8_t* out, const uint8_t* upper, const uint8_t* lower, size_t count) {
    // Capped at every step: the sum of non-negative terms stays capped once it reached the cap.
    produceBlockwise<uint16_t>(out, count, [=](size_t i) {
        return cappedSum(cappedSum(load16(upper + 4 * i), load16(upper + 4 * i + 2)),
                         cappedSum(load16(lower + 4 * i), load16(lower + 4 * i + 2)));
    });
}

// A negative offset brightens. The threshold test also catches values past 255, so the final cast
// only sees 0..threshold. With offset -30 and threshold 220, byte 200 becomes 230 and is written
// as 255; with offset 30, byte 10 becomes -20 and is written as 0.
void correctRow(uint8_t* out, const uint8_t* bytes, size_t count, int32_t offset, uint8_t threshold) {
    for (size_t i = 0; i < count; ++i) {
        const int32_t v = bytes[i] - offset;
        out[i] = v > threshold ? uint8_t{255} : v < 0 ? uint8_t{0} : static_cast<uint8_t>(v);
    }
}

void curveBinRow8(uint8_t* out, const uint8_t* upper, const uint8_t* lower, size_t count, const uint8_t curve[256]) {
    produceBlockwise<uint8_t>(out, count, [=](size_t i) {
        // The curve is applied to each byte before summing; mapping the capped sum instead would
        // give other results for a curve that is not linear.
        const unsigned sum =
            unsigned{curve[upper[2 * i]]} + curve[upper[2 * i + 1]] + curve[lower[2 * i]] + curve[lower[2 * i + 1]];
        return static_cast<uint8_t>(sum > 255 ? 255 : sum);
    });
}

void correctCurveRow(uint8_t* out, const uint8_t* bytes, size_t count, int32_t offset, uint8_t threshold,
                     const uint8_t curve[256]) {
    for (size_t i = 0; i < count; ++i) {
        const int32_t v = bytes[i] - offset;
        // The clamped value is an index here, so a pixel above the threshold yields curve[255],
        // not necessarily 255.
        out[i] = curve[v > threshold ? 255 : v < 0 ? 0 : v];
    }
}

void highBytes(uint8_t* out, const uint8_t* samples, size_t count) {
    produceBlockwise<uint8_t>(out, count, [=](size_t i) { return static_cast<uint8_t>(load16(samples + 2 * i) >> 8); });
}

// Takes the byte at the lower address, where highBytes takes the upper half of the native word:
// for bytes 34 12 (hex) this gives 34 and highBytes gives 12.
void firstBytes(uint8_t* out, const uint8_t* samples, size_t count) {
    produceBlockwise<uint8_t>(out, count, [=](size_t i) { return samples[2 * i]; });
}

// The byte becomes the high half and the low half is zero, so 255 widens to 65280. Results outgrow
// their inputs, so out must not be the same row as bytes: the first full block would overwrite
// inputs 64..127 before they are read.
void widenBytes(uint8_t* out, const uint8_t* bytes, size_t count) {
    produceBlockwise<uint16_t>(out, count, [=](size_t i) { return static_cast<uint16_t>(bytes[i] << 8); });
}

void toneCurve(const uint8_t* source, size_t sourceStride, uint8_t* target, size_t targetStride, size_t width,
               size_t height, const uint8_t curve[256]) {
    for (size_t row = 0; row < height; ++row) {
        const uint8_t* bytes = source + row * sourceStride;
        uint8_t* out = target + row * targetStride;
        for (size_t i = 0; i < width; ++i) out[i] = curve[bytes[i]];
    }
}

namespace {

// Every byte pair's mapped pair, kept while the curve stays the same (the frame path runs on one
// thread).
struct PairCurve {
    bool built = false;
    uint8_t curve[256];
    uint16_t pairs[65536];
};

const uint16_t* pairCurveFor(const uint8_t curve[256]) {
    static PairCurve table;
    // Compared by content, not by address, so a caller may refill the same buffer with a new
    // curve. A rebuild overwrites the table that earlier returned pointers refer to.
    if (!table.built || std::memcmp(table.curve, curve, sizeof table.curve) != 0) {
        std::memcpy(table.curve, curve, sizeof table.curve);
        for (unsigned high = 0; high < 256; ++high) {
            // The high half of the index is the later byte in memory, and its mapped value goes
            // back into the high half, which keeps pixel order. Bytes 1, 2 form index 513, whose
            // entry is curve[2] << 8 | curve[1].
            const uint16_t mappedHigh = static_cast<uint16_t>(curve[high] << 8);
            for (unsigned low = 0; low < 256; ++low)
                table.pairs[high * 256 + low] = static_cast<uint16_t>(mappedHigh | curve[low]);
        }
        table.built = true;
    }
    return table.pairs;
}

}  // namespace

void toneCurveByPairs(const uint8_t* source, size_t sourceStride, uint8_t* target, size_t targetStride, size_t width,
                      size_t height, const uint8_t curve[256]) {
    // Small images skip the table, since a changed curve would mean filling 65536 entries for
    // fewer than 64 pixels.
    if (width * height < 64) return toneCurve(source, sourceStride, target, targetStride, width, height, curve);
    const uint16_t* pairs = pairCurveFor(curve);  // once per call: checking the curve costs a row's worth
    for (size_t row = 0; row < height; ++row) {
        const uint8_t* bytes = source + row * sourceStride;
        uint8_t* out = target + row * targetStride;
        size_t i = 0;
        for (; i + 8 <= width; i += 8) {
            uint64_t word;
            std::memcpy(&word, bytes + i, 8);
            // Four lookups map eight pixels, each pair returning to the 16 bits it came from. The
            // last shift leaves only 16 bits, so it needs no mask.
            const uint64_t mapped = uint64_t{pairs[word & 0xFFFF]} | uint64_t{pairs[word >> 16 & 0xFFFF]} << 16 |
                                    uint64_t{pairs[word >> 32 & 0xFFFF]} << 32 | uint64_t{pairs[word >> 48]} << 48;
            std::memcpy(out + i, &mapped, 8);
        }
        for (; i < width; ++i) out[i] = curve[bytes[i]];
    }
}

// step must be positive: it divides every sample above low. With low 1000 and step 16, sample 1500
// gives 500 / 16 = 31, and 5096 gives 256, capped at 255.
void stretch16To8(const uint8_t* source, uint8_t* target, size_t count, uint16_t low, int32_t step) {
    for (size_t n = 0; n < count; ++n) {
        const int32_t value = load16(source + 2 * n);
        if (value <= low) {
            target[n] = 0;
        } else {
            const int32_t level = (value - low) / step;
            target[n] = level > 255 ? uint8_t{255} : static_cast<uint8_t>(level);
        }
    }
}

// Constants for dividing a 16-bit n without a divide: with t the high half of magic * n, the
// quotient is (t + ((n - t) >> first shift)) >> second shift. Divisor 10 gives bits 4, magic 39322
// and shifts 1 and 3; for n = 1000, t is 600, and (600 + 200) >> 3 is 100. The divisor must be at
// least 1; up to 65535 the 32-bit product cannot overflow.
DivisionByMultiply divisionByMultiply(uint32_t divisor) {
    int bits = 0;
    while ((uint32_t{1} << bits) < divisor) ++bits;  // ceil(log2 divisor)
    const uint32_t magic = (uint32_t{1} << 16) * ((uint32_t{1} << bits) - divisor) / divisor + 1;
    // Divisor 1 has bits 0, so both shifts must be 0 for n to come through unchanged.
    return {static_cast<uint16_t>(magic), bits < 1 ? bits : 1, bits > 1 ? bits - 1 : 0};
}

void scaleRow(const uint8_t* source, uint8_t* target, const NearestRowPlan& plan) {
    const size_t pixelBytes = plan.pixelBytes;
    const size_t* columns = plan.columns;
    const size_t count = plan.columnCount;
    // columns holds byte offsets into the source row, already multiplied by the pixel size, while
    // the target index is scaled here. The constant sizes let each memcpy compile to plain moves;
    // default handles other sizes with a run-time length.
    switch (pixelBytes) {
        case 1:
            for (size_t x = 0; x < count; ++x) target[x] = source[columns[x]];
            break;
        case 2:
            for (size_t x = 0; x < count; ++x) std::memcpy(target + 2 * x, source + columns[x], 2);
            break;
        case 3:
            for (size_t x = 0; x < count; ++x) std::memcpy(target + 3 * x, source + columns[x], 3);
            break;
        case 6:
            for (size_t x = 0; x < count; ++x) std::memcpy(target + 6 * x, source + columns[x], 6);
            break;
        default:
            for (size_t x = 0; x < count; ++x) std::memcpy(target + x * pixelBytes, source + columns[x], pixelBytes);
    }
}

}  // namespace kelvarin::scalar_kernels
