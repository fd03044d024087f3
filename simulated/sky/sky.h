// The synthetic sky every simulated camera photographs: a fixed star field over many magnitudes, sky
// background with a mild gradient, vignetting, dark current that doubles every 6 degrees, each
// camera's own hot pixels and fixed line and column pattern, bias, read noise (normal deviates) and
// shot noise (Poisson at faint levels), and for colour sensors a Bayer mosaic of coloured stars.
//
// Sky coordinates are sensor pixels measured from the field centre, where a bright red reference
// star stands (magnitude 3: 3786.4 electrons per ms in all); a device places its frame on the sky
// through Geometry. A star is a Moffat profile whose width is the seeing through the optics (the
// bus's focal length, aperture, focuser and seeing) in the model's pixels; it is integrated over the
// area of every sample, so a star's samples add up to its flux whatever the binning. Samples are
// 16-bit ADU; 8-bit devices keep the high byte.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "noise.h"
#include "pointed_field.h"

namespace simsky {

// Colour filter of a sensor, its phase counted from the first sample of the exposed image. CIRMA's
// is G B / R G and the colour ARDEN's G R / B G: the mosaics that OpenCV's BayerGR2BGR and
// BayerGB2BGR decode (OpenCV names a mosaic by its second row's second and third samples).
enum class Mosaic : uint8_t {
    mono,
    greenRedFirst,   // G R / B G
    greenBlueFirst,  // G B / R G
};

enum Channel : uint8_t { red = 0, green = 1, blue = 2 };

// How the samples of a frame lie on the sky.
struct Geometry {
    int width = 0, height = 0;  // samples per line, lines
    int binX = 1, binY = 1;     // sensor pixels per sample
    // The exposed image inside the frame; samples outside it are dark (overscan, reference columns).
    int imageLeft = 0, imageTop = 0, imageWidth = 0, imageHeight = 0;
    double skyLeft = 0, skyTop = 0;  // sky position of the centre of sample (0, 0)
    Mosaic mosaic = Mosaic::mono;

    bool operator==(const Geometry&) const = default;
};

// A frame of width x height samples, all exposed, whose sample (width / 2, height / 2) is centred
// on the reference star.
Geometry centredGeometry(int width, int height, int binX = 1, int binY = 1, Mosaic mosaic = Mosaic::mono);
// The same with only the rectangle (left, top, w, h) exposed, centred on the reference star.
Geometry centredImage(int width, int height, int left, int top, int w, int h, Mosaic mosaic = Mosaic::mono);

// Channel of sample (x, y) of a frame of this geometry.
Channel channelAt(const Geometry& geometry, int x, int y);

// The offsets a sensor adds to whole lines and columns, rms in units of its read noise (so that they
// scale with gain as the read noise does): fixed ones of the sensor, and one per line and frame.
struct FixedPattern {
    double row = 0, column = 0;  // fixed per sensor line and column
    double rowNoise = 0;         // drawn anew for every line of every frame
};
// A CMOS sensor's: small line and column offsets and some line noise of its rolling readout.
constexpr FixedPattern cmosPattern{0.2, 0.15, 0.2};
// ARDEN-52's sensor, whose reference columns let the host remove its line noise.
constexpr FixedPattern rowNoiseSensorPattern{0.2, 0.15, 0.6};
// A CCD's: faint column structure, hardly any line pattern.
constexpr FixedPattern ccdPattern{0.03, 0.05, 0};

// What the camera was programmed with, for one frame.
struct Settings {
    double exposureMs = 0;                       // integration time
    double gain = 1;                             // ADU per electron
    double bias = 1000;                          // ADU
    double temperature = 20;                     // sensor, degrees Celsius
    double shiftX = 0, shiftY = 0;               // field shift by guiding, arcseconds (+x east, +y north)
    std::array<double, 3> channelGain{1, 1, 1};  // colour balance: red, green, blue
    double readNoise = 8;                        // electrons rms, gain x readNoise ADU
    FixedPattern pattern{};                      // line and column offsets, in read noise
    std::string_view model;                      // pixels (optics.h), hot pixels, pattern and noise seed
};

// Read noise of an 8-bit readout: one ADU of its 8 bits (256 of 16) at every gain, as an 8-bit
// camera shows it, given the readout's ADU (of 16 bits) per electron.
inline double eightBitReadNoise(double gain) { return gain > 0 ? 256.0 / gain : 0.0; }
// The same for a 12-bit readout: 16 ADU of 16 bits.
inline double twelveBitReadNoise(double gain) { return gain > 0 ? 16.0 / gain : 0.0; }

// Electron rates at 20 degrees, per sensor pixel and millisecond.
constexpr double skyRate = 0.05;
constexpr double darkRate = 0.01;

// Dark current relative to 20 degrees: doubles every 6 degrees.
double darkFactor(double temperature);

// A star of the fixed field: sky position in sensor pixels from the field centre, total rate in
// electrons per ms, and the response of the red, green and blue filters.
struct CatalogueStar {
    double x, y;
    double flux;
    std::array<float, 3> colour;
};

// The fixed field every camera photographs, the reference star first: what a test compares the
// stars it finds in a picture with.
const std::vector<CatalogueStar>& starCatalogue();

// Renders frames of one camera. Without a pointing (currentPointing) the camera sees the synthetic
// field; with one, the catalogue stars there through the model's optics. The star flux of a
// geometry is computed once and kept until the geometry, the guide shift, the optics or the pointing
// changes; a frame is then one pass of flux x exposure x gain + sky + dark + bias + pattern + shot
// and read noise. The noise generator is seeded on the first frame after each configuration of the
// bus (simbus_seed, else the time) together with the model.
class Sky {
public:
    // Sets the geometry and settings of the next frame.
    void begin(const Geometry& geometry, const Settings& settings);
    // Sample values of line y (0 <= y < height), width samples.
    void renderLine(int y, uint16_t* out);
    // count dark samples (bias and read noise), such as the samples a camera sends before its image.
    void renderDark(uint16_t* out, int count);

    const Geometry& geometry() const { return geometry_; }
    // FWHM of the stars of the current frame, sensor pixels.
    double starFwhmPixels() const { return fwhmPixels_; }

private:
    struct HotPixel {
        int x, y;
        float rate;  // electrons per ms at 20 degrees
    };
    struct Optics {
        double pixelAngle = 0;  // radians per unbinned pixel
        double alpha = 0;       // Moffat width, sensor pixels
        bool flat = false;
        bool operator==(const Optics&) const = default;
    };
    void seed();
    void prepareFlux();
    void renderDark(uint16_t* out, int count, float bias, int firstColumn);

    Geometry geometry_{};
    Settings settings_{};
    Optics optics_{};
    double fwhmPixels_ = 0;
    std::string model_;
    uint64_t modelSeed_ = 0;
    double cachedShiftX_ = 0, cachedShiftY_ = 0;  // sensor pixels
    bool cached_ = false;
    bool pointed_ = false;
    double pointingRa_ = 0, pointingDec_ = 0;
    PointedField pointedField_;
    std::vector<float> flux_;        // star electrons per ms, per exposed sample (vignetted)
    std::vector<float> columnMm_;    // sensor x of each sample, mm from the centre
    std::vector<float> columnOffset_;  // fixed column pattern of each sample, in read noise
    std::vector<HotPixel> hotPixels_;
    uint32_t seededIn_ = 0;  // bus configuration of the last seeding; 0: never seeded
    Noise noise_;
    // A line's working rows: mean and drawn electrons, shot and read noise deviates.
    std::vector<float> means_, electrons_, shotNormals_, readNormals_;
};

}  // namespace simsky
