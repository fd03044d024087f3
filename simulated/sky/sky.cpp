#include "sky.h"

#include <algorithm>
#include <cmath>

#include "optics.h"

namespace simsky {
namespace {

using Star = CatalogueStar;

// Moffat profile with beta 3: (1 + r^2 / alpha^2)^-3, normalised to a total of 1 (pi alpha^2 / 2 before).
constexpr double moffatAlpha = 3.0;  // FWHM about 3 pixels
constexpr double moffatNorm = 2.0 / (3.14159265358979323846 * moffatAlpha * moffatAlpha);
// Total rate of a magnitude 0 star.
constexpr double zeroPointFlux = 60000.0;
constexpr double referenceMagnitude = 3.0;
constexpr int fieldStars = 3000;
constexpr double fieldHalfWidth = 2000, fieldHalfHeight = 1500;
constexpr int hotPixelCount = 600;
// Sky and filter tint of the background.
constexpr std::array<double, 3> skyTint{0.9, 1.0, 0.8};

// Deterministic generator of the fixed field.
struct SplitMix {
    uint64_t state;
    uint64_t next() {
        uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    double uniform() { return static_cast<double>(next() >> 11) * (1.0 / 9007199254740992.0); }
};

// Filter response of a star of colour index bv (-0.3 blue to 1.8 red).
std::array<float, 3> starColour(double bv) {
    auto clamp = [](double v) { return static_cast<float>(std::clamp(v, 0.1, 1.6)); };
    return {clamp(0.55 + 0.4 * bv), 0.9f, clamp(1.1 - 0.5 * bv)};
}

double magnitudeFlux(double magnitude) { return zeroPointFlux * std::pow(10.0, -0.4 * magnitude); }

// The field: the reference star at the centre, then stars whose count grows with magnitude.
const std::vector<Star>& starField() {
    static const std::vector<Star> field = [] {
        std::vector<Star> stars;
        stars.push_back({0.0, 0.0, magnitudeFlux(referenceMagnitude), starColour(1.5)});
        SplitMix random{20261222};
        const double bright = std::pow(10.0, 0.3 * 4.0), faint = std::pow(10.0, 0.3 * 13.0);
        for (int i = 0; i < fieldStars; ++i) {
            const double x = (random.uniform() * 2 - 1) * fieldHalfWidth;
            const double y = (random.uniform() * 2 - 1) * fieldHalfHeight;
            const double magnitude = std::log10(bright + random.uniform() * (faint - bright)) / 0.3;
            const double bv = -0.3 + 2.1 * random.uniform();
            if (std::abs(x) < 40 && std::abs(y) < 40) continue;  // the reference star stands alone
            stars.push_back({x, y, magnitudeFlux(magnitude), starColour(bv)});
        }
        return stars;
    }();
    return field;
}

struct FixedHotPixel {
    int x, y;  // sensor pixel from the centre
    float rate;
};

const std::vector<FixedHotPixel>& hotPixelField() {
    static const std::vector<FixedHotPixel> field = [] {
        std::vector<FixedHotPixel> pixels;
        SplitMix random{6};
        for (int i = 0; i < hotPixelCount; ++i) {
            const int x = static_cast<int>((random.uniform() * 2 - 1) * fieldHalfWidth);
            const int y = static_cast<int>((random.uniform() * 2 - 1) * fieldHalfHeight);
            if (std::abs(x) < 40 && std::abs(y) < 40) continue;
            pixels.push_back({x, y, static_cast<float>(2.0 + 18.0 * random.uniform())});
        }
        return pixels;
    }();
    return field;
}

// The profile integrated over x from 0 to x at height y (sensor pixels from the star's centre):
// the closed form of the integral of (1 + (x^2 + y^2) / alpha^2)^-3 dx.
double moffatLine(double x, double y) {
    const double s = 1.0 + y * y / (moffatAlpha * moffatAlpha), u = x / moffatAlpha, q = s + u * u;
    const double rootS = std::sqrt(s);
    return moffatAlpha *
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
// below 0.002 electrons per ms and pixel, at least 8 pixels. The same in every readout mode.
double footprintRadius(double flux) {
    const double peak = flux * moffatNorm;
    return std::clamp(moffatAlpha * std::sqrt(std::max(std::cbrt(peak / 0.002) - 1.0, 0.0)), 8.0, 80.0);
}

// The profile integrated over the square of half side radius: a star's flux is spread over its
// square, so that its samples add up to its flux in every mode.
double squareIntegral(double radius) {
    double sum = 0;
    overHeights(-radius, radius, [&](double height, double weight) { sum += weight * 2 * moffatLine(radius, height); });
    return sum;
}

uint16_t toSample(float value) { return static_cast<uint16_t>(std::clamp(value, 0.0f, 65535.0f) + 0.5f); }

}  // namespace

const std::vector<CatalogueStar>& starCatalogue() { return starField(); }

Geometry centredGeometry(int width, int height, int binX, int binY, Mosaic mosaic) {
    Geometry geometry = centredImage(width, height, 0, 0, width, height, mosaic);
    geometry.binX = std::max(binX, 1);
    geometry.binY = std::max(binY, 1);
    geometry.skyLeft = -(width / 2) * geometry.binX;
    geometry.skyTop = -(height / 2) * geometry.binY;
    return geometry;
}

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

double darkFactor(double temperature) { return std::exp2((temperature - 20.0) / 6.0); }

void Sky::begin(const Geometry& geometry, const Settings& settings) {
    settings_ = settings;
    settings_.exposureMs = std::max(settings.exposureMs, 0.0);
    settings_.gain = std::max(settings.gain, 0.0);
    double ra = 0, dec = 0;
    const bool pointed = currentPointing(ra, dec);
    const double angle = pointed ? pixelAngle(settings.model) : 0;
    const bool pointingChanged =
        pointed != pointed_ || (pointed && (ra != pointingRa_ || dec != pointingDec_ || angle != pixelAngle_));
    if (!cached_ || pointingChanged || !(geometry == geometry_) || settings.shiftX != cachedShiftX_ ||
        settings.shiftY != cachedShiftY_) {
        pointed_ = pointed;
        pointingRa_ = ra;
        pointingDec_ = dec;
        pixelAngle_ = angle;
        geometry_ = geometry;
        cachedShiftX_ = settings.shiftX;
        cachedShiftY_ = settings.shiftY;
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
    if (flux_.empty()) return;
    const bool mono = g.mosaic == Mosaic::mono;
    std::vector<double> edges, rowFlux;
    // With a pointing, the guide shift moves the pointing, and the stars come projected with it.
    const std::vector<Star> pointedStars = pointed_ ? catalogueStars(pointedField_, g, pointingRa_, pointingDec_,
                                                                     pixelAngle_, cachedShiftX_, cachedShiftY_)
                                                    : std::vector<Star>{};
    const double shiftX = pointed_ ? 0 : cachedShiftX_, shiftY = pointed_ ? 0 : cachedShiftY_;
    for (const Star& star : pointed_ ? pointedStars : starField()) {
        const double sx = star.x + shiftX, sy = star.y + shiftY;  // sensor pixels
        if (std::abs(sx) > 1e6 || std::abs(sy) > 1e6) continue;   // guided far off the frame
        const double radius = footprintRadius(star.flux);
        // The samples the footprint touches: sample x covers skyLeft + (x - 1/2 .. x + 1/2) x binX.
        const auto sampleOf = [](double p, double origin, int bin) {
            return static_cast<int>(std::floor((p - origin) / bin + 0.5));
        };
        const int x0 = std::max(g.imageLeft, sampleOf(sx - radius, g.skyLeft, g.binX));
        const int x1 = std::min(g.imageLeft + g.imageWidth - 1, sampleOf(sx + radius, g.skyLeft, g.binX));
        const int y0 = std::max(g.imageTop, sampleOf(sy - radius, g.skyTop, g.binY));
        const int y1 = std::min(g.imageTop + g.imageHeight - 1, sampleOf(sy + radius, g.skyTop, g.binY));
        if (x0 > x1 || y0 > y1) continue;
        const double scale = star.flux / squareIntegral(radius);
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
                double left = moffatLine(edges[0], height);
                for (size_t i = 0; i < rowFlux.size(); ++i) {
                    const double right = moffatLine(edges[i + 1], height);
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
    // Hot pixels belong to the sensor: guiding does not move them.
    for (const FixedHotPixel& hot : hotPixelField()) {
        const int x = static_cast<int>(std::floor((hot.x - g.skyLeft) / g.binX + 0.5));
        const int y = static_cast<int>(std::floor((hot.y - g.skyTop) / g.binY + 0.5));
        if (x < g.imageLeft || x >= g.imageLeft + g.imageWidth || y < g.imageTop || y >= g.imageTop + g.imageHeight)
            continue;
        hotPixels_.push_back({x, y, hot.rate});
    }
    std::sort(hotPixels_.begin(), hotPixels_.end(), [](const HotPixel& a, const HotPixel& b) { return a.y < b.y; });
}

// xorshift64*: cheap and good enough for noise.
uint64_t Sky::nextRandom() {
    random_ ^= random_ >> 12;
    random_ ^= random_ << 25;
    random_ ^= random_ >> 27;
    return random_ * 0x2545F4914F6CDD1Dull;
}

// Two approximately normal values: each the sum of four random bytes, centred and scaled.
float Sky::gaussianPair(float& second) {
    const uint64_t r = nextRandom();
    const uint64_t pairs = (r & 0x00FF00FF00FF00FFull) + ((r >> 8) & 0x00FF00FF00FF00FFull);
    const uint32_t low = static_cast<uint32_t>((pairs & 0xFFFF) + ((pairs >> 16) & 0xFFFF));
    const uint32_t high = static_cast<uint32_t>(((pairs >> 32) & 0xFFFF) + ((pairs >> 48) & 0xFFFF));
    constexpr float scale = 1.0f / 147.8f;  // standard deviation of a sum of four bytes
    second = (static_cast<float>(high) - 510.0f) * scale;
    return (static_cast<float>(low) - 510.0f) * scale;
}

void Sky::renderDark(uint16_t* out, int count) { renderDark(out, count, static_cast<float>(settings_.bias)); }

void Sky::renderDark(uint16_t* out, int count, float bias) {
    const float noise = static_cast<float>(settings_.gain * settings_.readNoise);
    int i = 0;
    for (; i + 1 < count; i += 2) {
        float second;
        const float first = gaussianPair(second);
        out[i] = toSample(bias + noise * first);
        out[i + 1] = toSample(bias + noise * second);
    }
    if (i < count) {
        float second;
        out[i] = toSample(bias + noise * gaussianPair(second));
    }
}

void Sky::renderLine(int y, uint16_t* out) {
    const Geometry& g = geometry_;
    // Row noise moves the whole line, reference columns included.
    float bias = static_cast<float>(settings_.bias), unused;
    if (settings_.rowNoise > 0) bias += static_cast<float>(settings_.rowNoise) * gaussianPair(unused);
    if (y < g.imageTop || y >= g.imageTop + g.imageHeight || g.imageWidth == 0) {
        renderDark(out, g.width, bias);
        return;
    }
    renderDark(out, g.imageLeft, bias);
    const int right = g.imageLeft + g.imageWidth;
    renderDark(out + right, g.width - right, bias);

    // Per-line constants of the even and odd samples of the image (two colours on a mosaic line).
    const double t = settings_.exposureMs;
    const double area = static_cast<double>(g.binX) * g.binY;
    const double dark = darkRate * darkFactor(settings_.temperature) * area * t;
    float gain[2], background[2];
    for (int p = 0; p < 2; ++p) {
        const Channel channel = channelAt(g, g.imageLeft + p, y);
        const double tint = g.mosaic == Mosaic::mono ? 1.0 : skyTint[channel];
        gain[p] = static_cast<float>(settings_.gain * settings_.channelGain[channel]);
        background[p] = static_cast<float>(skyRate * tint * area * t + dark);
    }
    const float exposure = static_cast<float>(t);
    const float readNoise = static_cast<float>(settings_.readNoise);
    const float* flux = flux_.data() + static_cast<size_t>(y - g.imageTop) * g.imageWidth;
    uint16_t* image = out + g.imageLeft;
    auto sample = [&](int i, int p, float normal) {
        const float electrons = flux[i] * exposure + background[p];
        const float sigma = gain[p] * std::sqrt(electrons + readNoise * readNoise);
        image[i] = toSample(bias + gain[p] * electrons + sigma * normal);
    };
    int i = 0;
    for (; i + 1 < g.imageWidth; i += 2) {
        float second;
        const float first = gaussianPair(second);
        sample(i, 0, first);
        sample(i + 1, 1, second);
    }
    if (i < g.imageWidth) {
        float second;
        sample(i, 0, gaussianPair(second));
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
