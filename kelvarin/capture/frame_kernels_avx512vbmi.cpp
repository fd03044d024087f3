// The tone curve with AVX-512 VBMI byte permutes: the 256-entry curve sits in four registers; one
// two-register permute looks up the low 128 entries, one the high 128, and the top bit of each byte
// picks between them. 64 bytes a step; the last partial step of each row through masked loads and stores.
// Compiled with -mavx512f -mavx512bw -mavx512vbmi; ends with vzeroupper, as SSE code follows it.
#include <immintrin.h>

#include "kernel_variants.h"

namespace kelvarin::avx512vbmi_kernels {
namespace {

__m512i mapped(__m512i bytes, __m512i q0, __m512i q1, __m512i q2, __m512i q3) {
    const __m512i low = _mm512_permutex2var_epi8(q0, bytes, q1);   // entries 0..127 by bits 0..6
    const __m512i high = _mm512_permutex2var_epi8(q2, bytes, q3);  // entries 128..255
    return _mm512_mask_blend_epi8(_mm512_movepi8_mask(bytes), low, high);
}

}  // namespace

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
