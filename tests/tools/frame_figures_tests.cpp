// The figures each saved frame prints, from sample counts worked by hand.
#include <gtest/gtest.h>

#include "preview.h"

namespace {

using kelvarin_capture::frameFigures;

std::vector<std::size_t> counts8(std::initializer_list<std::pair<int, std::size_t>> values) {
    std::vector<std::size_t> counts(256, 0);
    for (const auto& [value, count] : values) counts[static_cast<std::size_t>(value)] = count;
    return counts;
}

TEST(FrameFigures, MedianSpreadAndSaturationByHand) {
    struct Case {
        std::vector<std::size_t> counts;
        double median, spread, saturated;
    };
    const Case cases[]{
        // 10 10 10 12 20: median 10; deviations 0 0 0 2 10, their median 0.
        {counts8({{10, 3}, {12, 1}, {20, 1}}), 10, 0, 0},
        // 8 8 9 9 (even count): median 8.5; deviations all 0.5, spread 1.4826 x 0.5.
        {counts8({{8, 2}, {9, 2}}), 8.5, 0.7413, 0},
        // 0 2 4 6 255 255 ... : median of 0 2 4 6 255 255 is (4 + 6) / 2 = 5; deviations 5 3 1 1 250
        // 250, their median (3 + 5) / 2 = 4; two of six saturated.
        {counts8({{0, 1}, {2, 1}, {4, 1}, {6, 1}, {255, 2}}), 5, 1.4826 * 4, 100.0 * 2 / 6},
    };
    for (const Case& c : cases) {
        const auto figures = frameFigures(c.counts);
        EXPECT_DOUBLE_EQ(figures.median, c.median);
        EXPECT_NEAR(figures.spread, c.spread, 1e-9);
        EXPECT_NEAR(figures.saturatedPercent, c.saturated, 1e-9);
    }
}

TEST(FrameFigures, SixteenBitSaturationIsTheLargestValue) {
    std::vector<std::size_t> counts(65536, 0);
    counts[1000] = 99;
    counts[65535] = 1;
    const auto figures = frameFigures(counts);
    EXPECT_DOUBLE_EQ(figures.median, 1000);
    EXPECT_DOUBLE_EQ(figures.saturatedPercent, 1.0);
}

TEST(FrameFigures, StretchLimitsArePercentiles) {
    // 1000 samples 0..999 once each as 16-bit values: the 1st percentile is rank 9 (value 9), the
    // 99.5th rank 994.
    std::vector<std::size_t> counts(65536, 0);
    for (int value = 0; value < 1000; ++value) counts[static_cast<std::size_t>(value)] = 1;
    const auto [low, high] = kelvarin_capture::stretchLimits(counts);
    EXPECT_EQ(low, 9u);
    EXPECT_EQ(high, 994u);
}

}  // namespace
