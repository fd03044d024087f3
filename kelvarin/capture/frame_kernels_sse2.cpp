// SSE2 kernels, the baseline of both builds (x86-64, and the 32-bit Windows build with -msse2).
// Each loop handles whole vectors and leaves the rest of the row to the plain loop.
#include <emmintrin.h>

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

// The rounded-down mean of each pair of swapped samples, in the even lanes: avg rounds up, the
// carry of an odd sum comes back off.
__m128i pairMeans(__m128i swapped) {
    const __m128i odd = _mm_srli_epi32(swapped, 16);
    return _mm_sub_epi16(_mm_avg_epu16(swapped, odd), _mm_and_si128(_mm_xor_si128(swapped, odd), _mm_set1_epi16(1)));
}

}  // namespace

void swapSamples(uint8_t* out, const uint8_t* source, size_t count) {
    size_t i = 0;
    for (; i + 8 <= count; i += 8) Lanes::store(out + 2 * i, swapBytes(Lanes::load(source + 2 * i)));
    scalar_kernels::swapSamples(out + 2 * i, source + 2 * i, count - i);
}

void sumPairs(uint8_t* out, const uint8_t* source, size_t count) {
    size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m128i a = Kernels::pairSums(swapBytes(Lanes::load(source + 4 * i)));
        const __m128i b = Kernels::pairSums(swapBytes(Lanes::load(source + 4 * i + 16)));
        Lanes::store(out + 2 * i, Kernels::evenWords(a, b));
    }
    scalar_kernels::sumPairs(out + 2 * i, source + 4 * i, count - i);
}

void averagePairs(uint8_t* out, const uint8_t* source, size_t count) {
    size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m128i a = pairMeans(swapBytes(Lanes::load(source + 4 * i)));
        const __m128i b = pairMeans(swapBytes(Lanes::load(source + 4 * i + 16)));
        Lanes::store(out + 2 * i, Kernels::evenWords(a, b));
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
void correctRow(uint8_t* bytes, size_t count, int32_t offset, uint8_t threshold) {
    Kernels::correctRow(bytes, count, offset, threshold);
}
void stretch16To8(const uint8_t* source, uint8_t* target, size_t count, uint16_t low, int32_t step) {
    Kernels::stretch16To8(source, target, count, low, step);
}

}  // namespace kelvarin::sse2_kernels
