// AVX2 kernels: the SSE2 and SSSE3 loops at twice the width. Shuffles, packs and unpacks work
// within each 128-bit half, so results that cross halves are put back in order with one 64-bit
// permute. Compiled with -mavx2; every entry ends with vzeroupper, as SSE code follows it.
#include <immintrin.h>

#include "kernel_variants.h"

namespace kelvarin::avx2_kernels {
namespace {

__m256i load(const uint8_t* at) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at)); }
void store(uint8_t* at, __m256i value) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(at), value); }

// The 64-bit quarters 0, 2, 1, 3: in order again after a pack or unpack of two vectors.
__m256i inOrder(__m256i value) { return _mm256_permute4x64_epi64(value, 0xD8); }

__m256i splitOrder() {
    return _mm256_setr_epi8(1, 0, 5, 4, 9, 8, 13, 12, 3, 2, 7, 6, 11, 10, 15, 14,  //
                            1, 0, 5, 4, 9, 8, 13, 12, 3, 2, 7, 6, 11, 10, 15, 14);
}

// The even 16-bit lanes of a and then of b, exactly (see the SSE2 kernels).
__m256i evenWords(__m256i a, __m256i b) {
    return inOrder(_mm256_packs_epi32(_mm256_srai_epi32(_mm256_slli_epi32(a, 16), 16),
                                      _mm256_srai_epi32(_mm256_slli_epi32(b, 16), 16)));
}
__m256i pairSums(__m256i words) { return _mm256_adds_epu16(words, _mm256_srli_epi32(words, 16)); }

}  // namespace

void swapSamples(uint8_t* out, const uint8_t* source, size_t count) {
    const __m256i order = _mm256_setr_epi8(1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14,  //
                                           1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14);
    size_t i = 0;
    for (; i + 32 <= count; i += 32) {
        const __m256i a = _mm256_shuffle_epi8(load(source + 2 * i), order);
        const __m256i b = _mm256_shuffle_epi8(load(source + 2 * i + 32), order);
        store(out + 2 * i, a);
        store(out + 2 * i + 32, b);
    }
    _mm256_zeroupper();
    scalar_kernels::swapSamples(out + 2 * i, source + 2 * i, count - i);
}

void sumPairs(uint8_t* out, const uint8_t* source, size_t count) {
    const __m256i order = splitOrder();
    size_t i = 0;
    for (; i + 16 <= count; i += 16) {
        const __m256i a = _mm256_shuffle_epi8(load(source + 4 * i), order);
        const __m256i b = _mm256_shuffle_epi8(load(source + 4 * i + 32), order);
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
        const __m256i mean =
            _mm256_sub_epi16(_mm256_avg_epu16(even, odd), _mm256_and_si256(_mm256_xor_si256(even, odd), one));
        store(out + 2 * i, inOrder(mean));
    }
    _mm256_zeroupper();
    scalar_kernels::averagePairs(out + 2 * i, source + 4 * i, count - i);
}

void binRow8(uint8_t* out, const uint8_t* upper, const uint8_t* lower, size_t count) {
    const __m256i lowBytes = _mm256_set1_epi16(0x00FF);
    const auto pairs = [&](__m256i bytes) {
        return _mm256_add_epi16(_mm256_and_si256(bytes, lowBytes), _mm256_srli_epi16(bytes, 8));
    };
    size_t i = 0;
    for (; i + 32 <= count; i += 32) {
        const __m256i first = _mm256_add_epi16(pairs(load(upper + 2 * i)), pairs(load(lower + 2 * i)));
        const __m256i second = _mm256_add_epi16(pairs(load(upper + 2 * i + 32)), pairs(load(lower + 2 * i + 32)));
        store(out + i, inOrder(_mm256_packus_epi16(first, second)));
    }
    _mm256_zeroupper();
    scalar_kernels::binRow8(out + i, upper + 2 * i, lower + 2 * i, count - i);
}

void binRow16(uint8_t* out, const uint8_t* upper, const uint8_t* lower, size_t count) {
    size_t i = 0;
    for (; i + 16 <= count; i += 16) {
        const __m256i first = pairSums(_mm256_adds_epu16(load(upper + 4 * i), load(lower + 4 * i)));
        const __m256i second = pairSums(_mm256_adds_epu16(load(upper + 4 * i + 32), load(lower + 4 * i + 32)));
        store(out + 2 * i, evenWords(first, second));
    }
    _mm256_zeroupper();
    scalar_kernels::binRow16(out + 2 * i, upper + 4 * i, lower + 4 * i, count - i);
}

void correctRow(uint8_t* bytes, size_t count, int32_t offset, uint8_t threshold) {
    const int32_t limited = offset > 255 ? 255 : offset < -255 ? -255 : offset;
    const __m256i down = _mm256_set1_epi8(static_cast<char>(limited > 0 ? limited : 0));
    const __m256i up = _mm256_set1_epi8(static_cast<char>(limited < 0 ? -limited : 0));
    const __m256i limit = _mm256_set1_epi8(static_cast<char>(threshold));
    const auto corrected = [&](__m256i v) {
        v = _mm256_adds_epu8(_mm256_subs_epu8(v, down), up);
        const __m256i atMost = _mm256_cmpeq_epi8(_mm256_min_epu8(v, limit), v);
        return _mm256_or_si256(v, _mm256_andnot_si256(atMost, _mm256_set1_epi8(-1)));
    };
    if (count < 32) {
        _mm256_zeroupper();
        return scalar_kernels::correctRow(bytes, count, offset, threshold);
    }
    // The last vector ends at the row's end; it is read before anything is written and stored
    // last, so the bytes it shares with the vector before are corrected once, from their input.
    const __m256i last = corrected(load(bytes + count - 32));
    for (size_t i = 0; i + 32 <= count; i += 32) store(bytes + i, corrected(load(bytes + i)));
    store(bytes + count - 32, last);
    _mm256_zeroupper();
}

void rewritePairs(uint8_t* bytes, size_t pairCount) {
    size_t i = 0;
    for (; i + 16 <= pairCount; i += 16) {
        const __m256i high = _mm256_srli_epi16(load(bytes + 2 * i), 8);
        store(bytes + 2 * i, _mm256_or_si256(high, _mm256_slli_epi16(high, 12)));
    }
    _mm256_zeroupper();
    scalar_kernels::rewritePairs(bytes + 2 * i, pairCount - i);
}

void stretch16To8(const uint8_t* source, uint8_t* target, size_t count, uint16_t low, int32_t step) {
    // (v - low) / |step| by a multiply, exact for every 16-bit sample.
    const scalar_kernels::DivisionByMultiply division =
        scalar_kernels::divisionByMultiply(static_cast<uint32_t>(step < 0 ? -step : step));
    const __m128i shift1 = _mm_cvtsi32_si128(division.shift1);
    const __m128i shift2 = _mm_cvtsi32_si128(division.shift2);
    const __m256i multiplier = _mm256_set1_epi16(static_cast<short>(division.magic));
    const __m256i floor = _mm256_set1_epi16(static_cast<short>(low));
    const __m256i byteMask = _mm256_set1_epi16(0x00FF);
    const auto level = [&](__m256i samples) {
        const __m256i n = _mm256_subs_epu16(samples, floor);
        const __m256i t = _mm256_mulhi_epu16(n, multiplier);
        const __m256i q =
            _mm256_srl_epi16(_mm256_add_epi16(t, _mm256_srl_epi16(_mm256_sub_epi16(n, t), shift1)), shift2);
        if (step > 0) return _mm256_sub_epi16(q, _mm256_subs_epu16(q, byteMask));
        return _mm256_and_si256(_mm256_sub_epi16(_mm256_setzero_si256(), q), byteMask);
    };
    size_t n = 0;
    for (; n + 32 <= count; n += 32)
        store(target + n, inOrder(_mm256_packus_epi16(level(load(source + 2 * n)), level(load(source + 2 * n + 32)))));
    _mm256_zeroupper();
    scalar_kernels::stretch16To8(source + 2 * n, target + n, count - n, low, step);
}

void toneCurve(uint8_t* bytes, size_t count, const uint8_t curve[256]) {
    // Sixteen byte shuffles, one per 16-entry sixteenth of the curve. Lookup k sees the byte less
    // 16 k plus 0x70 (saturating): below 0x80 only for bytes of that sixteenth, and a shuffle index
    // with its top bit set gives 0, so OR-ing the sixteen lookups leaves each byte's entry.
    __m256i sixteenths[16];
    for (int k = 0; k < 16; ++k)
        sixteenths[k] = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(curve + 16 * k)));
    const __m256i step = _mm256_set1_epi8(16), bias = _mm256_set1_epi8(0x70);
    size_t i = 0;
    for (; i + 64 <= count; i += 64) {
        __m256i a = load(bytes + i), b = load(bytes + i + 32);
        __m256i mappedA = _mm256_setzero_si256(), mappedB = _mm256_setzero_si256();
        for (int k = 0; k < 16; ++k) {
            mappedA = _mm256_or_si256(mappedA, _mm256_shuffle_epi8(sixteenths[k], _mm256_adds_epu8(a, bias)));
            mappedB = _mm256_or_si256(mappedB, _mm256_shuffle_epi8(sixteenths[k], _mm256_adds_epu8(b, bias)));
            a = _mm256_sub_epi8(a, step);
            b = _mm256_sub_epi8(b, step);
        }
        store(bytes + i, mappedA);
        store(bytes + i + 32, mappedB);
    }
    _mm256_zeroupper();
    scalar_kernels::toneCurve(bytes + i, count - i, curve);
}

}  // namespace kelvarin::avx2_kernels
