// The simulated sky as a real camera shows it: line and column pattern below the random noise,
// Gaussian read noise, a new night every run unless a seed is fixed, star widths from seeing through
// the optics in arcseconds on every model, a focuser's V curve, and the sky's gradient and vignetting.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "camera/type_codes.h"
#include "kelvarin_test.h"
#include "sky.h"

namespace kelvarin::test {
namespace {

// One frame through GetFrame, rows padded to 4 bytes, as samples.
struct Frame {
    int32_t width = 0, height = 0, bits = 0;
    std::vector<double> samples;
    double at(int x, int y) const { return samples[static_cast<size_t>(y) * width + x]; }
};

Frame readFrame() {
    std::vector<uint8_t> bytes(GetMaxFrameLength());
    Frame f;
    GetFrame(bytes.data(), &f.width, &f.height, &f.bits, 0, 0, 0, 0);
    if (GetLastFrameStatus() != KELVARIN_FRAME_DELIVERED) return {};
    const size_t stride = (static_cast<size_t>(f.width) * (f.bits / 8) + 3) / 4 * 4;
    f.samples.reserve(static_cast<size_t>(f.width) * f.height);
    for (int y = 0; y < f.height; ++y)
        for (int x = 0; x < f.width; ++x) {
            const uint8_t* p = bytes.data() + y * stride + static_cast<size_t>(x) * (f.bits / 8);
            f.samples.push_back(f.bits == 8 ? p[0] : p[0] | p[1] << 8);
        }
    return f;
}

double median(std::vector<double> v) {
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
    return v[v.size() / 2];
}

struct LineStatistics {
    double lineToLine = 0;  // spread of the lines' means
    double withinLine = 0;  // mean spread of the samples within a line
};

// Over the lines of a frame's central half, samples more than 6 robust sigma from the frame's
// median (stars, hot pixels) left out.
LineStatistics lineStatistics(const Frame& f) {
    std::vector<double> centre;
    for (int y = f.height / 4; y < 3 * f.height / 4; ++y)
        for (int x = f.width / 4; x < 3 * f.width / 4; ++x) centre.push_back(f.at(x, y));
    const double m = median(centre);
    std::vector<double> deviation;
    for (double v : centre) deviation.push_back(std::abs(v - m));
    const double limit = 6 * std::max(1.4826 * median(deviation), 1.0);
    std::vector<double> means;
    double spreadSum = 0;
    for (int y = f.height / 4; y < 3 * f.height / 4; ++y) {
        double sum = 0, squares = 0;
        int n = 0;
        for (int x = f.width / 4; x < 3 * f.width / 4; ++x)
            if (const double v = f.at(x, y); std::abs(v - m) <= limit) sum += v, squares += v * v, ++n;
        const double mean = sum / n;
        means.push_back(mean);
        spreadSum += std::sqrt(std::max(squares / n - mean * mean, 0.0));
    }
    double sum = 0, squares = 0;
    for (double v : means) sum += v, squares += v * v;
    const double mean = sum / static_cast<double>(means.size());
    return {std::sqrt(std::max(squares / static_cast<double>(means.size()) - mean * mean, 0.0)),
            spreadSum / static_cast<double>(means.size())};
}

struct ModelCase {
    const char* camera;
    CameraTypeCode code;
    int32_t bits, width, height;
};

constexpr ModelCase everyModel[] = {
    {"BALOR", type::balor, 8, 1280, 1024},      {"ARDEN:1", type::arden1, 8, 1280, 1024},
    {"ARDEN:6", type::arden6, 8, 1280, 960},    {"ARDEN:6:colour", type::arden6, 16, 1280, 960},
    {"HALVIX", type::halvix, 8, 1280, 1024},    {"ESKAR", type::eskar, 16, 1024, 768},
    {"CIRMA", type::cirma, 8, 640, 480},        {"DELVO", type::delvo, 16, 640, 480},
    {"FENRO", type::fenro, 16, 640, 480},       {"GALDI", type::galdi, 8, 1392, 1040},
    {"IRVEL", type::irvel, 16, 1392, 1040},     {"JOSKA", type::joska, 16, 1436, 1050},
    {"KELMO", type::kelmo, 16, 3328, 2030},     {"LORVA", type::lorva, 16, 3584, 2574},
    {"MIRVA", type::lorva, 16, 3584, 2574},     {"NESTO", type::nesto, 16, 3072, 2240},
};

class SimulatedSkyRealismTest : public KelvarinTest {
public:
    // Opens the model and starts it with these settings on a flat sky; seed 1 fixes the noise seed,
    // 0 takes the time, -1 keeps the environment's.
    void start(const ModelCase& c, int32_t gain, double exposureMs, int seed = -1) {
        connect(c.camera);
        simbus_set_flat_sky(1);
        if (seed == 1) simbus_set_seed(20240);
        if (seed == 0) simbus_clear_seed();
        ASSERT_EQ(OpenCameraById(c.code), c.code);
        SetTransferBit(c.bits);
        SetResolution(c.width, c.height);
        SetGain(gain);
        SetExposeTime(exposureMs);
        BeginLive();
    }
};

// A sensor's lines differ less than its samples within a line, at its lowest, middle and highest gain.
TEST_F(SimulatedSkyRealismTest, LinesDifferLessThanTheNoiseWithinALineOnEveryModelAtEveryGain) {
    for (const ModelCase& c : everyModel)
        for (const int32_t gain : {0, 500, 1000}) {
            SCOPED_TRACE(testing::Message() << c.camera << " at " << c.bits << " bits, gain " << gain);
            start(c, gain, 10);
            const Frame f = readFrame();
            ASSERT_FALSE(f.samples.empty());
            const LineStatistics s = lineStatistics(f);
            EXPECT_GT(s.withinLine, 0);
            EXPECT_LT(s.lineToLine, s.withinLine);
            StopLive();
        }
}

// ARDEN-52's line noise is what its reference columns let the host remove: with the removal on, the
// lines' means spread less than without it.
TEST_F(SimulatedSkyRealismTest, Arden52RowNoiseRemovalRemovesTheLineNoise) {
    double spread[2] = {};
    for (const int removal : {0, 1}) {
        start(everyModel[1], 500, 10);
        RowNoiseRe(removal);
        const Frame f = readFrame();
        ASSERT_FALSE(f.samples.empty());
        spread[removal] = lineStatistics(f).lineToLine;
        StopLive();
    }
    EXPECT_LT(spread[1], 0.8 * spread[0]);
}

// The difference of two dark frames (stars, hot pixels and pattern cancel; samples where the frames'
// mean stands out are left out, which for Gaussian noise says nothing of the difference): the share
// of samples beyond 3 and 4 standard deviations within a factor of 1.5 of a Gaussian's, 0.270 % and
// 0.00633 %. Pairs of frames until 3.2 million differences: about 200 beyond 4 standard
// deviations, whose count's standard error (14) puts the factor 1.5 beyond 4.5 of them.
TEST_F(SimulatedSkyRealismTest, DarkFrameNoiseHasGaussianTails) {
    const ModelCase cases[] = {everyModel[5], everyModel[11], everyModel[12], everyModel[15]};
    for (const ModelCase& c : cases) {
        SCOPED_TRACE(c.camera);
        start(c, 0, 1);
        std::vector<double> mean, difference;
        double sum = 0, squares = 0;
        while (difference.size() < 3200000) {
            const Frame a = readFrame(), b = readFrame();
            ASSERT_FALSE(a.samples.empty());
            ASSERT_FALSE(b.samples.empty());
            for (size_t i = 0; i < a.samples.size(); ++i) {
                const double d = a.samples[i] - b.samples[i];
                sum += d, squares += d * d;
                difference.push_back(d);
                mean.push_back((a.samples[i] + b.samples[i]) / 2);
            }
        }
        const double level = median(mean);
        const double n = static_cast<double>(difference.size());
        const double sigma = std::sqrt(squares / n - (sum / n) * (sum / n)) / std::sqrt(2.0);  // of one frame
        double kept = 0, beyond3 = 0, beyond4 = 0;
        for (size_t i = 0; i < mean.size(); ++i) {
            if (mean[i] - level > 3 * sigma) continue;
            const double z = std::abs(difference[i] - sum / n) / (sigma * std::sqrt(2.0));
            ++kept;
            beyond3 += z > 3;
            beyond4 += z > 4;
        }
        EXPECT_GT(beyond3 / kept, 0.00270 / 1.5);
        EXPECT_LT(beyond3 / kept, 0.00270 * 1.5);
        EXPECT_GT(beyond4 / kept, 0.0000633 / 1.5);
        EXPECT_LT(beyond4 / kept, 0.0000633 * 1.5);
        StopLive();
    }
}

// Without a seed two runs differ; with one a run is reproduced; cameras of the same pixel size do not
// share their frames.
TEST_F(SimulatedSkyRealismTest, EveryRunIsANewNightUnlessASeedIsFixed) {
    const auto firstFrame = [&](const ModelCase& c, bool seeded) {
        start(c, 500, 10, seeded ? 1 : 0);
        Frame f = readFrame();
        StopLive();
        return f.samples;
    };
    const ModelCase& galdi = everyModel[9];
    ModelCase irvel = everyModel[10];
    irvel.bits = 8;
    const auto a = firstFrame(galdi, false), b = firstFrame(galdi, false);
    ASSERT_FALSE(a.empty());
    EXPECT_NE(a, b);
    const auto c = firstFrame(galdi, true), d = firstFrame(galdi, true);
    EXPECT_EQ(c, d);
    EXPECT_NE(c, a);
    EXPECT_NE(firstFrame(irvel, true), c);
}

// --- Stars through the optics -------------------------------------------------------------------

// The reference star of the synthetic field on a model's sensor, rendered straight by the sky: its
// FWHM in arcseconds from its flux F and peak P above the sky, as a Moffat profile of beta 3 has
// them: F = P pi alpha^2 / 2 and FWHM = 2 alpha sqrt(2^(1/3) - 1) = 1.0196 alpha.
double starFwhmArcsec(const char* model, double pixelMicrons, double expectedArcsec) {
    const double pixelArcsec = 206264.806 * pixelMicrons * 1e-3 / simbus_focal_length();
    // The star within 3.5 expected FWHM of its centre (99.5 % of its light), the sky from 4 to 4.5.
    const double fwhm = expectedArcsec / pixelArcsec, radius = std::max(3.5 * fwhm, 10.0);
    const int centre = static_cast<int>(std::ceil(std::max(4.5 * fwhm, 13.0))) + 1, size = 2 * centre + 1;
    simsky::Sky sky;
    simsky::Settings settings;
    settings.exposureMs = 400;
    settings.gain = 0.1;
    settings.readNoise = 1;
    settings.model = model;
    sky.begin(simsky::centredGeometry(size, size), settings);
    std::vector<uint16_t> line(static_cast<size_t>(size));
    std::vector<double> image;
    for (int y = 0; y < size; ++y) {
        sky.renderLine(y, line.data());
        image.insert(image.end(), line.begin(), line.end());
    }
    std::vector<double> ring;
    double flux = 0;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const double r = std::hypot(x - centre, y - centre), v = image[static_cast<size_t>(y) * size + x];
            if (r >= std::max(4 * fwhm, 11.0) && r <= std::max(4.5 * fwhm, 13.0)) ring.push_back(v);
        }
    const double background = median(ring);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            if (std::hypot(x - centre, y - centre) <= radius) flux += image[static_cast<size_t>(y) * size + x] - background;
    const double peak = image[static_cast<size_t>(centre) * size + centre] - background;
    const double alpha = std::sqrt(2 * flux / (3.14159265358979323846 * peak));
    return 1.0196 * alpha * pixelArcsec;
}

struct OpticsCase {
    const char* model;
    double pixelMicrons;
};

constexpr OpticsCase opticsModels[] = {
    {"ESKAR", 4.65}, {"CIRMA", 5.6},   {"DELVO", 5.6},   {"FENRO", 7.4},   {"GALDI", 6.45},  {"IRVEL", 6.45},
    {"BALOR", 5.2},  {"ARDEN:1", 5.2}, {"ARDEN:6", 3.75}, {"ARDEN:2", 5.2}, {"ARDEN:9", 5.2}, {"HALVIX", 5.2},
    {"JOSKA", 6.45}, {"KELMO", 5.4},   {"LORVA", 6.0},   {"MIRVA", 6.0},   {"NESTO", 4.54},
};

class StarProfileTest : public KelvarinTest {
protected:
    void SetUp() override {
        KelvarinTest::SetUp();
        connect("KELMO");
        simbus_set_flat_sky(1);
    }
};

// At the default seeing of 2.5" behind the 135 mm lens at f/4 (33.75 mm): diffraction 1.03 x 550 nm
// / 33.75 mm = 3.46", the lens's blur 16 um / 135 mm = 24.45", in quadrature 24.82" on every model,
// whatever its pixels, within 15 %.
TEST_F(StarProfileTest, StarsAreTheSameInArcsecondsOnEveryModel) {
    for (const OpticsCase& c : opticsModels) {
        SCOPED_TRACE(c.model);
        EXPECT_NEAR(starFwhmArcsec(c.model, c.pixelMicrons, 24.82), 24.82, 0.15 * 24.82);
    }
}

// Behind 1000 mm at f/4 (250 mm) the seeing shows: diffraction 0.467", blur 3.30"; FWHM
// sqrt(seeing^2 + 0.467^2 + 3.30^2) on the smallest and the largest pixels.
TEST_F(StarProfileTest, SeeingWidensTheStarsBehindALongFocalLength) {
    simbus_set_focal_length(1000);
    const struct {
        double seeing, fwhm;
    } cases[] = {{1.5, 3.655}, {3.0, 4.484}, {6.0, 6.864}};
    for (const auto& s : cases)
        for (const OpticsCase& c : {opticsModels[8], opticsModels[3]}) {
            SCOPED_TRACE(testing::Message() << c.model << " at seeing " << s.seeing);
            simbus_set_seeing(s.seeing);
            EXPECT_NEAR(starFwhmArcsec(c.model, c.pixelMicrons, s.fwhm), s.fwhm, 0.15 * s.fwhm);
        }
}

// A focus sweep on the KELMO: away from the best focus the defocus disc (|steps| um / 4 on the
// sensor, over 135 mm) adds in quadrature, so the star's width is a V with its minimum at the best
// focus: at 100 steps 25 um = 38.2", FWHM 45.6"; at 200, 76.4" and 80.3"; at 400, 152.8" and 154.8".
TEST_F(StarProfileTest, AFocusSweepIsAVWithItsMinimumAtBestFocus) {
    const double best = simbus_best_focus();
    const struct {
        double steps, fwhm;
    } cases[] = {{-400, 154.8}, {-200, 80.3}, {-100, 45.6}, {0, 24.82}, {100, 45.6}, {200, 80.3}, {400, 154.8}};
    double previous = 1e9;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.steps << " steps from best focus");
        simbus_set_focus(best + c.steps);
        const double fwhm = starFwhmArcsec("KELMO", 5.4, c.fwhm);
        EXPECT_NEAR(fwhm, c.fwhm, 0.15 * c.fwhm);
        if (c.steps <= 0) {
            EXPECT_LT(fwhm, previous);  // falling to the best focus
        } else {
            EXPECT_GT(fwhm, previous);  // rising beyond it
        }
        previous = fwhm;
    }
}

// --- The sky around the stars --------------------------------------------------------------------

// The sky's median over 41 x 41 samples around (x, y) of a KELMO frame of 2000 ms.
double skyAround(const std::vector<double>& image, int width, int x, int y) {
    std::vector<double> patch;
    for (int j = y - 20; j <= y + 20; ++j)
        for (int i = x - 20; i <= x + 20; ++i) patch.push_back(image[static_cast<size_t>(j) * width + i]);
    return median(patch);
}

// A KELMO frame's top left corner (samples 30, 30: 1634 x 985 pixels of 5.4 um from the centre,
// -8.824 and -5.319 mm) against 100 samples right of its centre (0.54 mm): vignetting
// 1 - 0.15 x 106.15 / 225 = 0.9292 against 0.9998, gradient 1 + 0.003 x (-5.319 + 8.824) = 1.0105
// against 0.9984; of 1000 electrons of sky and 200 of dark current (which no lens dims), 1139.0
// against 1198.2: 0.9506. A flat sky is flat. (At a tenth of the light the medians' whole ADU and
// noise moved the ratio by up to 0.017 from one seed to another.)
TEST_F(StarProfileTest, TheSkyHasAGradientAndVignettingUnlessFlat) {
    constexpr int width = 3328, height = 2030;
    for (const bool flat : {false, true}) {
        SCOPED_TRACE(flat ? "flat" : "vignetted");
        simbus_set_flat_sky(flat);
        simsky::Sky sky;
        simsky::Settings settings;
        settings.exposureMs = 20000;  // 1000 electrons of sky
        settings.readNoise = 2;
        settings.model = "KELMO";
        sky.begin(simsky::centredGeometry(width, height), settings);
        std::vector<uint16_t> line(width);
        std::vector<double> image;
        for (int y = 0; y < height; ++y) {
            sky.renderLine(y, line.data());
            image.insert(image.end(), line.begin(), line.end());
        }
        // Sky electrons at 20 degrees: 0.05 + 0.01 per ms; bias 1000 ADU at 1 ADU per electron.
        const double centre = skyAround(image, width, width / 2 + 100, height / 2) - 1000;
        const double corner = skyAround(image, width, 30, 30) - 1000;
        EXPECT_NEAR(corner / centre, flat ? 1.0 : 0.9506, 0.01);  // medians of whole ADU
    }
}

// --- Noise of the sky's samples ------------------------------------------------------------------

// Samples of a flat sky far beyond the field's stars and hot pixels (sky positions from 20000
// sensor pixels on) with no fixed pattern: bias + gain x (shot electrons + read noise), rounded.
class SkyNoiseTest : public KelvarinTest {
protected:
    static constexpr int side = 1024;
    void SetUp() override {
        KelvarinTest::SetUp();
        connect("KELMO");
        simbus_set_flat_sky(1);
    }
    // One frame of the sky; the first and last 64 columns are overscan (bias and read noise).
    static std::vector<double> frame(simsky::Sky& sky, const simsky::Settings& settings,
                                     simsky::Mosaic mosaic = simsky::Mosaic::mono) {
        simsky::Geometry geometry = simsky::centredImage(side, side, 64, 0, side - 128, side, mosaic);
        geometry.skyLeft += 20000;
        geometry.skyTop += 20000;
        sky.begin(geometry, settings);
        std::vector<uint16_t> line(side);
        std::vector<double> samples;
        for (int y = 0; y < side; ++y) {
            sky.renderLine(y, line.data());
            samples.insert(samples.end(), line.begin(), line.end());
        }
        return samples;
    }
    // Correlation of the samples with those lag further on, over the whole frame.
    static double correlation(const std::vector<double>& a, const std::vector<double>& b, size_t lag) {
        double sa = 0, sb = 0, sab = 0, saa = 0, sbb = 0;
        const size_t n = a.size() - lag;
        for (size_t i = 0; i < n; ++i) {
            const double x = a[i], y = b[i + lag];
            sa += x, sb += y, sab += x * y, saa += x * x, sbb += y * y;
        }
        const double cov = sab / n - sa / n * (sb / n);
        return cov / std::sqrt((saa / n - sa / n * (sa / n)) * (sbb / n - sb / n * (sb / n)));
    }
};

// Mean electrons of a sample: sky 0.05 (tinted 0.9 red, 1.0 green, 0.8 blue on a mosaic) and dark
// current 0.01 per ms at 20 degrees. A sample's variance in ADU is gain^2 (electrons + readNoise^2),
// plus 1/12 for rounding a continuous value (not when gain 1 and no read noise leave Poisson counts
// whole). The standard error of a variance of n samples is sqrt((kappa4 + 2 sigma^4) / n), kappa4 =
// gain^4 x electrons for Poisson counts and 0 for normal deviates; means and variances are checked
// within 5 standard errors. On a mosaic each colour is checked apart: at 550 ms green (33 electrons)
// and red (30.25) lie above the Poisson limit of 30, blue (27.5) below it, on the lines green
// shares with blue. The samples of a grey sky are uncorrelated with their neighbours on the line, 8
// samples on (the generator's interleave), on the next line and in the next frame (within
// 5 / sqrt(n)); successive frames differ.
TEST_F(SkyNoiseTest, SamplesHaveTheModelsMeanAndVarianceAndAreIndependent) {
    const struct {
        const char* what;
        double exposureMs, gain, readNoise;
        bool overscan;  // the overscan columns have the image's distribution
        bool mosaic;    // G B / R G
    } cases[] = {
        {"read noise alone", 0, 10, 8, true, false},
        {"Poisson shot noise of 6 electrons", 100, 1, 0, false, false},
        {"normal shot noise of 60 electrons", 1000, 1, 0, false, false},
        {"Poisson shot noise and read noise", 100, 3, 2, false, false},
        {"normal shot noise and read noise", 1000, 2, 5, false, false},
        {"a mosaic across the Poisson limit", 550, 1, 0, false, true},
    };
    constexpr double bias = 1000;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        simsky::Sky sky;
        simsky::Settings settings;
        settings.exposureMs = c.exposureMs;
        settings.gain = c.gain;
        settings.bias = bias;
        settings.readNoise = c.readNoise;
        settings.model = "KELMO";
        const simsky::Mosaic mosaic = c.mosaic ? simsky::Mosaic::greenBlueFirst : simsky::Mosaic::mono;
        const std::vector<double> a = frame(sky, settings, mosaic), b = frame(sky, settings, mosaic);
        ASSERT_NE(a, b);
        // The samples checked, by site: 0 green (or grey), 1 red, 2 blue; -1 left out.
        const auto siteOf = [&](int x, int y) {
            if (x < 64 || x >= side - 64) return c.overscan ? 0 : -1;
            const int column = (x - 64) & 1, row = y & 1;
            return !c.mosaic || row == column ? 0 : row == 0 ? 2 : 1;
        };
        constexpr double tint[] = {1.0, 0.9, 0.8};
        for (int site = 0; site < (c.mosaic ? 3 : 1); ++site) {
            SCOPED_TRACE(testing::Message() << "site " << site);
            const double electrons = (0.05 * (c.mosaic ? tint[site] : 1.0) + 0.01) * c.exposureMs;
            const bool poisson = electrons < 30, whole = c.gain == 1 && c.readNoise == 0 && poisson;
            const double variance = c.gain * c.gain * (electrons + c.readNoise * c.readNoise) + (whole ? 0 : 1.0 / 12);
            const double kappa4 = poisson ? std::pow(c.gain, 4) * electrons : 0;
            double sum = 0, squares = 0, n = 0;
            for (int y = 0; y < side; ++y)
                for (int x = 0; x < side; ++x)
                    if (siteOf(x, y) == site) {
                        const double v = a[static_cast<size_t>(y) * side + x];
                        sum += v, squares += v * v, ++n;
                    }
            const double mean = sum / n, sampleVariance = squares / n - mean * mean;
            EXPECT_NEAR(mean, bias + c.gain * electrons, 5 * std::sqrt(variance / n));
            EXPECT_NEAR(sampleVariance, variance, 5 * std::sqrt((kappa4 + 2 * variance * variance) / n));
        }
        if (c.mosaic) continue;  // the colours' means differ from sample to sample
        const int width = c.overscan ? side : side - 128;
        const auto image = [&](const std::vector<double>& samples) {
            std::vector<double> kept;
            for (int y = 0; y < side; ++y)
                for (int x = 0; x < side; ++x)
                    if (siteOf(x, y) == 0) kept.push_back(samples[static_cast<size_t>(y) * side + x]);
            return kept;
        };
        const std::vector<double> first = image(a), second = image(b);
        const double n = static_cast<double>(first.size());
        for (const size_t lag : {size_t{1}, size_t{8}, static_cast<size_t>(width)}) {
            SCOPED_TRACE(testing::Message() << "lag " << lag);
            EXPECT_NEAR(correlation(first, first, lag), 0, 5 / std::sqrt(n));
        }
        EXPECT_NEAR(correlation(first, second, 0), 0, 5 / std::sqrt(n));
    }
}

// Below the Poisson limit a sample's electrons are Poisson counts, whole at gain 1 without read
// noise: the share of samples at each count k within 5 standard errors, sqrt(p (1 - p) / n), of
// exp(-m) m^k / k!, for the 0.6, 6 and 24 electrons of 10, 100 and 400 ms.
TEST_F(SkyNoiseTest, ShotNoiseBelowTheLimitIsPoisson) {
    for (const double exposureMs : {10.0, 100.0, 400.0}) {
        SCOPED_TRACE(testing::Message() << exposureMs << " ms");
        simsky::Sky sky;
        simsky::Settings settings;
        settings.exposureMs = exposureMs;
        settings.bias = 1000;
        settings.readNoise = 0;
        settings.model = "KELMO";
        const std::vector<double> samples = frame(sky, settings);
        std::vector<double> counts(200);
        double n = 0;
        for (int y = 0; y < side; ++y)
            for (int x = 64; x < side - 64; ++x) {
                const double k = samples[static_cast<size_t>(y) * side + x] - 1000;
                ASSERT_GE(k, 0);
                ASSERT_LT(k, 200);
                ++counts[static_cast<size_t>(k)], ++n;
            }
        const double m = 0.06 * exposureMs;
        double p = std::exp(-m);
        for (int k = 0; k < 60; ++k, p *= m / k) {
            SCOPED_TRACE(testing::Message() << k << " electrons");
            EXPECT_NEAR(counts[static_cast<size_t>(k)] / n, p, 5 * std::sqrt(p * (1 - p) / n) + 1 / n);
        }
    }
}

}  // namespace
}  // namespace kelvarin::test
