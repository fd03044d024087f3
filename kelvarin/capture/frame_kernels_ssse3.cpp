// SSSE3 kernels: one byte shuffle swaps the samples and, for the pair kernels, splits even from odd
// samples; the nearest-neighbour row gathers 16 (or 8) target bytes from a 32-byte window in two shuffles.
// Compiled with -mssse3; the tables send work here only on CPUs that have it.
#include <tmmintrin.h>

#include "kernel_variants.h"
#include "vector_kernels.h"

namespace kelvarin::ssse3_kernels {
namespace {

__m128i load(const uint8_t* at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)); }
void store(uint8_t* at, __m128i value) { _mm_storeu_si128(reinterpret_cast<__m128i*>(at), value); }

__m128i swapOrder() { return _mm_setr_epi8(1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14); }
// Four pairs of big-endian samples to the four even samples, then the four odd ones, swapped.
__m128i splitOrder() { return _mm_setr_epi8(1, 0, 5, 4, 9, 8, 13, 12, 3, 2, 7, 6, 11, 10, 15, 14); }

// The periodic blocks with the masks of a period of Blocks blocks in registers: one load and one
// shuffle for every 16 target bytes.
template <size_t Blocks>
void scalePeriodic(const uint8_t* source, uint8_t* target, const NearestPeriod& period) {
    __m128i masks[Blocks];
    const uint8_t* windows[Blocks];
    for (size_t p = 0; p < Blocks; ++p) {
        masks[p] = load(period.mask[p]);
        windows[p] = source + period.window[p];
    }
    const size_t step = period.sourceStep, run = period.run;  // locals: the stores could alias the plan
    for (size_t b = 0, from = 0; b < run; b += Blocks, from += step)
#pragma GCC unroll 4
        for (size_t p = 0; p < Blocks; ++p)
            store(target + 16 * (b + p), _mm_shuffle_epi8(load(windows[p] + from), masks[p]));
}

}  // namespace

void swapSamples(uint8_t* out, const uint8_t* source, size_t count) {
    const __m128i order = swapOrder();
    size_t i = 0;
    for (; i + 16 <= count; i += 16) {
        const __m128i a = _mm_shuffle_epi8(load(source + 2 * i), order);
        const __m128i b = _mm_shuffle_epi8(load(source + 2 * i + 16), order);
        store(out + 2 * i, a);
        store(out + 2 * i + 16, b);
    }
    scalar_kernels::swapSamples(out + 2 * i, source + 2 * i, count - i);
}

void sumPairs(uint8_t* out, const uint8_t* source, size_t count) {
    const __m128i order = splitOrder();
    size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m128i a = _mm_shuffle_epi8(load(source + 4 * i), order);
        const __m128i b = _mm_shuffle_epi8(load(source + 4 * i + 16), order);
        store(out + 2 * i, _mm_adds_epu16(_mm_unpacklo_epi64(a, b), _mm_unpackhi_epi64(a, b)));
    }
    scalar_kernels::sumPairs(out + 2 * i, source + 4 * i, count - i);
}

void averagePairs(uint8_t* out, const uint8_t* source, size_t count) {
    const __m128i order = splitOrder();
    const __m128i one = _mm_set1_epi16(1);
    size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m128i a = _mm_shuffle_epi8(load(source + 4 * i), order);
        const __m128i b = _mm_shuffle_epi8(load(source + 4 * i + 16), order);
        const __m128i even = _mm_unpacklo_epi64(a, b), odd = _mm_unpackhi_epi64(a, b);
        // avg rounds up: take the carry of an odd sum back off.
        const __m128i mean = _mm_sub_epi16(_mm_avg_epu16(even, odd), _mm_and_si128(_mm_xor_si128(even, odd), one));
        store(out + 2 * i, mean);
    }
    scalar_kernels::averagePairs(out + 2 * i, source + 4 * i, count - i);
}

void scaleRow(const uint8_t* source, uint8_t* target, const NearestRowPlan& plan) {
    // 2 : 1 of one- and two-byte pixels packs faster than it shuffles.
    if (plan.blockCount == 0 || (plan.halves && plan.pixelBytes <= 2))
        return sse2_kernels::scaleRow(source, target, plan);
    size_t first = 0;  // the first block the list gives
    if (const NearestPeriod* period = plan.period; period && period->oneWindow) {
        withPeriodBlocks(period->blocks,
                         [&](auto blocks) { scalePeriodic<decltype(blocks)::value>(source, target, *period); });
        first = period->run;
    }
    // Locals: the byte stores could otherwise alias the plan, which would be read again each block.
    const NearestShuffleBlock* const blocks = plan.blocks;
    const size_t blockCount = plan.blockCount;
    const auto gathered = [source](const NearestShuffleBlock& block) {
        const uint8_t* window = source + block.window;
        return _mm_or_si128(_mm_shuffle_epi8(load(window), load(block.lowHalf)),
                            _mm_shuffle_epi8(load(window + 16), load(block.highHalf)));
    };
    if (plan.blockBytes == 16) {
        for (size_t b = first; b < blockCount; ++b) store(target + blocks[b].target, gathered(blocks[b]));
    } else {
        for (size_t b = first; b < blockCount; ++b)
            _mm_storel_epi64(reinterpret_cast<__m128i*>(target + blocks[b].target), gathered(blocks[b]));
    }
}

}  // namespace kelvarin::ssse3_kernels
