// SSE2 kernels, the baseline of both builds (x86-64, and the 32-bit Windows build with -msse2).
// Each loop handles whole vectors and leaves the rest of the row to the plain loop.
#include <emmintrin.h>

#include "kernel_variants.h"

namespace kelvarin::sse2_kernels {
namespace {

__m128i load(const uint8_t* at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)); }
void store(uint8_t* at, __m128i value) { _mm_storeu_si128(reinterpret_cast<__m128i*>(at), value); }

__m128i swapBytes(__m128i words) { return _mm_or_si128(_mm_slli_epi16(words, 8), _mm_srli_epi16(words, 8)); }

// The even 16-bit lanes of a and then of b: sign-extended from their 32-bit lanes, so that the
// signed saturating pack keeps every value exactly.
__m128i evenWords(__m128i a, __m128i b) {
    return _mm_packs_epi32(_mm_srai_epi32(_mm_slli_epi32(a, 16), 16), _mm_srai_epi32(_mm_slli_epi32(b, 16), 16));
}

// The capped sum or the rounded-down mean of each pair of swapped samples, in the even lanes.
__m128i pairSums(__m128i swapped) { return _mm_adds_epu16(swapped, _mm_srli_epi32(swapped, 16)); }
__m128i pairMeans(__m128i swapped) {
    const __m128i odd = _mm_srli_epi32(swapped, 16);
    const __m128i roundedUp = _mm_avg_epu16(swapped, odd);
    return _mm_sub_epi16(roundedUp, _mm_and_si128(_mm_xor_si128(swapped, odd), _mm_set1_epi16(1)));
}

}  // namespace

void swapSamples(uint8_t* out, const uint8_t* source, size_t count) {
    size_t i = 0;
    for (; i + 8 <= count; i += 8) store(out + 2 * i, swapBytes(load(source + 2 * i)));
    scalar_kernels::swapSamples(out + 2 * i, source + 2 * i, count - i);
}

void sumPairs(uint8_t* out, const uint8_t* source, size_t count) {
    size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m128i a = pairSums(swapBytes(load(source + 4 * i)));
        const __m128i b = pairSums(swapBytes(load(source + 4 * i + 16)));
        store(out + 2 * i, evenWords(a, b));
    }
    scalar_kernels::sumPairs(out + 2 * i, source + 4 * i, count - i);
}

void averagePairs(uint8_t* out, const uint8_t* source, size_t count) {
    size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m128i a = pairMeans(swapBytes(load(source + 4 * i)));
        const __m128i b = pairMeans(swapBytes(load(source + 4 * i + 16)));
        store(out + 2 * i, evenWords(a, b));
    }
    scalar_kernels::averagePairs(out + 2 * i, source + 4 * i, count - i);
}

void binRow8(uint8_t* out, const uint8_t* upper, const uint8_t* lower, size_t count) {
    const __m128i lowBytes = _mm_set1_epi16(0x00FF);
    // Each byte pair summed in its 16-bit lane.
    const auto pairs = [&](__m128i bytes) {
        return _mm_add_epi16(_mm_and_si128(bytes, lowBytes), _mm_srli_epi16(bytes, 8));
    };
    size_t i = 0;
    for (; i + 16 <= count; i += 16) {
        const __m128i first = _mm_add_epi16(pairs(load(upper + 2 * i)), pairs(load(lower + 2 * i)));
        const __m128i second = _mm_add_epi16(pairs(load(upper + 2 * i + 16)), pairs(load(lower + 2 * i + 16)));
        store(out + i, _mm_packus_epi16(first, second));  // sums of at most 1020 capped at 255
    }
    scalar_kernels::binRow8(out + i, upper + 2 * i, lower + 2 * i, count - i);
}

void binRow16(uint8_t* out, const uint8_t* upper, const uint8_t* lower, size_t count) {
    size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m128i first = pairSums(_mm_adds_epu16(load(upper + 4 * i), load(lower + 4 * i)));
        const __m128i second = pairSums(_mm_adds_epu16(load(upper + 4 * i + 16), load(lower + 4 * i + 16)));
        store(out + 2 * i, evenWords(first, second));
    }
    scalar_kernels::binRow16(out + 2 * i, upper + 4 * i, lower + 4 * i, count - i);
}

void correctRow(uint8_t* bytes, size_t count, int32_t offset, uint8_t threshold) {
    // b - offset in byte lanes: a saturating subtract floors it at 0; a saturating add (negative
    // offset) caps it at 255, which is above every threshold and so 255 anyway.
    const int32_t limited = offset > 255 ? 255 : offset < -255 ? -255 : offset;
    const __m128i down = _mm_set1_epi8(static_cast<char>(limited > 0 ? limited : 0));
    const __m128i up = _mm_set1_epi8(static_cast<char>(limited < 0 ? -limited : 0));
    const __m128i limit = _mm_set1_epi8(static_cast<char>(threshold));
    const auto corrected = [&](__m128i v) {
        v = _mm_adds_epu8(_mm_subs_epu8(v, down), up);
        const __m128i atMost = _mm_cmpeq_epi8(_mm_min_epu8(v, limit), v);
        return _mm_or_si128(v, _mm_andnot_si128(atMost, _mm_set1_epi8(-1)));
    };
    if (count < 16) {
        return scalar_kernels::correctRow(bytes, count, offset, threshold);
    }
    // The last vector ends at the row's end; it is read before anything is written and stored
    // last, so the bytes it shares with the vector before are corrected once, from their input.
    const __m128i last = corrected(load(bytes + count - 16));
    for (size_t i = 0; i + 16 <= count; i += 16) store(bytes + i, corrected(load(bytes + i)));
    store(bytes + count - 16, last);
}

void rewritePairs(uint8_t* bytes, size_t pairCount) {
    size_t i = 0;
    for (; i + 8 <= pairCount; i += 8) {
        const __m128i high = _mm_srli_epi16(load(bytes + 2 * i), 8);
        store(bytes + 2 * i, _mm_or_si128(high, _mm_slli_epi16(high, 12)));
    }
    scalar_kernels::rewritePairs(bytes + 2 * i, pairCount - i);
}

void stretch16To8(const uint8_t* source, uint8_t* target, size_t count, uint16_t low, int32_t step) {
    // (v - low) / |step| by a multiply, exact for every 16-bit sample.
    const scalar_kernels::DivisionByMultiply division =
        scalar_kernels::divisionByMultiply(static_cast<uint32_t>(step < 0 ? -step : step));
    const __m128i shift1 = _mm_cvtsi32_si128(division.shift1);
    const __m128i shift2 = _mm_cvtsi32_si128(division.shift2);
    const __m128i multiplier = _mm_set1_epi16(static_cast<short>(division.magic));
    const __m128i floor = _mm_set1_epi16(static_cast<short>(low));
    const __m128i byteMask = _mm_set1_epi16(0x00FF);
    const auto level = [&](__m128i samples) {
        const __m128i n = _mm_subs_epu16(samples, floor);  // 0 where v <= low
        const __m128i t = _mm_mulhi_epu16(n, multiplier);
        const __m128i q = _mm_srl_epi16(_mm_add_epi16(t, _mm_srl_epi16(_mm_sub_epi16(n, t), shift1)), shift2);
        if (step > 0) return _mm_sub_epi16(q, _mm_subs_epu16(q, byteMask));     // min(q, 255)
        return _mm_and_si128(_mm_sub_epi16(_mm_setzero_si128(), q), byteMask);  // low 8 bits of -q
    };
    size_t n = 0;
    for (; n + 16 <= count; n += 16)
        store(target + n, _mm_packus_epi16(level(load(source + 2 * n)), level(load(source + 2 * n + 16))));
    scalar_kernels::stretch16To8(source + 2 * n, target + n, count - n, low, step);
}

}  // namespace kelvarin::sse2_kernels
