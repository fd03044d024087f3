// The synthetic sky every simulated camera photographs: a fixed star field of Moffat stars over many
// magnitudes, sky background, dark current that doubles every 6 degrees, a few hot pixels, bias, read
// noise and shot noise, and for colour sensors a Bayer mosaic of coloured stars.
//
// Sky coordinates are sensor pixels measured from the field centre, where a bright red reference
// star stands (magnitude 3: 3786.4 electrons per ms in all); a device places its frame on the sky
// through Geometry. Each star's profile is integrated over the area of every sample, so a star's
// samples add up to its flux whatever the binning. Samples are 16-bit ADU; 8-bit devices keep the
// high byte.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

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

// What the camera was programmed with, for one frame.
struct Settings {
    double exposureMs = 0;                       // integration time
    double gain = 1;                             // ADU per electron
    double bias = 1000;                          // ADU
    double temperature = 20;                     // sensor, degrees Celsius
    double shiftX = 0, shiftY = 0;               // field shift by guiding, sensor pixels
    std::array<double, 3> channelGain{1, 1, 1};  // colour balance: red, green, blue
    double rowNoise = 0;                         // ADU, one offset per line (CMOS)
    double readNoise = 8;                        // electrons rms, gain x readNoise ADU
    std::string_view model;                      // for the optics (optics.h) when the mount points
};

// Read noise of an 8-bit readout: one ADU of its 8 bits (256 of 16) at every gain, as an 8-bit
// camera shows it, given the readout's ADU (of 16 bits) per electron.
inline double eightBitReadNoise(double gain) { return gain > 0 ? 256.0 / gain : 0.0; }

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
// geometry is computed once and kept until the geometry, the guide shift or the pointing changes; a
// frame is then one pass of flux x exposure x gain + sky + dark + bias + shot and read noise.
class Sky {
public:
    // Sets the geometry and settings of the next frame.
    void begin(const Geometry& geometry, const Settings& settings);
    // Sample values of line y (0 <= y < height), width samples.
    void renderLine(int y, uint16_t* out);
    // count dark samples (bias and read noise), such as the samples a camera sends before its image.
    void renderDark(uint16_t* out, int count);

    const Geometry& geometry() const { return geometry_; }

private:
    struct HotPixel {
        int x, y;
        float rate;  // electrons per ms at 20 degrees
    };
    void prepareFlux();
    void renderDark(uint16_t* out, int count, float bias);
    uint64_t nextRandom();
    float gaussianPair(float& second);

    Geometry geometry_{};
    Settings settings_{};
    double cachedShiftX_ = 0, cachedShiftY_ = 0;
    bool cached_ = false;
    bool pointed_ = false;
    double pointingRa_ = 0, pointingDec_ = 0, pixelAngle_ = 0;
    PointedField pointedField_;
    std::vector<float> flux_;  // star electrons per ms, per exposed sample
    std::vector<HotPixel> hotPixels_;
    uint64_t random_ = 0x9E3779B97F4A7C15ull;
};

}  // namespace simsky
