// One captured frame: packed rows (no row padding), top row first, and when its exposure began.
#ifndef KELVARIN_TOOLS_FRAME_H
#define KELVARIN_TOOLS_FRAME_H

#include <chrono>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

namespace kelvarin_capture {

struct Frame {
    int32_t width = 0;
    int32_t height = 0;
    int32_t bitDepth = 8;        // 8 or 16; 16-bit samples are little-endian
    std::vector<uint8_t> bytes;  // width x height x bytesPerSample()
    std::chrono::system_clock::time_point exposureStart;
    double exposureMs = 0;  // the exposure this frame had
    std::optional<double> sensorTemperature;  // degrees Celsius at the start, for the cooled CCDs

    int32_t bytesPerSample() const { return bitDepth == 16 ? 2 : 1; }
    std::size_t sampleCount() const { return static_cast<std::size_t>(width) * static_cast<std::size_t>(height); }

    // The 16-bit samples as numbers (little-endian host).
    std::vector<uint16_t> samples16() const {
        std::vector<uint16_t> samples(sampleCount());
        std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(uint16_t));
        return samples;
    }
};

// Bytes of one row as the library delivers images: rounded up to a multiple of 4.
inline std::size_t paddedRowBytes(int32_t width, int32_t bytesPerSample) {
    return (static_cast<std::size_t>(width) * static_cast<std::size_t>(bytesPerSample) + 3) / 4 * 4;
}

}  // namespace kelvarin_capture

#endif
