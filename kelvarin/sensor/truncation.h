// Floating-point to integer conversion as the camera arithmetic does it (truncation toward zero),
// made defined for every input: NaN gives 0 and values beyond the type saturate at its limits,
// where a plain cast of an out-of-range double would be undefined behaviour.
#pragma once

#include <concepts>
#include <limits>

namespace kelvarin {

template <std::integral Integer>
constexpr Integer truncateTowardZero(double value) {
    using Limits = std::numeric_limits<Integer>;
    // 2^digits is the first value past the type's maximum; it is exact in a double.
    constexpr double pastMaximum = [] {
        double power = 1.0;
        for (int bit = 0; bit < Limits::digits; ++bit) power *= 2.0;
        return power;
    }();
    if (value != value) return 0;
    if (value >= pastMaximum) return Limits::max();
    if (value <= static_cast<double>(Limits::min())) return Limits::min();
    return static_cast<Integer>(value);
}

}  // namespace kelvarin
