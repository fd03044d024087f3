// Transfers of the legacy CCD cameras and HALVIX: the padding of the camera's readout mode, then the
// raw frame (8-bit, or 16-bit little-endian), the image inside it at the mode's crop rectangle and
// the rest of the frame overscan. The camera takes its readout mode, depth and speed from request
// 0xB5; its frame layout is its own. HALVIX sends 1280 8-bit samples per line of its colour sensor
// (G B / R G, like CIRMA's).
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

// Readout modes of the legacy sensors: raw frame, image inside it, readout mode of request 0xB5,
// and the padding before the frame in 16-bit words at 8 and 16 bits (each frame is padded to a
// whole number of 512-byte blocks). A model without a binned readout reads its full frame.
struct LegacyMode {
    Models models;
    int rawWidth, rawHeight;
    int cropLeft, cropTop, cropWidth, cropHeight;
    uint8_t readoutMode;
    uint16_t padWords8, padWords16;
};

constexpr LegacyMode legacyModes[] = {
    {{"CIRMA", "DELVO"}, 692, 300, 90, 0, 500, 300, 2, 136, 16},
    {{"CIRMA", "DELVO", "FENRO"}, 692, 504, 32, 12, 640, 480, 0, 208, 160},
    {{"ESKAR"}, 1080, 480, 220, 0, 640, 480, 2, 384, 0},
    {{"ESKAR"}, 1080, 788, 44, 10, 1024, 768, 0, 464, 416},
    {{"GALDI", "IRVEL"}, 1436, 480, 398, 0, 640, 480, 2, 448, 384},
    {{"GALDI", "IRVEL"}, 1436, 1050, 35, 10, 1392, 1040, 0, 276, 40},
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
// Read noise of the legacy CCDs' 16-bit readout: 8 ADU at every gain, the noise of the converter
// after the gain stage. Their 8-bit transfer keeps the high byte and shows an ADU of its own
// (simsky::eightBitReadNoise).
constexpr double legacyReadNoiseAdu = 8;
constexpr int halvixWidth = 1280, halvixHeight = 1024;
constexpr double halvixFrameMs = 40, halvixFrameRows = 1063;
constexpr double cmosBias = 2048;

// The mode the camera reads out: its binned readout when told so and it has one, else its full frame.
const LegacyMode& frameMode(const VorncamCamera& c) {
    const LegacyMode* full = nullptr;
    for (const LegacyMode& mode : legacyModes) {
        if (!contains(mode.models, c.model)) continue;
        if (mode.readoutMode == 0) full = &mode;
        if (c.legacy.readoutMode != 0 && mode.readoutMode != 0) return mode;
    }
    return *full;
}

// Colour balance command 0x03 of the legacy CCDs: blue, green, green, red, each a 6-bit two's
// complement step (-32 to 31) of 1/64 around unity. Red and blue are rendered relative to green.
double legacyBalanceFactor(uint8_t step) {
    const int value = step & 0x3F;
    return 1.0 + (value < 32 ? value : value - 64) / 64.0;
}
std::array<double, 3> legacyBalance(const VorncamCamera& c) {
    const double green = (legacyBalanceFactor(c.balance[1]) + legacyBalanceFactor(c.balance[2])) / 2;
    return {legacyBalanceFactor(c.balance[3]) / green, 1.0, legacyBalanceFactor(c.balance[0]) / green};
}

// HALVIX's balance command 0x03: red, green, green, blue as plain levels; red and blue are rendered
// relative to green, and a command with a zero level leaves the colours neutral.
std::array<double, 3> halvixBalance(const VorncamCamera& c) {
    const double red = c.balance[0], green = (c.balance[1] + c.balance[2]) / 2.0, blue = c.balance[3];
    if (red == 0 || green == 0 || blue == 0) return {1.0, 1.0, 1.0};
    return {red / green, 1.0, blue / green};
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
    const LegacyMode& mode = frameMode(c);
    const size_t skip = 2u * (eightBit ? mode.padWords8 : mode.padWords16);
    const size_t lineBytes = static_cast<size_t>(mode.rawWidth) * (eightBit ? 1 : 2);
    const int rows = bytes > skip ? static_cast<int>((bytes - skip) / lineBytes) : 0;
    const simsky::Mosaic mosaic = c.model == "CIRMA" ? simsky::Mosaic::greenBlueFirst : simsky::Mosaic::mono;
    simsky::Settings settings;
    settings.exposureMs = legacyExposureMs(c);
    settings.gain = legacyGain(c);
    settings.readNoise = eightBit ? simsky::eightBitReadNoise(settings.gain) : legacyReadNoiseAdu / settings.gain;
    settings.channelGain = legacyBalance(c);
    settings.bias = legacyBias;
    settings.temperature = legacyTemperature;
    settings.pattern = simsky::ccdPattern;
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
    settings.readNoise = simsky::eightBitReadNoise(settings.gain);
    settings.channelGain = halvixBalance(c);
    settings.bias = cmosBias;
    settings.temperature = legacyTemperature;
    settings.pattern = simsky::cmosPattern;
    settings.model = c.model;
    c.mount.shiftAt(now, settings.shiftX, settings.shiftY);
    c.sky.begin(simsky::centredGeometry(halvixWidth, halvixHeight, 1, 1, simsky::Mosaic::greenBlueFirst), settings);
    writeFrame(c, buffer, bytes, 0, static_cast<int>(std::min<size_t>(bytes / halvixWidth, halvixHeight)), true);
}

}  // namespace simvorncam
