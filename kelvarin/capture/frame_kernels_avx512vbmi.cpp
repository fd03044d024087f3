// The tone curve with AVX-512 VBMI byte permutes: the 256-entry curve sits in four registers; one
// two-register permute looks up the low 128 entries, one the high 128, and the top bit of each byte
// picks between them. 64 bytes a step; the last partial step of each row through masked loads and
// stores. The same lookups feed 2 x 2 binning of 8-bit rows and the row-noise correction: a curve
// beside either takes no pass of its own. Compiled with -mavx512f -mavx512bw -mavx512vbmi; each
// entry ends with vzeroupper, as SSE code follows it.
#include <immintrin.h>

#include "kernel_variants.h"

namespace kelvarin::avx512vbmi_kernels {
namespace {

__m512i mapped(__m512i bytes, __m512i q0, __m512i q1, __m512i q2, __m512i q3) {
    const __m512i low = _mm512_permutex2var_epi8(q0, bytes, q1);   // entries 0..127 by bits 0..6
    const __m512i high = _mm512_permutex2var_epi8(q2, bytes, q3);  // entries 128..255
    return _mm512_mask_blend_epi8(_mm512_movepi8_mask(bytes), low, high);
}

__m512i loadMasked(__mmask64 mask, const uint8_t* at) { return _mm512_maskz_loadu_epi8(mask, at); }

// 64 binned bytes from 128 mapped bytes of each row: byte pairs summed into words (at most 1020),
// then packed with unsigned saturation, which caps them at 255; the pack works within each
// 128-bit lane, so one permute of 64-bit quarters puts the two halves back in order.
__m512i binned(__m512i upper0, __m512i upper1, __m512i lower0, __m512i lower1) {
    const __m512i ones = _mm512_set1_epi8(1);
    const __m512i first = _mm512_add_epi16(_mm512_maddubs_epi16(upper0, ones), _mm512_maddubs_epi16(lower0, ones));
    const __m512i second = _mm512_add_epi16(_mm512_maddubs_epi16(upper1, ones), _mm512_maddubs_epi16(lower1, ones));
    const __m512i order = _mm512_setr_epi64(0, 2, 4, 6, 1, 3, 5, 7);
    const __m512i packed = _mm512_packus_epi16(first, second);
    return _mm512_permutex2var_epi64(packed, order, packed);  // (permutexvar trips GCC 12's uninitialised check)
}

}  // namespace

// The row-noise correction and the curve as one lookup: the curve of every corrected byte value,
// made in four registers (the correction as the other tables make it: saturating subtract or add,
// then 255 above the threshold), then the row through it as toneCurve runs.
void correctCurveRow(uint8_t* out, const uint8_t* bytes, size_t count, int32_t offset, uint8_t threshold,
                     const uint8_t curve[256]) {
    const __m512i q0 = _mm512_loadu_si512(curve), q1 = _mm512_loadu_si512(curve + 64);
    const __m512i q2 = _mm512_loadu_si512(curve + 128), q3 = _mm512_loadu_si512(curve + 192);
    const int32_t limited = offset > 255 ? 255 : offset < -255 ? -255 : offset;
    const __m512i down = _mm512_set1_epi8(static_cast<char>(limited > 0 ? limited : 0));
    const __m512i up = _mm512_set1_epi8(static_cast<char>(limited < 0 ? -limited : 0));
    const __m512i limit = _mm512_set1_epi8(static_cast<char>(threshold));
    const __m512i all = _mm512_set1_epi8(-1);
    static constexpr uint8_t firstQuarter[64] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15,
                                                 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31,
                                                 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47,
                                                 48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62, 63};
    const __m512i values = _mm512_loadu_si512(firstQuarter);
    const auto composed = [&](int quarter) {
        __m512i v = _mm512_add_epi8(values, _mm512_set1_epi8(static_cast<char>(64 * quarter)));
        v = _mm512_adds_epu8(_mm512_subs_epu8(v, down), up);
        v = _mm512_mask_mov_epi8(v, _mm512_cmpgt_epu8_mask(v, limit), all);
        return mapped(v, q0, q1, q2, q3);
    };
    const __m512i c0 = composed(0), c1 = composed(1), c2 = composed(2), c3 = composed(3);
    size_t i = 0;
    for (; i + 64 <= count; i += 64)
        _mm512_storeu_si512(out + i, mapped(_mm512_loadu_si512(bytes + i), c0, c1, c2, c3));
    if (i < count) {
        const __mmask64 rest = (__mmask64{1} << (count - i)) - 1;
        _mm512_mask_storeu_epi8(out + i, rest, mapped(_mm512_maskz_loadu_epi8(rest, bytes + i), c0, c1, c2, c3));
    }
    _mm256_zeroupper();
}

// Each step reads its 128 bytes of both rows before it stores its 64 results, so out may be upper
// (the results land before the bytes still to be read); the last partial step through masks.
void curveBinRow8(uint8_t* out, const uint8_t* upper, const uint8_t* lower, size_t count, const uint8_t curve[256]) {
    const __m512i q0 = _mm512_loadu_si512(curve), q1 = _mm512_loadu_si512(curve + 64);
    const __m512i q2 = _mm512_loadu_si512(curve + 128), q3 = _mm512_loadu_si512(curve + 192);
    const auto map = [&](__m512i bytes) { return mapped(bytes, q0, q1, q2, q3); };
    size_t i = 0;
    for (; i + 64 <= count; i += 64) {
        const uint8_t* u = upper + 2 * i;
        const uint8_t* l = lower + 2 * i;
        _mm512_storeu_si512(out + i, binned(map(_mm512_loadu_si512(u)), map(_mm512_loadu_si512(u + 64)),
                                            map(_mm512_loadu_si512(l)), map(_mm512_loadu_si512(l + 64))));
    }
    if (i < count) {
        const size_t rest = count - i;  // 1..63 results from 2..126 bytes of each row
        const __mmask64 first = rest >= 32 ? ~__mmask64{0} : (__mmask64{1} << (2 * rest)) - 1;
        const __mmask64 second = rest > 32 ? (__mmask64{1} << (2 * rest - 64)) - 1 : 0;
        const uint8_t* u = upper + 2 * i;
        const uint8_t* l = lower + 2 * i;
        const __m512i result = binned(map(loadMasked(first, u)), map(loadMasked(second, u + 64)),
                                      map(loadMasked(first, l)), map(loadMasked(second, l + 64)));
        _mm512_mask_storeu_epi8(out + i, (__mmask64{1} << rest) - 1, result);
    }
    _mm256_zeroupper();
}

void toneCurve(const uint8_t* source, size_t sourceStride, uint8_t* target, size_t targetStride, size_t width,
               size_t height, const uint8_t curve[256]) {
    const __m512i q0 = _mm512_loadu_si512(curve), q1 = _mm512_loadu_si512(curve + 64);
    const __m512i q2 = _mm512_loadu_si512(curve + 128), q3 = _mm512_loadu_si512(curve + 192);
    for (size_t row = 0; row < height; ++row) {
        const uint8_t* bytes = source + row * sourceStride;
        uint8_t* out = target + row * targetStride;
        size_t i = 0;
        for (; i + 64 <= width; i += 64)
            _mm512_storeu_si512(out + i, mapped(_mm512_loadu_si512(bytes + i), q0, q1, q2, q3));
        if (i < width) {
            const __mmask64 rest = (__mmask64{1} << (width - i)) - 1;
            const __m512i tail = _mm512_maskz_loadu_epi8(rest, bytes + i);
            _mm512_mask_storeu_epi8(out + i, rest, mapped(tail, q0, q1, q2, q3));
        }
    }
    _mm256_zeroupper();
}

}  // namespace kelvarin::avx512vbmi_kernels
