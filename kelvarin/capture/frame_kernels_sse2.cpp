// SSE2 kernels, the baseline of both builds (x86-64, and the 32-bit Windows build with -msse2).
// Each loop handles whole vectors and leaves the rest of the row to the plain loop.
#include <emmintrin.h>

#include <cstring>

#include "kernel_variants.h"
#include "vector_kernels.h"

namespace kelvarin::sse2_kernels {
namespace {

struct Lanes {
    using Vec = __m128i;
    static constexpr size_t bytes = 16;
    static Vec load(const uint8_t* at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)); }
    static void store(uint8_t* at, Vec v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(at), v); }
    static Vec set8(int value) { return _mm_set1_epi8(static_cast<char>(value)); }
    static Vec set16(int value) { return _mm_set1_epi16(static_cast<short>(value)); }
    static Vec zero() { return _mm_setzero_si128(); }
    static Vec andBits(Vec a, Vec b) { return _mm_and_si128(a, b); }
    static Vec orBits(Vec a, Vec b) { return _mm_or_si128(a, b); }
    static Vec andNot(Vec a, Vec b) { return _mm_andnot_si128(a, b); }
    static Vec xorBits(Vec a, Vec b) { return _mm_xor_si128(a, b); }
    static Vec add16(Vec a, Vec b) { return _mm_add_epi16(a, b); }
    static Vec sub16(Vec a, Vec b) { return _mm_sub_epi16(a, b); }
    static Vec addsU16(Vec a, Vec b) { return _mm_adds_epu16(a, b); }
    static Vec subsU16(Vec a, Vec b) { return _mm_subs_epu16(a, b); }
    static Vec avgU16(Vec a, Vec b) { return _mm_avg_epu16(a, b); }
    static Vec mulhiU16(Vec a, Vec b) { return _mm_mulhi_epu16(a, b); }
    static Vec shiftRight16(Vec v, int count) { return _mm_srl_epi16(v, _mm_cvtsi32_si128(count)); }
    template <int n>
    static Vec shiftLeft16(Vec v) {
        return _mm_slli_epi16(v, n);
    }
    template <int n>
    static Vec shiftRight16(Vec v) {
        return _mm_srli_epi16(v, n);
    }
    template <int n>
    static Vec shiftLeft32(Vec v) {
        return _mm_slli_epi32(v, n);
    }
    template <int n>
    static Vec shiftRight32(Vec v) {
        return _mm_srli_epi32(v, n);
    }
    template <int n>
    static Vec shiftRightArith32(Vec v) {
        return _mm_srai_epi32(v, n);
    }
    static Vec addsU8(Vec a, Vec b) { return _mm_adds_epu8(a, b); }
    static Vec subsU8(Vec a, Vec b) { return _mm_subs_epu8(a, b); }
    static Vec minU8(Vec a, Vec b) { return _mm_min_epu8(a, b); }
    static Vec equal8(Vec a, Vec b) { return _mm_cmpeq_epi8(a, b); }
    static Vec packSigned32(Vec a, Vec b) { return _mm_packs_epi32(a, b); }
    static Vec packUnsigned16(Vec a, Vec b) { return _mm_packus_epi16(a, b); }
    static void finish() {}
};
using Kernels = VectorKernels<Lanes>;

// Samples with their two bytes exchanged.
__m128i swapBytes(__m128i words) { return _mm_or_si128(_mm_slli_epi16(words, 8), _mm_srli_epi16(words, 8)); }

// The sums of four pairs of big-endian samples, in 32-bit lanes: each sample's first (high) byte
// times 256 plus its second byte, pair by pair, in two multiply-adds. Exact: at most 131070.
__m128i pairTotals(__m128i transferred) {
    const __m128i high = _mm_and_si128(transferred, _mm_set1_epi16(0x00FF));
    const __m128i low = _mm_srli_epi16(transferred, 8);
    return _mm_add_epi32(_mm_madd_epi16(high, _mm_set1_epi16(256)), _mm_madd_epi16(low, _mm_set1_epi16(1)));
}

// The same sums less 32768 with half the multiply-adds and no shift, from unaligned loads around
// the four pairs (pairs[-1] to pairs[16] are read). Loaded one byte in, a pair's lane holds the
// first sample's low byte, the second sample, then the next pair's first byte: with that byte
// cleared and the top bit of the second sample's high byte flipped (the signed word then reads
// it as its value - 128), one multiply-add gives low + 256 x high + low - 32768 exactly; the load
// one byte before holds the first sample's high byte in each lane's second byte.
__m128i biasedPairTotals(const uint8_t* pairs) {
    const __m128i inner =
        _mm_xor_si128(_mm_and_si128(Lanes::load(pairs + 1), _mm_set1_epi32(0x00FFFFFF)), _mm_set1_epi32(0x8000));
    return _mm_add_epi32(_mm_madd_epi16(inner, _mm_set1_epi16(1)),
                         _mm_and_si128(Lanes::load(pairs - 1), _mm_set1_epi32(0xFF00)));
}

// Eight 32-bit values of 0..131070 as 16-bit results, each capped at 65535: biased by -32768 into
// the signed range, the signed saturating pack caps them, and the bias comes back off as a flip of
// the top bit.
__m128i cappedWords(__m128i a, __m128i b) {
    const __m128i bias = _mm_set1_epi32(32768);
    return _mm_xor_si128(_mm_packs_epi32(_mm_sub_epi32(a, bias), _mm_sub_epi32(b, bias)), _mm_set1_epi16(-32768));
}

uint32_t byteAt(const uint8_t* source, uint32_t offset) { return source[offset]; }
uint32_t wordAt(const uint8_t* source, uint32_t offset) {
    uint16_t word;
    std::memcpy(&word, source + offset, 2);
    return word;
}

// Four target bytes, or two two-byte pixels, gathered into one 32-bit word.
uint32_t fourBytes(const uint8_t* source, const uint32_t* at) {
    return byteAt(source, at[0]) | byteAt(source, at[1]) << 8 | byteAt(source, at[2]) << 16 |
           byteAt(source, at[3]) << 24;
}
uint32_t twoWords(const uint8_t* source, const uint32_t* at) {
    return wordAt(source, at[0]) | wordAt(source, at[1]) << 16;
}

// Eight target bytes in one store. A 64-bit build gathers them into one register; a 32-bit build
// has no 64-bit registers (a 64-bit word there takes a pair of them, and its shifts cost extra),
// so it gathers two 32-bit words.
#if defined(__x86_64__)
void storeEight(uint8_t* target, uint32_t low, uint32_t high) {
    const uint64_t word = uint64_t{low} | uint64_t{high} << 32;
    std::memcpy(target, &word, 8);
}
#else
void storeEight(uint8_t* target, uint32_t low, uint32_t high) {
    std::memcpy(target, &low, 4);
    std::memcpy(target + 4, &high, 4);
}
#endif

// Four bytes from anywhere into the low lane.
__m128i fourBytesAt(const uint8_t* at) {
    int32_t word;
    std::memcpy(&word, at, 4);
    return _mm_cvtsi32_si128(word);
}
// value with the bytes where mask is set taken from pulled.
__m128i blend(__m128i value, __m128i pulled, __m128i mask) {
    return _mm_xor_si128(value, _mm_and_si128(_mm_xor_si128(value, pulled), mask));
}

// The periodic blocks from their quarters, the masks of a period of Blocks blocks in registers.
// Unrolled, each block's quarter pointers live in registers too rather than in the plan.
template <size_t Blocks, bool PullTwo, bool PullOne>
void scalePeriodic(const uint8_t* source, uint8_t* target, const NearestPeriod& period) {
    __m128i two[Blocks], one[Blocks];
    const uint8_t* quarters[Blocks][4];
    for (size_t p = 0; p < Blocks; ++p) {
        two[p] = _mm_load_si128(reinterpret_cast<const __m128i*>(period.pullTwoMask[p]));
        one[p] = _mm_load_si128(reinterpret_cast<const __m128i*>(period.pullOneMask[p]));
        for (size_t q = 0; q < 4; ++q) quarters[p][q] = source + period.quarter[p][q];
    }
    const size_t step = period.sourceStep, run = period.run;
    for (size_t b = 0, from = 0; b < run; b += Blocks, from += step)
#pragma GCC unroll 4
        for (size_t p = 0; p < Blocks; ++p) {
            const uint8_t* const* at = quarters[p];
            __m128i bytes =
                _mm_unpacklo_epi64(_mm_unpacklo_epi32(fourBytesAt(at[0] + from), fourBytesAt(at[1] + from)),
                                   _mm_unpacklo_epi32(fourBytesAt(at[2] + from), fourBytesAt(at[3] + from)));
            if (PullTwo) bytes = blend(bytes, _mm_slli_si128(bytes, 2), two[p]);
            if (PullOne) bytes = blend(bytes, _mm_slli_si128(bytes, 1), one[p]);
            Lanes::store(target + 16 * (b + p), bytes);
        }
}

template <size_t Blocks>
void scalePeriodicSteps(const uint8_t* source, uint8_t* target, const NearestPeriod& period) {
    if (period.pullTwo && period.pullOne) return scalePeriodic<Blocks, true, true>(source, target, period);
    if (period.pullTwo) return scalePeriodic<Blocks, true, false>(source, target, period);
    if (period.pullOne) return scalePeriodic<Blocks, false, true>(source, target, period);
    scalePeriodic<Blocks, false, false>(source, target, period);
}

// Target columns from x on, gathered through 32-bit offsets into 8-byte stores.
void gatherColumns(const uint8_t* source, uint8_t* target, const uint32_t* offsets, size_t count, size_t pixelBytes,
                   size_t x) {
    if (pixelBytes == 1) {
        for (; x + 8 <= count; x += 8)
            storeEight(target + x, fourBytes(source, offsets + x), fourBytes(source, offsets + x + 4));
        for (; x < count; ++x) target[x] = source[offsets[x]];
    } else {
        for (; x + 4 <= count; x += 4)
            storeEight(target + 2 * x, twoWords(source, offsets + x), twoWords(source, offsets + x + 2));
        for (; x < count; ++x) std::memcpy(target + 2 * x, source + offsets[x], 2);
    }
}

// Every other pixel (2 : 1): the even bytes or words of two loads packed into one store.
void halveRow(const uint8_t* source, uint8_t* target, size_t count, size_t pixelBytes) {
    size_t x = 0;
    if (pixelBytes == 1) {
        const __m128i low = _mm_set1_epi16(0x00FF);
        for (; x + 16 <= count; x += 16)
            Lanes::store(target + x, _mm_packus_epi16(_mm_and_si128(Lanes::load(source + 2 * x), low),
                                                      _mm_and_si128(Lanes::load(source + 2 * x + 16), low)));
        for (; x < count; ++x) target[x] = source[2 * x];
    } else {
        // Each low word sign-extended to its 32-bit lane, which the signed pack keeps as it is.
        const auto lowWords = [](__m128i v) { return _mm_srai_epi32(_mm_slli_epi32(v, 16), 16); };
        for (; x + 8 <= count; x += 8)
            Lanes::store(target + 2 * x, _mm_packs_epi32(lowWords(Lanes::load(source + 4 * x)),
                                                         lowWords(Lanes::load(source + 4 * x + 16))));
        for (; x < count; ++x) std::memcpy(target + 2 * x, source + 4 * x, 2);
    }
}

// Kept out of line: inlined, the periodic loops cost the gathers after them their registers.
[[gnu::noinline]] void scalePeriodicRun(const uint8_t* source, uint8_t* target, const NearestPeriod& period) {
    withPeriodBlocks(period.blocks,
                     [&](auto blocks) { scalePeriodicSteps<decltype(blocks)::value>(source, target, period); });
}

}  // namespace

void swapSamples(uint8_t* out, const uint8_t* source, size_t count) {
    size_t i = 0;
    for (; i + 8 <= count; i += 8) Lanes::store(out + 2 * i, swapBytes(Lanes::load(source + 2 * i)));
    scalar_kernels::swapSamples(out + 2 * i, source + 2 * i, count - i);
}

void sumPairs(uint8_t* out, const uint8_t* source, size_t count) {
    size_t i = 0;
    if (count >= 8) {  // the first block has no byte before it
        Lanes::store(out, cappedWords(pairTotals(Lanes::load(source)), pairTotals(Lanes::load(source + 16))));
        i = 8;
    }
    // Blocks with a byte before and after them. In place (or with out before source) the byte
    // before is still unwritten: results end at out + 2i, inputs begin at source + 4i - 1.
    const __m128i topBit = _mm_set1_epi16(-32768);
    for (; i + 8 < count; i += 8)
        Lanes::store(out + 2 * i, _mm_xor_si128(_mm_packs_epi32(biasedPairTotals(source + 4 * i),
                                                                biasedPairTotals(source + 4 * i + 16)),
                                                topBit));
    for (; i + 8 <= count; i += 8)
        Lanes::store(out + 2 * i, cappedWords(pairTotals(Lanes::load(source + 4 * i)),
                                              pairTotals(Lanes::load(source + 4 * i + 16))));
    scalar_kernels::sumPairs(out + 2 * i, source + 4 * i, count - i);
}

void averagePairs(uint8_t* out, const uint8_t* source, size_t count) {
    size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        // Halved sums are at most 65535: the pack through the bias keeps them exactly.
        const __m128i a = _mm_srli_epi32(pairTotals(Lanes::load(source + 4 * i)), 1);
        const __m128i b = _mm_srli_epi32(pairTotals(Lanes::load(source + 4 * i + 16)), 1);
        Lanes::store(out + 2 * i, cappedWords(a, b));
    }
    scalar_kernels::averagePairs(out + 2 * i, source + 4 * i, count - i);
}

void firstBytes(uint8_t* out, const uint8_t* samples, size_t count) { Kernels::firstBytes(out, samples, count); }
void binRow8(uint8_t* out, const uint8_t* upper, const uint8_t* lower, size_t count) {
    Kernels::binRow8(out, upper, lower, count);
}
void binRow16(uint8_t* out, const uint8_t* upper, const uint8_t* lower, size_t count) {
    Kernels::binRow16(out, upper, lower, count);
}
void correctRow(uint8_t* out, const uint8_t* bytes, size_t count, int32_t offset, uint8_t threshold) {
    Kernels::correctRow(out, bytes, count, offset, threshold);
}
void stretch16To8(const uint8_t* source, uint8_t* target, size_t count, uint16_t low, int32_t step) {
    Kernels::stretch16To8(source, target, count, low, step);
}

void scaleRow(const uint8_t* source, uint8_t* target, const NearestRowPlan& plan) {
    // Without byte shuffles: 2 : 1 by packing, the periodic blocks where the plan has them, then
    // 32-bit offsets (half the plan's bytes to read on a 64-bit build) and target bytes gathered
    // into 8-byte stores for one- and two-byte pixels.
    const uint32_t* const offsets = plan.offsets;
    const size_t count = plan.columnCount;
    if (!offsets || (plan.pixelBytes != 1 && plan.pixelBytes != 2)) return scalar_kernels::scaleRow(source, target, plan);
    if (plan.halves) return halveRow(source, target, count, plan.pixelBytes);
    const NearestPeriod* period = plan.period;
    if (!period || !period->quarters) return gatherColumns(source, target, offsets, count, plan.pixelBytes, 0);
    scalePeriodicRun(source, target, *period);
    gatherColumns(source, target, offsets, count, plan.pixelBytes, 16 * period->run / plan.pixelBytes);
}

}  // namespace kelvarin::sse2_kernels
