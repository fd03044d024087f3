// The kernels whose logic is the same at every vector width, written once over a set of lane
// operations L (L::Vec, 16 or 32 bytes), and what the instruction-set files share besides;
// included by those files only, each compiling it for its own instruction set. Everything here
// has internal linkage, so no copy compiled for a wider set can stand in for another file's.
//
// L provides: bytes (the vector width); load, store; set8, set16, zero; bitwise and, or, andNot
// (~a & b), xor; 16-bit add, sub, addsU16, subsU16, avgU16, mulhiU16, shiftRight16 by a count
// vector, shiftLeft16<n>, shiftRight16<n>; 32-bit shiftLeft32<n>, shiftRight32<n>, shiftRightArith32<n>;
// byte addsU8, subsU8, minU8, equal8; packSigned32 and packUnsigned16 (the results of a then of b,
// in order); finish() before returning (vzeroupper where the registers are wider than SSE's).
#pragma once

#include <cstddef>
#include <cstdint>

#include "kernel_variants.h"

namespace kelvarin {
namespace {

// Calls run(PeriodBlocks<n>{}) for a period of n blocks (1 to NearestPeriod::maxBlocks), so that
// the loops over a period unroll with its masks in registers.
template <size_t n>
struct PeriodBlocks {
    static constexpr size_t value = n;
};
template <typename Run>
void withPeriodBlocks(size_t blocks, Run run) {
    static_assert(NearestPeriod::maxBlocks == 4);
    switch (blocks) {
        case 1:
            return run(PeriodBlocks<1>{});
        case 2:
            return run(PeriodBlocks<2>{});
        case 3:
            return run(PeriodBlocks<3>{});
        default:
            return run(PeriodBlocks<4>{});
    }
}

template <typename L>
struct VectorKernels {
    using Vec = typename L::Vec;
    static constexpr size_t width = L::bytes;

    // The even 16-bit lanes of a and then of b: sign-extended from their 32-bit lanes, so that the
    // signed saturating pack keeps every value exactly.
    static Vec evenWords(Vec a, Vec b) {
        return L::packSigned32(L::template shiftRightArith32<16>(L::template shiftLeft32<16>(a)),
                               L::template shiftRightArith32<16>(L::template shiftLeft32<16>(b)));
    }
    // The capped sum of each pair of 16-bit lanes, in the even lane.
    static Vec pairSums(Vec words) { return L::addsU16(words, L::template shiftRight32<16>(words)); }

    static void firstBytes(uint8_t* out, const uint8_t* samples, size_t count) {
        const Vec lowBytes = L::set16(0x00FF);
        size_t i = 0;
        for (; i + width <= count; i += width)
            L::store(out + i, L::packUnsigned16(L::andBits(L::load(samples + 2 * i), lowBytes),
                                                L::andBits(L::load(samples + 2 * i + width), lowBytes)));
        L::finish();
        scalar_kernels::firstBytes(out + i, samples + 2 * i, count - i);
    }

    static void binRow8(uint8_t* out, const uint8_t* upper, const uint8_t* lower, size_t count) {
        const Vec lowBytes = L::set16(0x00FF);
        // Each byte pair summed in its 16-bit lane.
        const auto pairs = [&](Vec bytes) {
            return L::add16(L::andBits(bytes, lowBytes), L::template shiftRight16<8>(bytes));
        };
        size_t i = 0;
        for (; i + width <= count; i += width) {
            const Vec first = L::add16(pairs(L::load(upper + 2 * i)), pairs(L::load(lower + 2 * i)));
            const Vec second = L::add16(pairs(L::load(upper + 2 * i + width)), pairs(L::load(lower + 2 * i + width)));
            L::store(out + i, L::packUnsigned16(first, second));  // sums of at most 1020 capped at 255
        }
        L::finish();
        scalar_kernels::binRow8(out + i, upper + 2 * i, lower + 2 * i, count - i);
    }

    static void binRow16(uint8_t* out, const uint8_t* upper, const uint8_t* lower, size_t count) {
        size_t i = 0;
        for (; i + width / 2 <= count; i += width / 2) {
            const Vec first = pairSums(L::addsU16(L::load(upper + 4 * i), L::load(lower + 4 * i)));
            const Vec second = pairSums(L::addsU16(L::load(upper + 4 * i + width), L::load(lower + 4 * i + width)));
            L::store(out + 2 * i, evenWords(first, second));
        }
        L::finish();
        scalar_kernels::binRow16(out + 2 * i, upper + 4 * i, lower + 4 * i, count - i);
    }

    static void correctRow(uint8_t* out, const uint8_t* bytes, size_t count, int32_t offset, uint8_t threshold) {
        if (count < width) return scalar_kernels::correctRow(out, bytes, count, offset, threshold);
        // b - offset in byte lanes: a saturating subtract floors it at 0; a saturating add
        // (negative offset) caps it at 255, which is above every threshold and so 255 anyway.
        const int32_t limited = offset > 255 ? 255 : offset < -255 ? -255 : offset;
        const Vec down = L::set8(limited > 0 ? limited : 0);
        const Vec up = L::set8(limited < 0 ? -limited : 0);
        const Vec limit = L::set8(threshold);
        const Vec all = L::set8(0xFF);
        const auto corrected = [&](Vec v) {
            v = L::addsU8(L::subsU8(v, down), up);
            return L::orBits(v, L::andNot(L::equal8(L::minU8(v, limit), v), all));  // 255 above the threshold
        };
        // The last vector ends at the row's end; it is read before anything is written and stored
        // last, so the bytes it shares with the vector before are corrected once, from their input
        // (in place, or with out before bytes, no store reaches a byte not yet read).
        const Vec last = corrected(L::load(bytes + count - width));
        for (size_t i = 0; i + width <= count; i += width) L::store(out + i, corrected(L::load(bytes + i)));
        L::store(out + count - width, last);
        L::finish();
    }

    static void stretch16To8(const uint8_t* source, uint8_t* target, size_t count, uint16_t low, int32_t step) {
        // (v - low) / |step| by a multiply, exact for every 16-bit sample.
        const scalar_kernels::DivisionByMultiply division =
            scalar_kernels::divisionByMultiply(static_cast<uint32_t>(step < 0 ? -step : step));
        const Vec multiplier = L::set16(division.magic);
        const Vec floor = L::set16(low);
        const Vec byteMask = L::set16(0x00FF);
        const auto level = [&](Vec samples) {
            const Vec n = L::subsU16(samples, floor);  // 0 where v <= low
            const Vec t = L::mulhiU16(n, multiplier);
            const Vec q =
                L::shiftRight16(L::add16(t, L::shiftRight16(L::sub16(n, t), division.shift1)), division.shift2);
            if (step > 0) return L::sub16(q, L::subsU16(q, byteMask));  // min(q, 255)
            return L::andBits(L::sub16(L::zero(), q), byteMask);        // low 8 bits of -q
        };
        size_t n = 0;
        for (; n + width <= count; n += width)
            L::store(target + n,
                     L::packUnsigned16(level(L::load(source + 2 * n)), level(L::load(source + 2 * n + width))));
        L::finish();
        scalar_kernels::stretch16To8(source + 2 * n, target + n, count - n, low, step);
    }
};

}  // namespace
}  // namespace kelvarin
