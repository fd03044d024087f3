#include "colour_conversion.h"

#include <algorithm>
#include <cstring>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <optional>
#include <vector>

#include "camera/camera_state.h"
#include "frame_kernels.h"

namespace kelvarin {
namespace {

// OpenCV names a Bayer conversion after the second and third samples of the second row. A
// mosaic's conversion at each corner parity, [top odd][left odd]: an odd column swaps the
// samples within each row, an odd row swaps the rows.
using CornerConversions = int[2][2];
// CIRMA: G B / R G at (0, 0).
constexpr CornerConversions cirmaConversions{{cv::COLOR_BayerGR2BGR, cv::COLOR_BayerRG2BGR},
                                             {cv::COLOR_BayerBG2BGR, cv::COLOR_BayerGB2BGR}};
// Type 53: G R / B G at (0, 0).
constexpr CornerConversions arden53Conversions{{cv::COLOR_BayerGB2BGR, cv::COLOR_BayerBG2BGR},
                                               {cv::COLOR_BayerRG2BGR, cv::COLOR_BayerGR2BGR}};

// The conversion reads the 3 x 3 samples around each one: an image needs 3 samples each way.
constexpr int32_t conversionReach = 3;

struct Span {
    int32_t start, length;
};

// The frame samples the conversion of [start, start + length) reads: the span itself when it is
// long enough, else one sample more on each side (two on one side at the frame's edge); none
// where the frame is too short.
std::optional<Span> conversionSpan(int32_t start, int32_t length, int32_t frameLength) {
    if (length >= conversionReach) return Span{start, length};
    if (frameLength < conversionReach) return std::nullopt;
    int32_t low = std::max(start - 1, 0);
    int32_t high = std::min(start + length + 1, frameLength);
    if (high - low < conversionReach) {
        if (low == 0)
            high = conversionReach;
        else
            low = frameLength - conversionReach;
    }
    return Span{low, high - low};
}

// Kept between frames, grown only.
uint8_t* kept(std::vector<uint8_t>& buffer, size_t bytes) {
    if (buffer.size() < bytes) buffer.resize(bytes);
    return buffer.data();
}
std::vector<uint8_t>& keptGrey() {
    static std::vector<uint8_t> grey;
    return grey;
}
std::vector<uint8_t>& keptColour() {
    static std::vector<uint8_t> colour;
    return colour;
}

int matType(int32_t bits, int channels) { return CV_MAKETYPE(bits == 16 ? CV_16U : CV_8U, channels); }

}  // namespace

bool frameHasMosaic() {
    const CameraState& state = cameraState();
    if (state.binMode == 22) return false;
    return state.typeCode == type::cirma || (state.typeCode == type::arden6 && state.isColor);
}

int colourConversion(int32_t left, int32_t top) {
    if (!frameHasMosaic()) return cv::COLOR_GRAY2BGR;
    const CornerConversions& conversions =
        cameraState().typeCode == type::cirma ? cirmaConversions : arden53Conversions;
    return conversions[top & 1][left & 1];
}

bool colourRectangle(const FrameSamples& frame, int32_t left, int32_t top, int32_t width, int32_t height, int32_t bits,
                     uint8_t* target, size_t targetStride) {
    const bool mosaic = frameHasMosaic();
    const std::optional<Span> columns =
        mosaic ? conversionSpan(left, width, frame.width) : std::optional<Span>(Span{left, width});
    const std::optional<Span> rows =
        mosaic ? conversionSpan(top, height, frame.height) : std::optional<Span>(Span{top, height});
    if (!columns || !rows) return false;

    // The samples converted, at the requested depth.
    const size_t sampleBytes = static_cast<size_t>(bits / 8);
    const size_t frameSampleBytes = static_cast<size_t>(frame.bits / 8);
    const size_t greyStride = paddedRowBytes(static_cast<size_t>(columns->length), sampleBytes);
    uint8_t* grey = kept(keptGrey(), greyStride * static_cast<size_t>(rows->length));
    const uint8_t* corner = frame.data + static_cast<size_t>(rows->start) * frame.stride +
                            static_cast<size_t>(columns->start) * frameSampleBytes;
    convertDepth(corner, frame.stride, frame.bits, grey, greyStride, bits, columns->length, rows->length);
    const cv::Mat greyImage(rows->length, columns->length, matType(bits, 1), grey, greyStride);
    const int conversion = colourConversion(columns->start, rows->start);

    if (columns->length == width && rows->length == height) {
        cv::Mat out(height, width, matType(bits, 3), target, targetStride);
        cv::cvtColor(greyImage, out, conversion);
        return true;
    }
    // Converted with the samples around it, then cut out.
    const size_t pixelBytes = 3 * sampleBytes;
    const size_t colourStride = paddedRowBytes(static_cast<size_t>(columns->length), pixelBytes);
    cv::Mat colour(rows->length, columns->length, matType(bits, 3),
                   kept(keptColour(), colourStride * static_cast<size_t>(rows->length)), colourStride);
    cv::cvtColor(greyImage, colour, conversion);
    const size_t rowBytes = static_cast<size_t>(width) * pixelBytes;
    for (int32_t y = 0; y < height; ++y)
        std::memcpy(target + static_cast<size_t>(y) * targetStride,
                    colour.ptr(top - rows->start + y) + static_cast<size_t>(left - columns->start) * pixelBytes,
                    rowBytes);
    return true;
}

}  // namespace kelvarin
