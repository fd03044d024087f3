/*
 * Finds the ladder step closest to an exposure time and decides whether that time is shown in
 * seconds or milliseconds.
 */
#include "exposure_ladder.h"

#include <cmath>
#include <limits>

namespace {

constexpr double kFarthest = 999999999.0;

// Whole milliseconds toward zero, held within the 64-bit range (NaN counts as 0).
int64_t wholeMilliseconds(double ms) {
    // NaN is unequal to itself. It and the limits are handled first because converting an
    // out-of-range double to an integer is undefined.
    if (!(ms == ms)) return 0;
    constexpr double limit = 9.0e18;
    if (ms >= limit) return static_cast<int64_t>(limit);
    if (ms <= -limit) return -static_cast<int64_t>(limit);
    return static_cast<int64_t>(ms);
}

// The number shown in an edit that reads unsigned 32-bit values.
uint32_t shownNumber(int64_t value) {
    if (value < 0) return 0;
    if (value > std::numeric_limits<uint32_t>::max()) return std::numeric_limits<uint32_t>::max();
    return static_cast<uint32_t>(value);
}

}  // namespace

int nearestLadderPosition(double ms) {
    int nearest = 0;
    double best = kFarthest;
    for (int p = 0; p < static_cast<int>(exposureLadder.size()); ++p) {
        const double distance = std::fabs(exposureLadder[p] - ms);
        // Being strict, the comparison keeps the earlier step on a tie.
        if (distance < best) {
            best = distance;
            nearest = p;
        }
    }
    return nearest;
}

ExposureDisplay exposureDisplay(double ms) {
    const int64_t whole = wholeMilliseconds(ms);
    const int64_t wholeSeconds = wholeMilliseconds(ms / 1000.0);
    // 2000.7 gives 2000 and 2, so 2 seconds are shown; 1500 gives 1500 and 1, so it stays 1500
    // milliseconds.
    if (whole == 1000 * wholeSeconds) return {true, shownNumber(wholeSeconds)};
    return {false, shownNumber(whole)};
}
