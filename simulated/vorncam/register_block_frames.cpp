// Transfers of the register-block CCD cameras: lineOffset dark samples, then verticalSize lines of
// lineSize samples, each hBin x vBin sensor pixels, then zeros to the end of the last chunk. Samples
// are 16-bit big-endian. KELMO's full-width readout sends the even lines first, then the odd ones.
// LORVA and MIRVA send their lines straight and little-endian, so the transfer is the image a host
// uses as it is.
#include <algorithm>
#include <cstring>

#include "vorncam_camera.h"

namespace simvorncam {
namespace {

constexpr double baseBias = 1000;     // ADU at offset 0
constexpr double biasPerOffset = 16;  // ADU per offset step
constexpr int gainStepsPerUnit = 21;  // block gain 0-63 gives 1-4 ADU per electron
constexpr double readNoise = 8;       // electrons, a cooled CCD's
constexpr int kelmoInterleavedWidth = 3328;

// Writes samples from offset on, as long as they fit in bytes.
class TransferWriter {
public:
    TransferWriter(uint8_t* buffer, size_t bytes, bool bigEndian)
        : buffer_(buffer), bytes_(bytes), bigEndian_(bigEndian) {}
    void put(const uint16_t* samples, size_t count) {
        count = std::min(count, (bytes_ - offset_) / 2);
        uint8_t* out = buffer_ + offset_;
        for (size_t i = 0; i < count; ++i) {
            out[2 * i] = static_cast<uint8_t>(bigEndian_ ? samples[i] >> 8 : samples[i] & 0xFF);
            out[2 * i + 1] = static_cast<uint8_t>(bigEndian_ ? samples[i] & 0xFF : samples[i] >> 8);
        }
        offset_ += 2 * count;
    }
    bool full() const { return bytes_ - offset_ < 2; }
    void finish() { std::memset(buffer_ + offset_, 0, bytes_ - offset_); }

private:
    uint8_t* buffer_;
    size_t bytes_, offset_ = 0;
    bool bigEndian_;
};

// Image line sent as transfer line j.
int imageLine(bool interleaved, int j, int height) {
    if (!interleaved) return j;
    const int evenLines = (height + 1) / 2;
    return j < evenLines ? 2 * j : 2 * (j - evenLines) + 1;
}

}  // namespace

void renderRegisterBlockTransfer(VorncamCamera& c, uint8_t* buffer, size_t bytes, double now) {
    const CcdRegisterBlock& b = c.block;
    const bool littleEndian = c.model == "LORVA" || c.model == "MIRVA";
    const bool interleaved = c.model == "KELMO" && b.lineSize == kelmoInterleavedWidth;
    TransferWriter writer(buffer, bytes, !littleEndian);
    if (c.blockSent && b.lineSize > 0 && b.verticalSize > 0) {
        simsky::Settings settings;
        settings.exposureMs = registerBlockExposureMs(c);
        settings.gain = 1.0 + static_cast<double>(b.gain) / gainStepsPerUnit;
        settings.bias = baseBias + biasPerOffset * b.offset;
        settings.readNoise = readNoise;
        settings.temperature = c.cooler.temperature(now);
        settings.pattern = simsky::ccdPattern;
        settings.model = c.model;
        c.sky.begin(simsky::centredGeometry(b.lineSize, b.verticalSize, b.hBin, b.vBin), settings);
        c.line.resize(std::max<size_t>(b.lineSize, b.lineOffset));
        c.sky.renderDark(c.line.data(), b.lineOffset);
        writer.put(c.line.data(), b.lineOffset);
        for (int j = 0; j < b.verticalSize && !writer.full(); ++j) {
            c.sky.renderLine(imageLine(interleaved, j, b.verticalSize), c.line.data());
            writer.put(c.line.data(), b.lineSize);
        }
    }
    writer.finish();
}

}  // namespace simvorncam
