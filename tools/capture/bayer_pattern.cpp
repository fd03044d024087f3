#include "bayer_pattern.h"

#include <array>
#include <opencv2/imgproc.hpp>
#include <string_view>

namespace kelvarin_capture {
namespace {

// OpenCV names its Bayer codes after the second and third pixel of the second row: the GRBG
// mosaic (G R / B G) decodes with COLOR_BayerGB2BGR, and so on.
struct PatternCode {
    std::string_view pattern;
    int code;
};

constexpr std::array patternCodes{
    PatternCode{"RGGB", cv::COLOR_BayerBG2BGR},
    PatternCode{"GRBG", cv::COLOR_BayerGB2BGR},
    PatternCode{"GBRG", cv::COLOR_BayerGR2BGR},
    PatternCode{"BGGR", cv::COLOR_BayerRG2BGR},
};

// The library converts CIRMA with COLOR_BayerGR2BGR and a colour type 53 with COLOR_BayerGB2BGR.
struct ModelPattern {
    int32_t typeCode;
    std::string_view pattern;
};

constexpr std::array modelPatterns{
    ModelPattern{1, "GBRG"},
    ModelPattern{53, "GRBG"},
};

}  // namespace

std::optional<std::string> modelBayerPattern(int32_t typeCode, bool isColour) {
    if (!isColour) return std::nullopt;
    for (const ModelPattern& entry : modelPatterns)
        if (entry.typeCode == typeCode) return std::string(entry.pattern);
    return std::nullopt;
}

std::string shiftedBayerPattern(const std::string& pattern, int32_t left, int32_t top) {
    const int dx = left % 2;
    const int dy = top % 2;
    std::string shifted(4, ' ');
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x) shifted[y * 2 + x] = pattern[((y + dy) % 2) * 2 + (x + dx) % 2];
    return shifted;
}

int bayerToBgrCode(const std::string& pattern) {
    for (const PatternCode& entry : patternCodes)
        if (entry.pattern == pattern) return entry.code;
    return -1;
}

}  // namespace kelvarin_capture
