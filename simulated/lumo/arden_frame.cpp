// The frames of the ARDEN sensors, decoded from what their registers and firmware were told: the
// window, the exposure (shutter rows x row time, plus the firmware timer) and the gain.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "arden_camera.h"
#include "optics.h"

namespace simlumo {
namespace {

constexpr int headerBytes = 5;
constexpr double minimumFrameMs = 10.0;
constexpr double bias = 2048;       // ADU: 8 in the 8-bit frames
constexpr double temperature = 25;  // uncooled
// Read noise of sub-type 6's 12-bit readout, electrons; the 8-bit frames (every frame of sub-types
// 1, 2, 9, sub-type 6 at 8 bits) keep the high byte and show an ADU of noise.
constexpr double subtype6ReadNoise = 8;

// Sub-type 1: window registers, row time and the register-0x35 gain steps.
constexpr uint16_t reg1RowStart = 0x01, reg1ColumnStart = 0x02, reg1Rows = 0x03, reg1Columns = 0x04,
                   reg1HorizontalBlank = 0x05, reg1Shutter = 0x09, reg1ShutterDelay = 0x0C, reg1Gain = 0x35;
constexpr int sensor1CentreColumn = 656, sensor1CentreRow = 520;
// Columns 0-13 and 1298-1311 of sub-type 1 are covered reference columns.
constexpr int sensor1FirstActive = 14, sensor1EndActive = 1298;

// Sub-type 6.
constexpr uint16_t reg6FirstRow = 0x3002, reg6FirstColumn = 0x3004, reg6LastRow = 0x3006, reg6LastColumn = 0x3008,
                   reg6LineLength = 0x300C, reg6Shutter = 0x3012, reg6GreenB = 0x3056, reg6Blue = 0x3058,
                   reg6Red = 0x305A, reg6Global = 0x305E, reg6ColumnGain = 0x30B0, reg6Boost = 0x3100,
                   reg6AnalogTrim = 0x3EE4;
constexpr int sensor6CentreColumn = 644, sensor6CentreRow = 484;

// Sub-type 2.
constexpr uint16_t reg2Rows = 0x03, reg2Columns = 0x04, reg2HorizontalBlank = 0x05, reg2Shutter = 0x09,
                   reg2RowMode = 0x22, reg2ColumnMode = 0x23, reg2GreenGain = 0x2B;

// Sub-type 9: integration rows, dummy lines, gain; fixed row time.
constexpr uint16_t reg9Gain = 0x01, reg9RowsHigh = 0x08, reg9RowsLow = 0x10, reg9DummyLow = 0x2D, reg9DummyHigh = 0x2E;
constexpr double sensor9RowUs = 39.21;

struct Readout {
    simsky::Geometry geometry;
    double exposureMs = 0;
    double gain = 1;  // ADU per electron
    double readNoise = subtype6ReadNoise;  // of a 16-bit frame
    std::array<double, 3> channelGain{1, 1, 1};
};

bool fastClock(const ArdenCamera& c) { return c.speedCode == 2 || (c.speedCode == 1 && c.transfer16); }

simsky::Mosaic mosaic(const ArdenCamera& c) { return c.colour ? simsky::Mosaic::greenRedFirst : simsky::Mosaic::mono; }

// A window of the sensor: sample (0, 0) is sensor pixel (left, top).
simsky::Geometry sensorWindow(int width, int height, int left, int top, int centreColumn, int centreRow,
                              simsky::Mosaic pattern) {
    simsky::Geometry g = simsky::centredGeometry(width, height, 1, 1, pattern);
    g.skyLeft = left - centreColumn;
    g.skyTop = top - centreRow;
    return g;
}

// Index into the 73 steps of register 0x35, whose values come in four runs.
int gainStep1(uint16_t value) {
    if (value <= 0x1F) return std::max(value - 0x04, 0);
    if (value <= 0x5F) return value - 0x35;
    if (value <= 0x6E7) return std::max(value - 0x6A3, 43);
    return std::min(value - 0x6B7, 72);
}

Readout readoutSubtype1(const ArdenCamera& c) {
    Readout r;
    const int columns = c.value(reg1Columns) + 1, rows = c.value(reg1Rows) + 1;
    const int left = c.value(reg1ColumnStart), top = c.value(reg1RowStart);
    r.geometry = sensorWindow(columns, rows, left, top, sensor1CentreColumn, sensor1CentreRow, mosaic(c));
    const int first = std::clamp(sensor1FirstActive - left, 0, columns);
    r.geometry.imageLeft = first;
    r.geometry.imageWidth = std::clamp(sensor1EndActive - left, first, columns) - first;
    const double pixelUs = fastClock(c) ? 1.0 / 48 : 1.0 / 24;
    const double rowUs = (columns + (c.value(reg1HorizontalBlank) - 17) + 242) * pixelUs;
    const double us = c.value(reg1Shutter) * rowUs - (180 + 4.0 * c.value(reg1ShutterDelay)) * pixelUs;
    r.exposureMs = std::max(us, 0.0) / 1000.0 + c.longExposureMs;
    r.gain = 4.0 * std::exp2(gainStep1(c.value(reg1Gain)) / 18.0);
    return r;
}

Readout readoutSubtype6(const ArdenCamera& c) {
    Readout r;
    int firstColumn = c.value(reg6FirstColumn), firstRow = c.value(reg6FirstRow);
    int columns = c.value(reg6LastColumn) - firstColumn + 1, rows = c.value(reg6LastRow) - firstRow + 1;
    if (columns <= 0 || rows <= 0) columns = 1280, rows = 960, firstColumn = firstRow = 4;
    r.geometry = sensorWindow(columns, rows, firstColumn, firstRow, sensor6CentreColumn, sensor6CentreRow, mosaic(c));
    const double pixelUs = 1.0 / (fastClock(c) ? 48 : 24);
    r.exposureMs = c.value(reg6Shutter) * c.value(reg6LineLength) * pixelUs / 1000.0 + c.longExposureMs;
    // Analog: column gain x1, x2, x4, x8 and a x1.25 trim; digital gain with five fractional bits.
    const double analog =
        (1 << ((c.value(reg6ColumnGain) >> 4) & 3)) * (c.value(reg6AnalogTrim) == 0xD308 ? 1.25 : 1.0);
    double digital = c.value(reg6Global) / 32.0;
    if (c.colour && c.value(reg6GreenB) != 0) {
        const double green = c.value(reg6GreenB);
        digital = green / 32.0;
        r.channelGain = {c.value(reg6Red) / green, 1.0, c.value(reg6Blue) / green};
    }
    const double boost = c.value(reg6Boost) == 4 ? 2.0 : 1.0;
    r.gain = std::clamp(analog * digital * boost / 2.0, 0.25, 256.0);
    return r;
}

Readout readoutSubtype2(const ArdenCamera& c) {
    Readout r;
    const int columns = c.value(reg2Columns) + 1, rows = c.value(reg2Rows) + 1;
    r.geometry = simsky::centredGeometry(columns, rows, 1, 1, mosaic(c));
    static constexpr int rowTerm[] = {331, 673, 999, 999}, columnTerm[] = {38, 22, 14, 14};
    const uint16_t rowMode = c.value(reg2RowMode), columnMode = c.value(reg2ColumnMode);
    const int divisor = (columnMode & 7) + 1;
    const double rowUs = (columns / divisor + rowTerm[(rowMode >> 4) & 3] + columnTerm[(columnMode >> 4) & 3] +
                          c.value(reg2HorizontalBlank)) /
                         48.0;
    r.exposureMs = c.value(reg2Shutter) * rowUs / 1000.0 + c.longExposureMs;
    // Green gain: two fine ranges (0x0A00 + h, 0x0A40 + h) and a coarse one (h x 256 + 0x5F).
    const uint16_t green = c.value(reg2GreenGain);
    double level;
    if (green >> 8 == 0x0A && (green & 0xFF) < 0x80)
        level = (green & 0x3F) * 2.25 / ((green & 0x40) ? 4 : 8);
    else
        level = ((green >> 8) / 8.0 + 1.0) * 31.0 / 4.0;
    r.gain = 1.0 + level / 4.0;
    return r;
}

Readout readoutSubtype9(const ArdenCamera& c) {
    Readout r;
    r.geometry = simsky::centredGeometry(c.resolutionWidth, c.resolutionHeight, 1, 1, mosaic(c));
    const int rows = (c.value(reg9RowsHigh) & 0xFF) << 8 | (c.value(reg9RowsLow) & 0xFF);
    const int dummy = (c.value(reg9DummyHigh) & 0xFF) << 8 | (c.value(reg9DummyLow) & 0xFF);
    r.exposureMs = (rows + dummy) * sensor9RowUs / 1000.0;
    r.gain = 1.0 + (c.value(reg9Gain) & 0xFF) / 8.0;
    return r;
}

Readout readout(const ArdenCamera& c) {
    switch (c.subtype) {
        case 1:
            return readoutSubtype1(c);
        case 6:
            return readoutSubtype6(c);
        case 2:
            return readoutSubtype2(c);
        case 9:
            return readoutSubtype9(c);
        default:
            return {};
    }
}

}  // namespace

double frameTime(const ArdenCamera& camera) { return std::max(readout(camera).exposureMs, minimumFrameMs); }

// Samples of 16-bit frames go most significant byte first, from a 12-bit converter: the host keeps
// the first byte of every sample.
void renderFrame(ArdenCamera& c, uint8_t* buffer, double now) {
    const Readout r = readout(c);
    const simsky::Geometry& g = r.geometry;
    const size_t payload = static_cast<size_t>(c.rawLength) - headerBytes;
    const size_t samples = static_cast<size_t>(g.width) * g.height;
    const size_t bytesPerSample = samples > 0 && payload >= 2 * samples ? 2 : 1;
    simsky::Settings settings;
    settings.exposureMs = r.exposureMs;
    settings.gain = r.gain;
    // At least an ADU of the readout's 8 or 12 bits at every gain, as such a camera shows it.
    settings.readNoise =
        bytesPerSample == 1 ? simsky::eightBitReadNoise(r.gain) : std::max(r.readNoise, simsky::twelveBitReadNoise(r.gain));
    settings.bias = bias;
    settings.temperature = temperature;
    settings.channelGain = r.channelGain;
    // ARDEN-52 sends reference columns with every line, from which the host removes its line noise.
    settings.pattern = c.subtype == 1 ? simsky::rowNoiseSensorPattern : simsky::cmosPattern;
    settings.model = simsky::ardenModel(c.subtype);
    c.mount.shiftAt(now, settings.shiftX, settings.shiftY);
    c.sky.begin(g, settings);

    std::memset(buffer, 0, headerBytes);
    const size_t lineBytes = static_cast<size_t>(g.width) * bytesPerSample;
    const size_t lines = lineBytes ? std::min(static_cast<size_t>(g.height), payload / lineBytes) : 0;
    std::vector<uint16_t> line(static_cast<size_t>(g.width));
    uint8_t* out = buffer + headerBytes;
    for (size_t y = 0; y < lines; ++y, out += lineBytes) {
        c.sky.renderLine(static_cast<int>(y), line.data());
        if (bytesPerSample == 1) {
            for (size_t x = 0; x < line.size(); ++x) out[x] = static_cast<uint8_t>(line[x] >> 8);
        } else {
            for (size_t x = 0; x < line.size(); ++x) {
                out[2 * x] = static_cast<uint8_t>(line[x] >> 8);
                out[2 * x + 1] = static_cast<uint8_t>(line[x] & 0xF0);
            }
        }
    }
    std::memset(out, 0, payload - lines * lineBytes);
}

}  // namespace simlumo
