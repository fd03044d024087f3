#include "sky.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "noise.h"
#include "optics.h"

namespace simsky {
namespace {

using Star = CatalogueStar;

// Moffat profile with beta 3: (1 + r^2 / alpha^2)^-3, normalised to a total of 1 (pi alpha^2 / 2
// before); its FWHM is 2 alpha sqrt(2^(1/3) - 1).
constexpr double pi = 3.14159265358979323846;
const double fwhmPerAlpha = 2.0 * std::sqrt(std::cbrt(2.0) - 1.0);
// Total rate of a magnitude 0 star.
constexpr double zeroPointFlux = 60000.0;
constexpr double referenceMagnitude = 3.0;
constexpr int fieldStars = 3000;
constexpr double fieldHalfWidth = 2000, fieldHalfHeight = 1500;
constexpr int hotPixelCount = 600;
// Sky and filter tint of the background.
constexpr std::array<double, 3> skyTint{0.9, 1.0, 0.8};
// Mean electrons below which shot noise is drawn from the Poisson distribution itself.
constexpr double poissonLimit = 30;
static_assert(poissonLimit <= Noise::poissonMeanLimit);

// Filter response of a star of colour index bv (-0.3 blue to 1.8 red).
std::array<float, 3> starColour(double bv) {
    auto clamp = [](double v) { return static_cast<float>(std::clamp(v, 0.1, 1.6)); };
    // The reference star, with index 1.5, gets 1.15 in red, 0.9 in green and 0.35 in blue.
    return {clamp(0.55 + 0.4 * bv), 0.9f, clamp(1.1 - 0.5 * bv)};
}

// Five magnitudes make a factor of 100: magnitude 5 gives 600 electrons per ms.
double magnitudeFlux(double magnitude) { return zeroPointFlux * std::pow(10.0, -0.4 * magnitude); }

// The field: the reference star at the centre, then stars whose count grows with magnitude.
const std::vector<Star>& starField() {
    // Built on first use and then shared by all Sky objects, which only read it.
    static const std::vector<Star> field = [] {
        std::vector<Star> stars;
        stars.push_back({0.0, 0.0, magnitudeFlux(referenceMagnitude), starColour(1.5)});
        SplitMix random{20261222};
        // Inverts a star count that grows as 10^(0.3 m) between magnitudes 4 and 13. A uniform
        // value of 0.5 gives about magnitude 12.0, so half of the stars drawn are fainter than
        // that.
        const double bright = std::pow(10.0, 0.3 * 4.0), faint = std::pow(10.0, 0.3 * 13.0);
        for (int i = 0; i < fieldStars; ++i) {
            const double x = (random.uniform() * 2 - 1) * fieldHalfWidth;
            const double y = (random.uniform() * 2 - 1) * fieldHalfHeight;
            const double magnitude = std::log10(bright + random.uniform() * (faint - bright)) / 0.3;
            const double bv = -0.3 + 2.1 * random.uniform();
            // The test comes after all four numbers are drawn, so dropping a star leaves the later
            // ones where they are.
            if (std::abs(x) < 40 && std::abs(y) < 40) continue;  // the reference star stands alone
            stars.push_back({x, y, magnitudeFlux(magnitude), starColour(bv)});
        }
        return stars;
    }();
    return field;
}

struct FixedHotPixel {
    int x, y;  // sensor pixel from the centre
    // Electrons per ms at 20 degrees, where darkFactor() is 1.
    float rate;
};

// A camera's hot pixels, from its model: the same in every run.
std::vector<FixedHotPixel> hotPixelField(uint64_t modelSeed) {
    std::vector<FixedHotPixel> pixels;
    SplitMix random{modelSeed ^ 0x686F74ull};
    for (int i = 0; i < hotPixelCount; ++i) {
        const int x = static_cast<int>((random.uniform() * 2 - 1) * fieldHalfWidth);
        const int y = static_cast<int>((random.uniform() * 2 - 1) * fieldHalfHeight);
        const float rate = static_cast<float>(2.0 + 18.0 * random.uniform());
        if (std::abs(x) < 40 && std::abs(y) < 40) continue;
        pixels.push_back({x, y, rate});
    }
    return pixels;
}

uint64_t hashOf(std::string_view text) {
    uint64_t h = 0xCBF29CE484222325ull;  // FNV-1a
    for (const char c : text) h = (h ^ static_cast<unsigned char>(c)) * 0x100000001B3ull;
    return h;
}

// A normal deviate fixed by (seed, index): the fixed pattern of a sensor line or column.
double fixedNormal(uint64_t seed, int64_t index) {
    SplitMix random{seed ^ (static_cast<uint64_t>(index) * 0xD1B54A32D192ED03ull)};
    const double u = random.uniform(), v = random.uniform();
    return std::sqrt(-2.0 * std::log(1.0 - u)) * std::cos(2 * pi * v);
}

constexpr uint64_t rowSeed = 0x726F77ull, columnSeed = 0x636F6Cull;

// Vignetting and sky gradient at x, y mm from the centre of the sensor.
float vignetting(float xMm, float yMm) {
    constexpr float falloff = 0.15f / (15.0f * 15.0f);
    return std::max(1.0f - falloff * (xMm * xMm + yMm * yMm), 0.5f);
}
float gradient(float xMm, float yMm) { return 1.0f + 0.003f * (yMm - xMm); }

// The profile integrated over x from 0 to x at height y (sensor pixels from the star's centre):
// the closed form of the integral of (1 + (x^2 + y^2) / alpha^2)^-3 dx.
double moffatLine(double x, double y, double alpha) {
    const double s = 1.0 + y * y / (alpha * alpha), u = x / alpha, q = s + u * u;
    const double rootS = std::sqrt(s);
    return alpha *
           (u / (4 * s * q * q) + 3 * u / (8 * s * s * q) + 3 / (8 * s * s * rootS) * std::atan(u / rootS));
}

// Calls f(height, weight) at the nodes of a three-point Gauss-Legendre rule on every piece, at most a
// pixel long, of the heights top to bottom: the sum of weight x g(height) integrates g over them.
template <typename F>
void overHeights(double top, double bottom, F&& f) {
    constexpr double node = 0.7745966692414834, outer = 5.0 / 18, inner = 8.0 / 18;  // on [-1, 1], halved
    const int pieces = std::max(1, static_cast<int>(std::ceil(bottom - top)));
    const double length = (bottom - top) / pieces;
    for (int k = 0; k < pieces; ++k) {
        const double middle = top + (k + 0.5) * length, half = 0.5 * length;
        f(middle - node * half, outer * length);
        f(middle, inner * length);
        f(middle + node * half, outer * length);
    }
}

// Half the side of the square a star is drawn in, sensor pixels: out to where its profile falls
// below 0.002 electrons per ms and pixel, at least 8 pixels (or 3 FWHM). The same in every readout mode.
double footprintRadius(double flux, double alpha) {
    const double peak = flux * 2.0 / (pi * alpha * alpha);
    return std::clamp(alpha * std::sqrt(std::max(std::cbrt(peak / 0.002) - 1.0, 0.0)), std::max(8.0, 3 * alpha),
                      std::max(80.0, 8 * alpha));
}

// The profile integrated over the square of half side radius: a star's flux is spread over its
// square, so that its samples add up to its flux in every mode.
double squareIntegral(double radius, double alpha) {
    double sum = 0;
    overHeights(-radius, radius,
                [&](double height, double weight) { sum += weight * 2 * moffatLine(radius, height, alpha); });
    return sum;
}

// The first n elements of a working row kept between lines.
float* scratch(std::vector<float>& row, int n) {
    if (row.size() < static_cast<size_t>(n)) row.resize(static_cast<size_t>(n));
    return row.data();
}

// Clamps before the conversion because casting a float outside the range of uint16_t is undefined.
// Adding 0.5 rounds to nearest, and 65535.5 still truncates to 65535.
uint16_t toSample(float value) { return static_cast<uint16_t>(std::clamp(value, 0.0f, 65535.0f) + 0.5f); }

}  // namespace

const std::vector<CatalogueStar>& starCatalogue() { return starField(); }

Geometry centredGeometry(int width, int height, int binX, int binY, Mosaic mosaic) {
    Geometry geometry = centredImage(width, height, 0, 0, width, height, mosaic);
    geometry.binX = std::max(binX, 1);
    geometry.binY = std::max(binY, 1);
    // Replaces the offsets from centredImage(), which count samples, with sensor pixels: 1280
    // samples binned by 2 start at -1280, not -640.
    geometry.skyLeft = -(width / 2) * geometry.binX;
    geometry.skyTop = -(height / 2) * geometry.binY;
    return geometry;
}

// Puts the centre of the image area, not of the whole frame, on the field centre. With left 14 and
// w 1284, skyLeft is -(14 + 642) = -656. The position is clamped before the size, so the image
// area cannot reach past the frame.
Geometry centredImage(int width, int height, int left, int top, int w, int h, Mosaic mosaic) {
    Geometry geometry;
    geometry.width = std::max(width, 0);
    geometry.height = std::max(height, 0);
    geometry.imageLeft = std::clamp(left, 0, geometry.width);
    geometry.imageTop = std::clamp(top, 0, geometry.height);
    geometry.imageWidth = std::clamp(w, 0, geometry.width - geometry.imageLeft);
    geometry.imageHeight = std::clamp(h, 0, geometry.height - geometry.imageTop);
    geometry.skyLeft = -(geometry.imageLeft + geometry.imageWidth / 2);
    geometry.skyTop = -(geometry.imageTop + geometry.imageHeight / 2);
    geometry.mosaic = mosaic;
    return geometry;
}

// The pattern counts from the corner of the image area, so moving the window does not change its
// first colour. With greenRedFirst, even lines run green, red and odd lines blue, green. Mono
// answers green, so mono samples use the green channel gain.
Channel channelAt(const Geometry& geometry, int x, int y) {
    const int column = (x - geometry.imageLeft) & 1, row = (y - geometry.imageTop) & 1;
    switch (geometry.mosaic) {
        case Mosaic::greenRedFirst:
            return row == column ? green : row == 0 ? red : blue;
        case Mosaic::greenBlueFirst:
            return row == column ? green : row == 0 ? blue : red;
        case Mosaic::mono:
        default:
            return green;
    }
}

// Doubles every 6 degrees: 1 at 20 degrees, about 1.78 at 25 and 1/32 at -10.
double darkFactor(double temperature) { return std::exp2((temperature - 20.0) / 6.0); }

void Sky::seed() {
    seededIn_ = simbus_configuration();
    if (model_ != settings_.model || modelSeed_ == 0) {
        model_ = std::string(settings_.model);
        modelSeed_ = hashOf(model_) | 1;
    }
    uint64_t seed = 0;
    if (!simbus_seed(&seed))
        seed = static_cast<uint64_t>(std::chrono::system_clock::now().time_since_epoch().count()) ^
               static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) * 0x9E3779B97F4A7C15ull;
    noise_.seed(seed ^ modelSeed_);
}

void Sky::begin(const Geometry& geometry, const Settings& settings) {
    settings_ = settings;
    settings_.exposureMs = std::max(settings.exposureMs, 0.0);
    settings_.gain = std::max(settings.gain, 0.0);
    if (seededIn_ != simbus_configuration() || model_ != settings_.model) {
        seed();
        cached_ = false;  // another camera's hot pixels and pattern
    }
    double ra = 0, dec = 0;
    const bool pointed = currentPointing(ra, dec);
    Optics optics;
    optics.pixelAngle = pixelAngle(settings.model);
    fwhmPixels_ = starFwhmArcsec() * arcsecond / optics.pixelAngle;
    optics.alpha = std::max(fwhmPixels_ / fwhmPerAlpha, 0.05);
    optics.flat = simbus_flat_sky() != 0;
    // The guide shift is an angle on the sky: sensor pixels of this model behind this lens.
    const double shiftX = settings.shiftX * arcsecond / optics.pixelAngle;
    const double shiftY = settings.shiftY * arcsecond / optics.pixelAngle;
    const bool pointingChanged = pointed != pointed_ || (pointed && (ra != pointingRa_ || dec != pointingDec_));
    if (!cached_ || pointingChanged || !(optics == optics_) || !(geometry == geometry_) || shiftX != cachedShiftX_ ||
        shiftY != cachedShiftY_) {
        pointed_ = pointed;
        pointingRa_ = ra;
        pointingDec_ = dec;
        optics_ = optics;
        geometry_ = geometry;
        cachedShiftX_ = shiftX;
        cachedShiftY_ = shiftY;
        prepareFlux();
        cached_ = true;
    }
}

namespace {

// The catalogue stars of a frame of geometry g, out to its farthest corner and a star's radius beyond.
std::vector<Star> catalogueStars(PointedField& field, const Geometry& g, double ra, double dec, double pixelAngle,
                                 double shiftX, double shiftY) {
    const double right = g.skyLeft + static_cast<double>(g.width) * g.binX;
    const double bottom = g.skyTop + static_cast<double>(g.height) * g.binY;
    const double radius =
        std::hypot(std::max(std::abs(g.skyLeft), std::abs(right)), std::max(std::abs(g.skyTop), std::abs(bottom))) +
        100.0;
    // The pointing lies at the centre of the exposed image (between its middle samples when it has an
    // even number of them).
    const double centreX = g.skyLeft + (g.imageLeft + (g.imageWidth - 1) / 2.0) * g.binX;
    const double centreY = g.skyTop + (g.imageTop + (g.imageHeight - 1) / 2.0) * g.binY;
    std::vector<Star> stars;
    for (const FieldStar& star : field.stars(ra, dec, pixelAngle, shiftX, shiftY, radius))
        stars.push_back({centreX + star.x, centreY + star.y, magnitudeFlux(star.magnitude), starColour(star.bv)});
    return stars;
}

}  // namespace

void Sky::prepareFlux() {
    const Geometry& g = geometry_;
    flux_.assign(static_cast<size_t>(g.imageWidth) * g.imageHeight, 0.0f);
    hotPixels_.clear();
    // Where each sample lies on the sensor, and its column's fixed offset.
    const double pixelMm = pixelMicrons(settings_.model) * 1e-3;
    columnMm_.resize(static_cast<size_t>(g.width));
    columnOffset_.resize(static_cast<size_t>(g.width));
    for (int x = 0; x < g.width; ++x) {
        const double sensorX = g.skyLeft + static_cast<double>(x) * g.binX;
        columnMm_[x] = static_cast<float>(sensorX * pixelMm);
        columnOffset_[x] = static_cast<float>(fixedNormal(modelSeed_ ^ columnSeed, std::llround(sensorX)));
    }
    if (flux_.empty()) return;
    const double alpha = optics_.alpha;
    const bool mono = g.mosaic == Mosaic::mono;
    std::vector<double> edges, rowFlux;
    // With a pointing, the guide shift moves the pointing, and the stars come projected with it.
    const std::vector<Star> pointedStars = pointed_ ? catalogueStars(pointedField_, g, pointingRa_, pointingDec_,
                                                                     optics_.pixelAngle, cachedShiftX_, cachedShiftY_)
                                                    : std::vector<Star>{};
    const double shiftX = pointed_ ? 0 : cachedShiftX_, shiftY = pointed_ ? 0 : cachedShiftY_;
    for (const Star& star : pointed_ ? pointedStars : starField()) {
        const double sx = star.x + shiftX, sy = star.y + shiftY;  // sensor pixels
        if (std::abs(sx) > 1e6 || std::abs(sy) > 1e6) continue;   // guided far off the frame
        const double radius = footprintRadius(star.flux, alpha);
        // The samples the footprint touches: sample x covers skyLeft + (x - 1/2 .. x + 1/2) x binX.
        const auto sampleOf = [](double p, double origin, int bin) {
            return static_cast<int>(std::floor((p - origin) / bin + 0.5));
        };
        const int x0 = std::max(g.imageLeft, sampleOf(sx - radius, g.skyLeft, g.binX));
        const int x1 = std::min(g.imageLeft + g.imageWidth - 1, sampleOf(sx + radius, g.skyLeft, g.binX));
        const int y0 = std::max(g.imageTop, sampleOf(sy - radius, g.skyTop, g.binY));
        const int y1 = std::min(g.imageTop + g.imageHeight - 1, sampleOf(sy + radius, g.skyTop, g.binY));
        if (x0 > x1 || y0 > y1) continue;
        const double scale = star.flux / squareIntegral(radius, alpha);
        // Column edges relative to the star, cut to the footprint.
        edges.resize(static_cast<size_t>(x1 - x0 + 2));
        for (int x = x0; x <= x1 + 1; ++x)
            edges[x - x0] = std::clamp(g.skyLeft + (x - 0.5) * g.binX - sx, -radius, radius);
        rowFlux.resize(edges.size() - 1);
        for (int y = y0; y <= y1; ++y) {
            const double top = std::clamp(g.skyTop + (y - 0.5) * g.binY - sy, -radius, radius);
            const double bottom = std::clamp(g.skyTop + (y + 0.5) * g.binY - sy, -radius, radius);
            if (bottom <= top) continue;
            std::fill(rowFlux.begin(), rowFlux.end(), 0.0);
            overHeights(top, bottom, [&](double height, double weight) {
                double left = moffatLine(edges[0], height, alpha);
                for (size_t i = 0; i < rowFlux.size(); ++i) {
                    const double right = moffatLine(edges[i + 1], height, alpha);
                    rowFlux[i] += weight * (right - left);
                    left = right;
                }
            });
            float* row = flux_.data() + static_cast<size_t>(y - g.imageTop) * g.imageWidth - g.imageLeft;
            for (int x = x0; x <= x1; ++x) {
                const float response = mono ? 1.0f : star.colour[channelAt(g, x, y)];
                row[x] += static_cast<float>(scale * rowFlux[x - x0]) * response;
            }
        }
    }
    // The lens dims the stars away from the centre as it dims the sky.
    if (!optics_.flat) {
        for (int y = 0; y < g.imageHeight; ++y) {
            const float yMm = static_cast<float>((g.skyTop + static_cast<double>(g.imageTop + y) * g.binY) * pixelMm);
            float* row = flux_.data() + static_cast<size_t>(y) * g.imageWidth;
            for (int x = 0; x < g.imageWidth; ++x) row[x] *= vignetting(columnMm_[g.imageLeft + x], yMm);
        }
    }
    // Hot pixels belong to the sensor: guiding does not move them.
    for (const FixedHotPixel& hot : hotPixelField(modelSeed_)) {
        const int x = static_cast<int>(std::floor((hot.x - g.skyLeft) / g.binX + 0.5));
        const int y = static_cast<int>(std::floor((hot.y - g.skyTop) / g.binY + 0.5));
        if (x < g.imageLeft || x >= g.imageLeft + g.imageWidth || y < g.imageTop || y >= g.imageTop + g.imageHeight)
            continue;
        hotPixels_.push_back({x, y, hot.rate});
    }
    std::sort(hotPixels_.begin(), hotPixels_.end(), [](const HotPixel& a, const HotPixel& b) { return a.y < b.y; });
}

void Sky::renderDark(uint16_t* out, int count) {
    if (count <= 0) return;
    const float noise = static_cast<float>(settings_.gain * settings_.readNoise);
    const float bias = static_cast<float>(settings_.bias);
    float* read = scratch(readNormals_, count);
    noise_.normals(read, count);
    for (int i = 0; i < count; ++i) out[i] = toSample(bias + noise * read[i]);
}

// Dark samples of the columns from firstColumn on: bias, the column pattern and read noise.
void Sky::renderDark(uint16_t* out, int count, float bias, int firstColumn) {
    if (count <= 0) return;
    const float noise = static_cast<float>(settings_.gain * settings_.readNoise);
    const float column = noise * static_cast<float>(settings_.pattern.column);
    const float* offset = columnOffset_.data() + firstColumn;
    float* read = scratch(readNormals_, count);
    noise_.normals(read, count);
    for (int i = 0; i < count; ++i) out[i] = toSample(bias + column * offset[i] + noise * read[i]);
}

void Sky::renderLine(int y, uint16_t* out) {
    const Geometry& g = geometry_;
    // The line's offset moves the whole line, reference columns included: the fixed one of its
    // sensor line and this frame's line noise.
    const double lineNoise = settings_.gain * settings_.readNoise;
    const double sensorY = g.skyTop + static_cast<double>(y) * g.binY;
    double lineOffset = settings_.pattern.row * fixedNormal(modelSeed_ ^ rowSeed, std::llround(sensorY));
    if (settings_.pattern.rowNoise > 0) lineOffset += settings_.pattern.rowNoise * noise_.normal();
    const float bias = static_cast<float>(settings_.bias + lineNoise * lineOffset);
    if (y < g.imageTop || y >= g.imageTop + g.imageHeight || g.imageWidth == 0) {
        renderDark(out, g.width, bias, 0);
        return;
    }
    renderDark(out, g.imageLeft, bias, 0);
    const int right = g.imageLeft + g.imageWidth;
    renderDark(out + right, g.width - right, bias, right);

    // Per-line constants of the even and odd samples of the image (two colours on a mosaic line).
    const double t = settings_.exposureMs;
    const double area = static_cast<double>(g.binX) * g.binY;
    const float dark = static_cast<float>(darkRate * darkFactor(settings_.temperature) * area * t);
    const float yMm = static_cast<float>(sensorY * pixelMicrons(settings_.model) * 1e-3);
    float gain[2], sky[2];
    for (int p = 0; p < 2; ++p) {
        const Channel channel = channelAt(g, g.imageLeft + p, y);
        const double tint = g.mosaic == Mosaic::mono ? 1.0 : skyTint[channel];
        gain[p] = static_cast<float>(settings_.gain * settings_.channelGain[channel]);
        sky[p] = static_cast<float>(skyRate * tint * area * t);
    }
    const float exposure = static_cast<float>(t);
    const float readNoise = static_cast<float>(settings_.readNoise);
    const float column = static_cast<float>(settings_.readNoise * settings_.pattern.column);
    const float* flux = flux_.data() + static_cast<size_t>(y - g.imageTop) * g.imageWidth;
    const float* columnMm = columnMm_.data() + g.imageLeft;
    const float* columnOffset = columnOffset_.data() + g.imageLeft;
    uint16_t* image = out + g.imageLeft;
    const bool flat = optics_.flat;
    const int n = g.imageWidth;
    // Mean electrons of each sample, then its shot noise: a normal deviate of the same variance
    // where the mean reaches the Poisson limit, Poisson deviates below it.
    float* mean = scratch(means_, n);
    const float skyEven = sky[0], skyOdd = sky[1];
    int belowLimit = 0;
    for (int i = 0; i < n; ++i) {
        const float skyShare = (i & 1) ? skyOdd : skyEven;
        const float light = flat ? skyShare : skyShare * vignetting(columnMm[i], yMm) * gradient(columnMm[i], yMm);
        mean[i] = std::max(flux[i] * exposure + light + dark, 0.0f);
        belowLimit += mean[i] < poissonLimit;
    }
    float* electrons = scratch(electrons_, n);
    constexpr float limit = poissonLimit;
    if (belowLimit < n) {
        float* shot = scratch(shotNormals_, n);
        noise_.normals(shot, n);
        for (int i = 0; i < n; ++i) electrons[i] = mean[i] >= limit ? mean[i] + std::sqrt(mean[i]) * shot[i] : 0.0f;
    }
    if (belowLimit > 0) noise_.poissons(mean, electrons, n, limit);
    float* read = scratch(readNormals_, n);
    noise_.normals(read, n);
    const float gainEven = gain[0], gainOdd = gain[1];
    for (int i = 0; i < n; ++i) {
        const float value = electrons[i] + column * columnOffset[i] + readNoise * read[i];
        image[i] = toSample(bias + ((i & 1) ? gainOdd : gainEven) * value);
    }

    const auto firstHot = std::lower_bound(hotPixels_.begin(), hotPixels_.end(), y,
                                           [](const HotPixel& hot, int line) { return hot.y < line; });
    const double hotScale = darkFactor(settings_.temperature) * t;
    for (auto hot = firstHot; hot != hotPixels_.end() && hot->y == y; ++hot) {
        const int p = (hot->x - g.imageLeft) & 1;
        out[hot->x] = toSample(out[hot->x] + static_cast<float>(gain[p] * hot->rate * hotScale));
    }
}

}  // namespace simsky
