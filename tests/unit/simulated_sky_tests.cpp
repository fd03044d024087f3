// The simulated sky at a pointing: the star catalogue read from Debian's Tycho-2 index, and a camera
// photographing a known star where the tangent-plane projection of its optics puts it, moved by
// guide pulses as the synthetic field is.
#include <cmath>
#include <string>
#include <vector>

#include "simulated_libraries_test.h"
#include "star_catalogue.h"
#include "vorncam.h"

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
    const auto stars = simsky::readStarsWithin(simsky::defaultCatalogue, simsky::unitVector(83.8, -5.4), 0.05, error);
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
        const auto around = simsky::readStarsWithin(simsky::defaultCatalogue, simsky::unitVector(ra, dec), 0.5, error);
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

// --- A camera at a pointing -------------------------------------------------------------------------

// Betelgeuse in the catalogue (Tycho V 0.77); nothing brighter than magnitude 8.9 within 0.3 degree.
constexpr double starRa = 88.7929, starDec = 7.40704;
// HALVIX: 1280 x 1024 pixels of 5.2 um behind 135 mm; the pointing at the centre of the image.
constexpr int halvixWidth = 1280, halvixHeight = 1024;
constexpr double halvixPixel = 5.2e-3 / 135;

// Where the gnomonic projection at (ra0, dec0), north up and east left, puts (ra, dec): pixels
// from the image centre, textbook formulas.
void projected(double ra0, double dec0, double ra, double dec, double& x, double& y) {
    const double r = pi / 180, da = (ra - ra0) * r;
    const double cosc = std::sin(dec0 * r) * std::sin(dec * r) + std::cos(dec0 * r) * std::cos(dec * r) * std::cos(da);
    const double xi = std::cos(dec * r) * std::sin(da) / cosc;
    const double eta =
        (std::cos(dec0 * r) * std::sin(dec * r) - std::sin(dec0 * r) * std::cos(dec * r) * std::cos(da)) / cosc;
    x = -xi / halvixPixel;
    y = -eta / halvixPixel;
}

class SimulatedSkyTest : public SimulatedLibrariesTest {
protected:
    void TearDown() override {
        simbus_clear_pointing();
        SimulatedLibrariesTest::TearDown();
    }

public:
    // One HALVIX frame; the centroid of the brightest star, in pixels of the frame.
    void halvixStar(double& x, double& y) {
        std::vector<uint8_t> frame(static_cast<size_t>(halvixWidth) * halvixHeight);
        ASSERT_EQ(vorncamEntry<&readUSB2B>("readUSB2B")("HALVI-0", static_cast<uint32_t>(frame.size()), 1, frame.data(),
                                                        nullptr),
                  1);
        size_t peak = 0;
        for (size_t i = 0; i < frame.size(); ++i)
            if (frame[i] > frame[peak]) peak = i;
        const int px = static_cast<int>(peak % halvixWidth), py = static_cast<int>(peak / halvixWidth);
        // Centroid of what stands above half the peak, within 12 pixels.
        const double threshold = frame[peak] / 2.0;
        double sum = 0, sx = 0, sy = 0;
        for (int v = std::max(py - 12, 0); v <= std::min(py + 12, halvixHeight - 1); ++v)
            for (int u = std::max(px - 12, 0); u <= std::min(px + 12, halvixWidth - 1); ++u) {
                const double value = frame[static_cast<size_t>(v) * halvixWidth + u];
                if (value <= threshold) continue;
                sum += value;
                sx += value * u;
                sy += value * v;
            }
        ASSERT_GT(sum, 0);
        x = sx / sum;
        y = sy / sum;
    }
    void guide(uint8_t direction, double ms) {
        const int tenths = static_cast<int>(ms * 10);
        uint8_t bytes[] = {9, direction, static_cast<uint8_t>(tenths >> 8), static_cast<uint8_t>(tenths)};
        vorncamEntry<&sendInterrupt>("sendInterrupt")("HALVI-0", 4, bytes);
        simbus_advance(ms);
    }
};

TEST_F(SimulatedSkyTest, TheStarStandsWhereTheProjectionOfTheOpticsPutsIt) {
    connect("HALVIX");
    ASSERT_EQ(vorncamEntry<&beginVideo>("beginVideo")("HALVI-0"), 1);
    // Pointings around the star: north of it, east of it, both, and on it.
    const struct {
        double ra, dec;
    } pointings[] = {
        {starRa, starDec + 0.1}, {starRa + 0.3, starDec}, {starRa - 0.2, starDec - 0.25}, {starRa, starDec}};
    for (const auto& p : pointings) {
        SCOPED_TRACE(testing::Message() << p.ra << ", " << p.dec);
        simbus_set_pointing(p.ra, p.dec);
        double expectedX, expectedY, x, y;
        projected(p.ra, p.dec, starRa, starDec, expectedX, expectedY);
        halvixStar(x, y);
        EXPECT_NEAR(x, (halvixWidth - 1) / 2.0 + expectedX, 0.15);
        EXPECT_NEAR(y, (halvixHeight - 1) / 2.0 + expectedY, 0.15);
    }
}

// A pulse moves the pointing: the star moves as the synthetic field does for the same pulse.
TEST_F(SimulatedSkyTest, GuidePulsesMoveThePointingAsTheyMoveTheSyntheticField) {
    for (const uint8_t direction : {0x01, 0x02, 0x04, 0x08}) {
        SCOPED_TRACE(static_cast<int>(direction));
        double shift[2][2];
        for (int pointed = 0; pointed < 2; ++pointed) {
            connect("HALVIX");
            if (pointed) simbus_set_pointing(starRa, starDec);
            ASSERT_EQ(vorncamEntry<&beginVideo>("beginVideo")("HALVI-0"), 1);
            double x0, y0, x1, y1;
            halvixStar(x0, y0);
            guide(direction, 800);
            halvixStar(x1, y1);
            shift[pointed][0] = x1 - x0;
            shift[pointed][1] = y1 - y0;
        }
        EXPECT_NEAR(std::hypot(shift[0][0], shift[0][1]), 8, 0.2);  // one pixel per 100 ms
        EXPECT_NEAR(shift[1][0], shift[0][0], 0.15);
        EXPECT_NEAR(shift[1][1], shift[0][1], 0.15);
    }
}

}  // namespace
}  // namespace kelvarin::test
