// The command line of kelvarin_capture, parsed and checked.
#ifndef KELVARIN_TOOLS_CAPTURE_OPTIONS_H
#define KELVARIN_TOOLS_CAPTURE_OPTIONS_H

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sky_pointing.h"

namespace kelvarin_capture {

struct Size {
    int32_t width = 0;
    int32_t height = 0;
};

struct Rectangle {
    int32_t left = 0;
    int32_t top = 0;
    int32_t width = 0;
    int32_t height = 0;
};

// Guide directions as GuideControl numbers them: 0 and 3 share one axis, 1 and 2 the other.
enum class GuideDirection : int32_t { north = 0, east = 1, west = 2, south = 3 };

struct GuidePulse {
    GuideDirection direction = GuideDirection::north;
    int32_t milliseconds = 0;
};

struct CaptureOptions {
    bool help = false;
    bool list = false;
    bool modes = false;  // --modes: each model's sizes, depths and binning

    // Which camera: at most one of the three; none opens the first camera that answers.
    std::optional<int32_t> cameraIndex;
    std::optional<int32_t> typeCode;  // from --type, or from --model
    std::string modelArgument;        // --model as typed, for messages

    std::optional<double> exposureMs;
    std::optional<int32_t> gain;
    std::optional<int32_t> offset;
    std::optional<Size> resolution;
    int32_t bin = 1;
    std::optional<int32_t> bits;
    bool fast = false;
    std::optional<Rectangle> roi;
    std::optional<std::array<int32_t, 3>> whiteBalance;  // red, green, blue

    std::optional<int32_t> frames;
    std::string outputDirectory = ".";
    bool png = false;
    bool histogram = false;

    std::optional<double> coolerPercent;  // --cooler PERCENT
    bool coolerOff = false;               // --cooler off
    bool temperature = false;
    std::vector<GuidePulse> guidePulses;

    std::optional<Pointing> pointing;     // --pointing RA,DEC
    std::optional<double> focalLengthMm;  // --focal-length MM

    // Frames are captured when --frames is given or when no accessory action is asked for.
    int32_t framesToCapture() const;
};

// Parses argv; throws UsageError with a one-line message for an unknown option or a bad value.
CaptureOptions parseOptions(int argc, char** argv);

// The --help text.
const char* usageText();

const char* guideDirectionName(GuideDirection direction);

}  // namespace kelvarin_capture

#endif
