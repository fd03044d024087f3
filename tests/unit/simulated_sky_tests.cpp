// The star catalogue of the simulated sky, read from Debian's Tycho-2 index. (The cameras at a
// pointing: simulated_frame_tests.cpp.)
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "simbus.h"
#include "star_catalogue.h"

namespace kelvarin::test {
namespace {

constexpr double pi = 3.14159265358979323846;

// --- The catalogue ----------------------------------------------------------------------------------

double separationDegrees(const simsky::Vector3& a, double ra, double dec) {
    const double r = pi / 180;
    const double d = a.x * std::cos(dec * r) * std::cos(ra * r) + a.y * std::cos(dec * r) * std::sin(ra * r) +
                     a.z * std::sin(dec * r);
    return std::acos(std::min(d, 1.0)) / r;
}

// Stars and magnitudes as astrometry.net's query-starkd lists them from the same file.
TEST(StarCatalogueTest, StarsAroundAPointAreTheIndexStarsWithTheirMagnitudes) {
    std::string error;
    const auto stars = simsky::readStarsWithin(SIMBUS_DEFAULT_CATALOGUE, simsky::unitVector(83.8, -5.4), 0.05, error);
    EXPECT_EQ(error, "");
    const struct {
        unsigned index;
        double ra, dec;
        float magnitude;
    } expected[] = {{1351429, 83.8454, -5.41605, 5.027f},
                    {1351431, 83.8186, -5.38977, 5.061f},
                    {1351432, 83.8171, -5.38525, 7.492f}};
    ASSERT_EQ(stars.size(), std::size(expected));
    for (size_t i = 0; i < stars.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(stars[i].index, expected[i].index);
        EXPECT_LT(separationDegrees(stars[i].direction, expected[i].ra, expected[i].dec), 0.0001);
        EXPECT_NEAR(stars[i].magnitude, expected[i].magnitude, 0.0005);
    }
    // Round the pole and across RA 0h the cone holds what it should: every star within the radius.
    for (const auto& [ra, dec] : {std::pair{0.0, 89.9}, std::pair{359.9, 0.0}}) {
        const auto around = simsky::readStarsWithin(SIMBUS_DEFAULT_CATALOGUE, simsky::unitVector(ra, dec), 0.5, error);
        EXPECT_GT(around.size(), 5u);
        for (const auto& star : around) EXPECT_LE(separationDegrees(star.direction, ra, dec), 0.5 + 1e-9);
    }
}

TEST(StarCatalogueTest, AFileThatIsNoStarTreeGivesNoStarsAndSaysWhy) {
    std::string error;
    EXPECT_TRUE(simsky::readStarsWithin("/nonexistent/index.fits", simsky::unitVector(0, 0), 1, error).empty());
    EXPECT_NE(error.find("cannot open"), std::string::npos);
    error.clear();
    // A file that is no FITS at all: this source.
    EXPECT_TRUE(simsky::readStarsWithin(__FILE__, simsky::unitVector(0, 0), 1, error).empty());
    EXPECT_NE(error.find("not a star tree"), std::string::npos);
}

}  // namespace
}  // namespace kelvarin::test
