// Transfers of the legacy CCD cameras and HALVIX: 2 x padWords bytes of padding, then the raw frame
// of lineLength samples per line (8-bit, or 16-bit little-endian), the image inside it at the mode's
// crop rectangle and the rest of the frame overscan. HALVIX sends 1280 8-bit samples per line.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "vorncam_camera.h"

namespace simvorncam {
namespace {

using Models = std::array<const char*, 3>;

bool contains(const Models& models, const std::string& model) {
    for (const char* m : models)
        if (m && model == m) return true;
    return false;
}

// Readout modes of the legacy sensors: raw frame, image inside it, readout mode of request 0xB5.
struct LegacyMode {
    Models models;
    int rawWidth, rawHeight;
    int cropLeft, cropTop, cropWidth, cropHeight;
    uint8_t readoutMode;
};

constexpr LegacyMode legacyModes[] = {
    {{"CIRMA", "DELVO"}, 692, 300, 90, 0, 500, 300, 2},   {{"CIRMA", "DELVO", "FENRO"}, 692, 504, 32, 12, 640, 480, 0},
    {{"ESKAR"}, 1080, 480, 220, 0, 640, 480, 2},          {{"ESKAR"}, 1080, 788, 44, 10, 1024, 768, 0},
    {{"GALDI", "IRVEL"}, 1436, 480, 398, 0, 640, 480, 2}, {{"GALDI", "IRVEL"}, 1436, 1050, 35, 10, 1392, 1040, 0},
};

// Rolling-shutter timing: rows, short and long overheads (ms) per readout, line time (ms) per speed.
struct LegacyTiming {
    Models models;
    double rowsFull, shortFull, longFull;
    double rowsBinned, shortBinned, longBinned;
    double lineNormal, lineFast;
};

constexpr LegacyTiming legacyTimings[] = {
    {{"ESKAR"}, 787, 0.224, 4.9, 479, 1.2, 5.98, 0.0996, 0.054},
    {{"CIRMA", "DELVO", "FENRO"}, 503, 0.23, 3.2, 299, 0.845, 3.8, 0.066, 0.037},
    {{"GALDI"}, 1049, 0.225, 8.15, 479, 2.38, 10.29, 0.13, 0.07},
    {{"IRVEL"}, 1049, 0.229, 8.15, 479, 2.579, 11.14, 0.1302, 0.07},
};

constexpr double legacyBias = 1000;
constexpr double legacyTemperature = 25;
constexpr int halvixWidth = 1280, halvixHeight = 1024;
constexpr double halvixFrameMs = 40, halvixFrameRows = 1063;
constexpr double cmosBias = 2048, cmosRowNoise = 300;

// The mode of the frame the camera was told to send: its height fits the transfer, preferably
// exactly; otherwise the mode of the readout, or the whole frame as image.
LegacyMode frameMode(const VorncamCamera& c, int rows) {
    const LegacyMode* byReadout = nullptr;
    for (const LegacyMode& mode : legacyModes) {
        if (!contains(mode.models, c.model) || mode.rawWidth != c.legacy.lineLength) continue;
        if (mode.rawHeight == rows) return mode;
        if (mode.readoutMode == c.legacy.readoutMode && mode.rawHeight <= rows) byReadout = &mode;
    }
    if (byReadout) return *byReadout;
    return {{}, c.legacy.lineLength, rows, 0, 0, c.legacy.lineLength, rows, c.legacy.readoutMode};
}

double legacyGain(const VorncamCamera& c) {
    const double level = c.gainRange == 0 ? c.gainValue / 16.0 : 64 + c.gainRange;
    return 1.0 + level / 16.0;
}

// The frame's samples after skip bytes, 8-bit or 16-bit little-endian; the rest of buffer is zero.
void writeFrame(VorncamCamera& c, uint8_t* buffer, size_t bytes, size_t skip, int rows, bool eightBit) {
    const simsky::Geometry& g = c.sky.geometry();
    const size_t bytesPerSample = eightBit ? 1 : 2;
    const size_t lineBytes = static_cast<size_t>(g.width) * bytesPerSample;
    std::memset(buffer, 0, std::min(skip, bytes));
    c.line.resize(static_cast<size_t>(g.width));
    uint8_t* out = buffer + skip;
    for (int y = 0; y < rows; ++y, out += lineBytes) {
        c.sky.renderLine(y, c.line.data());
        if (eightBit) {
            for (size_t x = 0; x < c.line.size(); ++x) out[x] = static_cast<uint8_t>(c.line[x] >> 8);
        } else {
            for (size_t x = 0; x < c.line.size(); ++x) {
                out[2 * x] = static_cast<uint8_t>(c.line[x] & 0xFF);
                out[2 * x + 1] = static_cast<uint8_t>(c.line[x] >> 8);
            }
        }
    }
    const size_t written = skip + rows * lineBytes;
    if (written < bytes) std::memset(buffer + written, 0, bytes - written);
}

}  // namespace

double legacyExposureMs(const VorncamCamera& c) {
    for (const LegacyTiming& t : legacyTimings) {
        if (!contains(t.models, c.model)) continue;
        const bool full = c.legacy.readoutMode == 0;
        const double rows = full ? t.rowsFull : t.rowsBinned;
        const double line = c.legacy.speedCode == 0 ? t.lineNormal : t.lineFast;
        // Short: the rows left open after the shutter line, plus the overhead; long: the counter's
        // milliseconds plus a whole frame and the overhead, minus the shutter lines.
        if (c.longExposureCount == 0)
            return std::max(rows - c.shutterLines, 0.0) * line + (full ? t.shortFull : t.shortBinned);
        return c.longExposureCount + rows * line + (full ? t.longFull : t.longBinned) - c.shutterLines * line;
    }
    return 0;
}

double halvixExposureMs(const VorncamCamera& c) {
    const auto& r = c.halvixRegisters;
    const int frames = r[0x06] | r[0x07] << 8;
    const double startLine = std::min<double>(r[0x08] | r[0x09] << 8, halvixFrameRows);
    return halvixFrameMs * (halvixFrameRows - startLine) / halvixFrameRows + halvixFrameMs * frames;
}

void renderLegacyTransfer(VorncamCamera& c, uint8_t* buffer, size_t bytes) {
    const bool eightBit = c.legacy.eightBit == 1;
    const size_t skip = 2u * c.legacy.padWords;
    const size_t lineBytes = static_cast<size_t>(c.legacy.lineLength) * (eightBit ? 1 : 2);
    const int rows = lineBytes && bytes > skip ? static_cast<int>((bytes - skip) / lineBytes) : 0;
    const LegacyMode mode = frameMode(c, rows);
    const simsky::Mosaic mosaic = c.model == "CIRMA" ? simsky::Mosaic::greenBlueFirst : simsky::Mosaic::mono;
    simsky::Settings settings;
    settings.exposureMs = legacyExposureMs(c);
    settings.gain = legacyGain(c);
    settings.bias = legacyBias;
    settings.temperature = legacyTemperature;
    settings.model = c.model;
    c.sky.begin(simsky::centredImage(mode.rawWidth, mode.rawHeight, mode.cropLeft, mode.cropTop, mode.cropWidth,
                                     mode.cropHeight, mosaic),
                settings);
    writeFrame(c, buffer, bytes, skip, std::min(rows, mode.rawHeight), eightBit);
}

void renderHalvixTransfer(VorncamCamera& c, uint8_t* buffer, size_t bytes, double now) {
    const auto& r = c.halvixRegisters;
    // Gain registers 0x1C-0x1D count down from 4096 (0x1E = 0) or from 7681 (0x1E = 0x3F).
    const int value = r[0x1C] | r[0x1D] << 8;
    const int level = value == 0 ? 0 : std::max((r[0x1E] ? 7681 : 4096) - value, 0);
    simsky::Settings settings;
    settings.exposureMs = halvixExposureMs(c);
    settings.gain = 1.0 + level / 800.0;
    settings.bias = cmosBias;
    settings.temperature = legacyTemperature;
    settings.rowNoise = cmosRowNoise;
    settings.model = c.model;
    c.mount.shiftAt(now, settings.shiftX, settings.shiftY);
    c.sky.begin(simsky::centredGeometry(halvixWidth, halvixHeight), settings);
    writeFrame(c, buffer, bytes, 0, static_cast<int>(std::min<size_t>(bytes / halvixWidth, halvixHeight)), true);
}

}  // namespace simvorncam
