#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

#include "kelvarin/kelvarin.h"
#include "kelvarin_test.h"

namespace kelvarin::test {
namespace {

class ToneCurveTest : public KelvarinTest {
protected:
    // The state starts zero-filled, so every test sets all three values through the exports.
    static void setTone(double gamma, int32_t brightness, double contrast) {
        SetGamma(gamma);
        SetBrightness(brightness);
        SetContrast(contrast);
    }
    static std::vector<int> curve() { return {state().toneLut, state().toneLut + 256}; }
    // The curve entry(i) for every i.
    template <typename Entry>
    static std::vector<int> curveOf(Entry entry) {
        std::vector<int> values(256);
        for (int i = 0; i < 256; ++i) values[i] = entry(i);
        return values;
    }
};

constexpr double infinity = std::numeric_limits<double>::infinity();
constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();

TEST_F(ToneCurveTest, WholeCurvesOfTheLinearSettings) {
    setTone(1.0, 0, 1.0);
    EXPECT_EQ(curve(), curveOf([](int i) { return i; }));
    setTone(1.0, 10, 1.0);
    EXPECT_EQ(curve(), curveOf([](int i) { return std::min(i + 10, 255); }));
    setTone(1.0, -300, 1.0);
    EXPECT_EQ(curve(), curveOf([](int) { return 0; }));
    setTone(1.0, 0, 2.0);
    EXPECT_EQ(curve(), curveOf([](int i) { return std::min(2 * i, 255); }));
}

TEST_F(ToneCurveTest, SingleEntries) {
    struct Case {
        double gamma;
        int32_t brightness;
        double contrast;
        int index;
        int expected;
    };
    const Case cases[] = {
        // gamma 2, 128: x = 0.501953125, p = 0.2519569, p * 256 - 0.5 = 64.001
        {2.0, 0, 1.0, 128, 64},
        // gamma 2, 255: x = 0.998046875, p = 0.9960976, p * 256 - 0.5 = 254.50
        {2.0, 0, 1.0, 255, 254},
        // gamma 0.5, 0: x = 0.001953125, p = 0.0441942, p * 256 - 0.5 = 10.81
        {0.5, 0, 1.0, 0, 10},
        // gamma 0.5, 64: x = 0.251953125, p = 0.5019493, p * 256 - 0.5 = 127.999
        {0.5, 0, 1.0, 64, 127},
        // Brightness before contrast, then truncation: (101 - 100) * 1.5 = 1.5, (255 - 100) * 1.5 = 232.5
        {1.0, -100, 1.5, 100, 0},
        {1.0, -100, 1.5, 101, 1},
        {1.0, -100, 1.5, 255, 232},
        // Only the low 8 bits of k: gamma -1, 0: p = 512, k = 131071 = 0x1FFFF
        {-1.0, 0, 1.0, 0, 255},
        // gamma -1, 1: p = 170.667, k = 43690 = 0xAAAA
        {-1.0, 0, 1.0, 1, 170},
        // gamma -1, 255: p = 1.0019569, k = 256 = 0x100
        {-1.0, 0, 1.0, 255, 0},
    };
    for (const Case& c : cases) {
        setTone(c.gamma, c.brightness, c.contrast);
        EXPECT_EQ(state().toneLut[c.index], c.expected)
            << "gamma " << c.gamma << ", brightness " << c.brightness << ", contrast " << c.contrast << ", entry "
            << c.index;
    }
}

TEST_F(ToneCurveTest, EachSetterStoresItsValueAndRebuilds) {
    setTone(1.0, 0, 1.0);
    SetBrightness(10);
    EXPECT_EQ(state().brightness, 10);
    EXPECT_EQ(state().toneLut[0], 10);
    SetContrast(2.0);
    EXPECT_EQ(state().contrast, 2.0);
    EXPECT_EQ(state().toneLut[0], 20);  // (0 + 10) * 2
    SetGamma(2.0);
    EXPECT_EQ(state().gamma, 2.0);
    EXPECT_EQ(state().toneLut[128], 148);  // (64 + 10) * 2
}

TEST_F(ToneCurveTest, ExtremeValuesGiveADefinedCurve) {
    const std::vector<int> allZero = curveOf([](int) { return 0; });
    const std::vector<int> allFull = curveOf([](int) { return 255; });
    struct Case {
        double gamma;
        int32_t brightness;
        double contrast;
        std::vector<int> expected;
    };
    const Case cases[] = {
        {notANumber, 0, 1.0, allZero},  // NaN power: k = 0
        {1.0, 0, notANumber, allZero},
        {1.0, 0, -1.0, allZero},
        {1.0, 0, infinity, curveOf([](int i) { return i == 0 ? 0 : 255; })},  // 0 * infinity is NaN: 0
        {infinity, 0, 1.0, allZero},                                          // p = 0
        {-infinity, 0, 1.0, allZero},                                         // p infinite: k = 0
        {1.0, std::numeric_limits<int32_t>::max(), 1.0, allFull},             // the sum must not wrap
        {1.0, std::numeric_limits<int32_t>::min(), 1.0, allZero},
        {1.0, 0, 1e300, curveOf([](int i) { return i == 0 ? 0 : 255; })},
    };
    for (const Case& c : cases) {
        setTone(c.gamma, c.brightness, c.contrast);
        EXPECT_EQ(curve(), c.expected) << "gamma " << c.gamma << ", brightness " << c.brightness << ", contrast "
                                       << c.contrast;
    }
    // Beyond the float range (x = 2^-9: p = 2^180), entries 0..2; the rest stay finite.
    setTone(-20.0, 0, 1.0);
    EXPECT_EQ(state().toneLut[0], 0);
    EXPECT_EQ(state().toneLut[1], 0);
    EXPECT_EQ(state().toneLut[2], 0);
}

}  // namespace
}  // namespace kelvarin::test
