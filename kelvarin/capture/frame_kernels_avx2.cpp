// AVX2 kernels: the SSE2 and SSSE3 loops at twice the width. Shuffles, packs and unpacks work
// within each 128-bit half, so results that cross halves are put back in order with one 64-bit
// permute. Compiled with -mavx2; every entry ends with vzeroupper, as SSE code follows it.
#include <immintrin.h>

#include "kernel_variants.h"
#include "vector_kernels.h"

namespace kelvarin::avx2_kernels {
namespace {

// Unaligned forms, since callers pass row starts and offsets such as transfer + 2 * skip that need
// not fall on a 32-byte boundary. Each call touches a full 32 bytes, so the loops must check the
// remaining length first.
__m256i load(const uint8_t* at) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at)); }
void store(uint8_t* at, __m256i value) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(at), value); }

// The 64-bit quarters 0, 2, 1, 3: in order again after a pack or unpack of two vectors.
__m256i inOrder(__m256i value) { return _mm256_permute4x64_epi64(value, 0xD8); }

// The operations VectorKernels is instantiated with, so that its loops run on 32-byte vectors. It
// holds no state, and apart from the two packs each operation leaves every lane in its place.
struct Lanes {
    using Vec = __m256i;
    static constexpr size_t bytes = 32;
    static Vec load(const uint8_t* at) { return avx2_kernels::load(at); }
    static void store(uint8_t* at, Vec v) { avx2_kernels::store(at, v); }
    static Vec set8(int value) { return _mm256_set1_epi8(static_cast<char>(value)); }
    static Vec set16(int value) { return _mm256_set1_epi16(static_cast<short>(value)); }
    static Vec zero() { return _mm256_setzero_si256(); }
    static Vec andBits(Vec a, Vec b) { return _mm256_and_si256(a, b); }
    static Vec orBits(Vec a, Vec b) { return _mm256_or_si256(a, b); }
    // The first operand is the inverted one: ~a & b, so swapping the arguments changes the result.
    static Vec andNot(Vec a, Vec b) { return _mm256_andnot_si256(a, b); }
    static Vec xorBits(Vec a, Vec b) { return _mm256_xor_si256(a, b); }
    static Vec add16(Vec a, Vec b) { return _mm256_add_epi16(a, b); }
    static Vec sub16(Vec a, Vec b) { return _mm256_sub_epi16(a, b); }
    static Vec addsU16(Vec a, Vec b) { return _mm256_adds_epu16(a, b); }
    static Vec subsU16(Vec a, Vec b) { return _mm256_subs_epu16(a, b); }
    // Rounds halves up, (a + b + 1) / 2, without losing the carry; a truncated mean needs a
    // correction afterwards.
    static Vec avgU16(Vec a, Vec b) { return _mm256_avg_epu16(a, b); }
    static Vec mulhiU16(Vec a, Vec b) { return _mm256_mulhi_epu16(a, b); }
    // For a count known only at run time: one count for all lanes, taken from an XMM register. A
    // count above 15 gives 0.
    static Vec shiftRight16(Vec v, int count) { return _mm256_srl_epi16(v, _mm_cvtsi32_si128(count)); }
    template <int n>
    static Vec shiftLeft16(Vec v) {
        return _mm256_slli_epi16(v, n);
    }
    template <int n>
    static Vec shiftRight16(Vec v) {
        return _mm256_srli_epi16(v, n);
    }
    template <int n>
    static Vec shiftLeft32(Vec v) {
        return _mm256_slli_epi32(v, n);
    }
    template <int n>
    static Vec shiftRight32(Vec v) {
        return _mm256_srli_epi32(v, n);
    }
    template <int n>
    static Vec shiftRightArith32(Vec v) {
        return _mm256_srai_epi32(v, n);
    }
    static Vec addsU8(Vec a, Vec b) { return _mm256_adds_epu8(a, b); }
    static Vec subsU8(Vec a, Vec b) { return _mm256_subs_epu8(a, b); }
    static Vec minU8(Vec a, Vec b) { return _mm256_min_epu8(a, b); }
    static Vec equal8(Vec a, Vec b) { return _mm256_cmpeq_epi8(a, b); }
    // Packs work within each 128-bit half: the quarters are put back in order.
    static Vec packSigned32(Vec a, Vec b) { return inOrder(_mm256_packs_epi32(a, b)); }
    // The inputs are read as signed 16-bit values and clamped to 0..255, so a lane of 0x8000 or
    // more becomes 0, not 255.
    static Vec packUnsigned16(Vec a, Vec b) { return inOrder(_mm256_packus_epi16(a, b)); }
    static void finish() { _mm256_zeroupper(); }
};
using Kernels = VectorKernels<Lanes>;

// Swaps the bytes of each big-endian sample and, within each 128-bit half, gathers samples 0, 2,
// 4, 6 in the low 8 bytes and 1, 3, 5, 7 in the high 8. Unpacking two such vectors by 64 bits then
// separates the first samples of the pairs from the second ones.
__m256i splitOrder() {
    return _mm256_setr_epi8(1, 0, 5, 4, 9, 8, 13, 12, 3, 2, 7, 6, 11, 10, 15, 14,  //
                            1, 0, 5, 4, 9, 8, 13, 12, 3, 2, 7, 6, 11, 10, 15, 14);
}

}  // namespace

void swapSamples(uint8_t* out, const uint8_t* source, size_t count) {
    const __m256i order = _mm256_setr_epi8(1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14,  //
                                           1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14);
    size_t i = 0;
    // Both loads come before the stores, and with out at or before source a step writes only over
    // bytes already read, which is what in-place use relies on.
    for (; i + 32 <= count; i += 32) {
        const __m256i a = _mm256_shuffle_epi8(load(source + 2 * i), order);
        const __m256i b = _mm256_shuffle_epi8(load(source + 2 * i + 32), order);
        store(out + 2 * i, a);
        store(out + 2 * i + 32, b);
    }
    _mm256_zeroupper();
    // The fewer than 32 samples left over: a count of 70 leaves 6 here.
    scalar_kernels::swapSamples(out + 2 * i, source + 2 * i, count - i);
}

void sumPairs(uint8_t* out, const uint8_t* source, size_t count) {
    const __m256i order = splitOrder();
    size_t i = 0;
    for (; i + 16 <= count; i += 16) {
        const __m256i a = _mm256_shuffle_epi8(load(source + 4 * i), order);
        const __m256i b = _mm256_shuffle_epi8(load(source + 4 * i + 32), order);
        // The low unpack holds the even samples of pairs 0..3, 8..11, 4..7, 12..15, the high one
        // the odd samples in the same order, so the sums need inOrder. The add saturates: 40000 +
        // 30000 gives 65535.
        store(out + 2 * i, inOrder(_mm256_adds_epu16(_mm256_unpacklo_epi64(a, b), _mm256_unpackhi_epi64(a, b))));
    }
    _mm256_zeroupper();
    scalar_kernels::sumPairs(out + 2 * i, source + 4 * i, count - i);
}

void averagePairs(uint8_t* out, const uint8_t* source, size_t count) {
    const __m256i order = splitOrder();
    const __m256i one = _mm256_set1_epi16(1);
    size_t i = 0;
    for (; i + 16 <= count; i += 16) {
        const __m256i a = _mm256_shuffle_epi8(load(source + 4 * i), order);
        const __m256i b = _mm256_shuffle_epi8(load(source + 4 * i + 32), order);
        const __m256i even = _mm256_unpacklo_epi64(a, b), odd = _mm256_unpackhi_epi64(a, b);
        // The average rounds up, so 1 is taken off where the lowest bits differ, that is where the
        // sum is odd: 3 and 4 average to 4, less 1 gives 3; 2 and 4 give 3 with nothing taken off.
        const __m256i mean =
            _mm256_sub_epi16(_mm256_avg_epu16(even, odd), _mm256_and_si256(_mm256_xor_si256(even, odd), one));
        store(out + 2 * i, inOrder(mean));
    }
    _mm256_zeroupper();
    scalar_kernels::averagePairs(out + 2 * i, source + 4 * i, count - i);
}

void firstBytes(uint8_t* out, const uint8_t* samples, size_t count) { Kernels::firstBytes(out, samples, count); }
void binRow8(uint8_t* out, const uint8_t* upper, const uint8_t* lower, size_t count) {
    Kernels::binRow8(out, upper, lower, count);
}
void binRow16(uint8_t* out, const uint8_t* upper, const uint8_t* lower, size_t count) {
    Kernels::binRow16(out, upper, lower, count);
}
// correctRowNoise passes the reference mean less 10 as offset, so it runs from -10 to 245 and can
// be negative.
void correctRow(uint8_t* out, const uint8_t* bytes, size_t count, int32_t offset, uint8_t threshold) {
    Kernels::correctRow(out, bytes, count, offset, threshold);
}
// The caller has already turned a zero step into 1. The step is negative where high lies at least
// 256 below low.
void stretch16To8(const uint8_t* source, uint8_t* target, size_t count, uint16_t low, int32_t step) {
    Kernels::stretch16To8(source, target, count, low, step);
}

void toneCurve(const uint8_t* source, size_t sourceStride, uint8_t* target, size_t targetStride, size_t width,
               size_t height, const uint8_t curve[256]) {
    // Sixteen byte shuffles, one per 16-entry sixteenth of the curve. Lookup k sees the byte less
    // 16 k plus 0x70 (saturating): below 0x80 only for bytes of that sixteenth, and a shuffle index
    // with its top bit set gives 0, so OR-ing the sixteen lookups leaves each byte's entry.
    __m256i sixteenths[16];
    // Each sixteenth is repeated in both 128-bit halves, because the shuffle looks up only within
    // its own half.
    for (int k = 0; k < 16; ++k)
        sixteenths[k] = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(curve + 16 * k)));
    const __m256i step = _mm256_set1_epi8(16), bias = _mm256_set1_epi8(0x70);
    for (size_t row = 0; row < height; ++row) {
        const uint8_t* bytes = source + row * sourceStride;
        uint8_t* out = target + row * targetStride;
        size_t i = 0;
        for (; i + 64 <= width; i += 64) {
            __m256i a = load(bytes + i), b = load(bytes + i + 32);
            __m256i mappedA = _mm256_setzero_si256(), mappedB = _mm256_setzero_si256();
            // Byte 0x25 gives indices 0x95 and 0x85 (both 0), then 0x75, which picks entry 5 of
            // sixteenth 2. Next the subtraction wraps to 0xF5 and the add must saturate to 0xFF:
            // wrapping to 0x65 would select a second entry and spoil the OR.
            for (int k = 0; k < 16; ++k) {
                mappedA = _mm256_or_si256(mappedA, _mm256_shuffle_epi8(sixteenths[k], _mm256_adds_epu8(a, bias)));
                mappedB = _mm256_or_si256(mappedB, _mm256_shuffle_epi8(sixteenths[k], _mm256_adds_epu8(b, bias)));
                a = _mm256_sub_epi8(a, step);
                b = _mm256_sub_epi8(b, step);
            }
            store(out + i, mappedA);
            store(out + i + 32, mappedB);
        }
        // The last bytes of each row, up to 63, go one by one, so nothing past width is read or
        // written and row padding stays untouched.
        for (; i < width; ++i) out[i] = curve[bytes[i]];
    }
    _mm256_zeroupper();
}

}  // namespace kelvarin::avx2_kernels
