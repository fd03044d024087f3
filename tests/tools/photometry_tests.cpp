// check_sky's aperture photometry on small frames worked by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "photometry.h"

namespace {

using skyphotometry::apertureFlux;

constexpr long width = 60, height = 40;

struct Image {
    std::vector<float> samples = std::vector<float>(width * height, 0.0f);
    float& at(long x, long y) { return samples[static_cast<size_t>(y * width + x)]; }
};

// Lines at 10, 11 and 12 in turn (a CMOS line's own offset) and a star of 500 + 2 x 100 at (30, 20).
Image starOnLines() {
    Image image;
    for (long y = 0; y < height; ++y)
        for (long x = 0; x < width; ++x) image.at(x, y) = static_cast<float>(10 + y % 3);
    image.at(30, 20) += 500;
    image.at(29, 20) += 100;
    image.at(31, 20) += 100;
    return image;
}

TEST(Photometry, EachLineLosesItsOwnBackground) {
    const Image image = starOnLines();
    const auto measured = apertureFlux(image.samples.data(), width, height, 30, 20, 5);
    EXPECT_DOUBLE_EQ(measured.flux, 700);
    EXPECT_DOUBLE_EQ(measured.error, 0);
}

TEST(Photometry, ANeighbourInTheBackgroundIsClippedAway) {
    Image image = starOnLines();
    image.at(40, 20) += 300;  // 10 columns away: in the background from 7 to 17 columns out
    image.at(14, 22) += 50;
    EXPECT_DOUBLE_EQ(apertureFlux(image.samples.data(), width, height, 30, 20, 5).flux, 700);
}

// Samples of 9 and 11 by column parity: columns 22-26 and 34-38 hold six 9s and four 11s, a mean
// of 9.8 (their median is 9). The aperture of radius 2 holds 1, 3, 5, 3, 1 samples in lines 18-22,
// summing 9, 31, 49, 31, 9: a flux of -0.8 + 1.6 + 0 + 1.6 - 0.8 = 1.6. Each line's background
// deviates by 6 x 0.64 + 4 x 1.44 = 9.6 squared: a variance of 5 x 9.6 / (50 - 5) = 16/15, and the
// error sqrt(16/15 x (1.1 + 3.9 + 7.5 + 3.9 + 1.1)) = sqrt(56/3).
TEST(Photometry, TheBackgroundIsAMeanAndTheErrorItsNoise) {
    Image image;
    for (long y = 0; y < height; ++y)
        for (long x = 0; x < width; ++x) image.at(x, y) = x % 2 ? 11.0f : 9.0f;
    const auto measured = apertureFlux(image.samples.data(), width, height, 30, 20, 2);
    EXPECT_NEAR(measured.flux, 1.6, 1e-9);
    EXPECT_NEAR(measured.error, std::sqrt(56.0 / 3.0), 1e-9);
}

}  // namespace
