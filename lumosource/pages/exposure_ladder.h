// The exposure times behind the General page's exposure slider, and how a time is shown.
#pragma once

#include <stdint.h>

#include <array>

// Slider position p stands for exposureLadder[p] milliseconds.
inline constexpr std::array<double, 82> exposureLadder = {
    1,     2,     3,     4,     5,     6,     7,     8,     9,     10,                          // 0-9
    12,    14,    16,    18,    20,    22,    24,    26,    28,    30,                          // 10-19
    35,    40,    45,    50,    55,    60,    65,    70,    75,    80,    85,  90,  95,         // 20-32
    100,   110,   120,   130,   140,   150,   160,   170,   180,   190,   200,                  // 33-43
    220,   240,   260,   280,   300,                                                            // 44-48
    350,   400,   450,   500,   550,   600,   650,   700,   750,   800,   850, 900, 950, 1000,  // 49-62
    2000,  3000,  4000,  5000,  6000,  7000,  8000,  9000,  10000,                              // 63-71
    15000, 20000, 25000, 30000, 35000, 40000, 45000, 50000, 55000, 60000,                       // 72-81
};
// A missing entry would leave the last one zero.
static_assert(exposureLadder.back() == 60000);

// The position whose time lies nearest ms; the lowest of equally near ones, and 0 when every
// time is 999999999 ms or more away.
int nearestLadderPosition(double ms);

// A time as the page shows it: whole seconds when the whole milliseconds are a multiple of 1000,
// else whole milliseconds.
struct ExposureDisplay {
    bool seconds;
    uint32_t number;
};
ExposureDisplay exposureDisplay(double ms);

// Positions of the two units in the sorted unit list.
inline constexpr int kUnitMilliseconds = 0;
inline constexpr int kUnitSeconds = 1;
