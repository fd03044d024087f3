// The command line of kelvarin_capture, parsed and checked.
#ifndef KELVARIN_TOOLS_CAPTURE_OPTIONS_H
#define KELVARIN_TOOLS_CAPTURE_OPTIONS_H

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fits_header.h"
#include "simulation_hooks.h"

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

// One step of a sequence: count frames of one type, each exposed for exposureMs (none: --exposure).
struct SequenceStep {
    int32_t count = 1;
    kelvarin_host::FrameType type = kelvarin_host::FrameType::light;
    std::optional<double> exposureMs;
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
    bool version = false;

    // Which camera: at most one of the three; none opens the first camera that answers.
    std::optional<int32_t> cameraIndex;
    std::optional<int32_t> typeCode;  // from --type
    std::string modelName;            // --model as typed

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
    std::optional<kelvarin_host::FrameType> frameType;  // --frame-type; names then say the type
    std::string object, filter;
    std::string prefix;  // file names start with it (default: the model's name)
    double delaySeconds = 0;               // between frames
    std::vector<SequenceStep> sequence;    // --sequence / --sequence-file, run in order
    std::string outputDirectory = ".";
    bool png = false;
    bool histogram = false;

    std::optional<double> coolerPercent;  // --cooler PERCENT
    bool coolerOff = false;               // --cooler off
    bool temperature = false;
    std::optional<double> setTemperature;  // --set-temperature C: regulate to it
    bool wait = false;                     // --wait: until the sensor holds it, before the frames
    double waitSeconds = 900;              // --wait-timeout: the bound of that wait
    std::vector<GuidePulse> guidePulses;

    std::optional<Pointing> pointing;     // --pointing RA,DEC
    std::optional<double> focalLengthMm;  // --focal-length MM

    // Frames are captured when --frames or a sequence is given or when no accessory action is
    // asked for.
    int32_t framesToCapture() const;
    // The steps to run: the sequence, or --frames frames of --frame-type.
    std::vector<SequenceStep> steps() const;
};

// Parses argv; throws UsageError with a one-line message for an unknown option or a bad value.
CaptureOptions parseOptions(int argc, char** argv);

// "2s", "500ms", "1.5min" or a bare number of milliseconds ("500"): milliseconds, or none.
std::optional<double> parseDurationMs(std::string_view text);
// "10xlight:300s,10xdark:300s,20xbias" (steps separated by commas, semicolons or new lines, '#'
// to the end of a line a comment); throws UsageError naming the step that is wrong.
std::vector<SequenceStep> parseSequence(std::string_view option, std::string_view text);

// The --help text.
const std::string& usageText();

const char* guideDirectionName(GuideDirection direction);

}  // namespace kelvarin_capture

#endif
