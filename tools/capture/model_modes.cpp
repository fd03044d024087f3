/*
 * Keeps a compile-time table of what each camera type code delivers and answers lookups on it.
 * modelModes finds the entry of a code, and that entry goes to modeOfSize or sizeList; both the
 * entries and their spans lead into static constant data, so pointers to them stay valid for the
 * whole run. programmedExposureMs does not read the table but switches on the type code itself, so
 * a new model needs a row in models and, unless whole milliseconds suit it, a case there too.
 */
#include "model_modes.h"

#include <array>
#include <cmath>
#include <cstdio>

#include "../model_names.h"

namespace kelvarin_capture {
namespace {

// Sizes as SetResolution chooses them. The cooled CCDs bin on the chip (KELMO 1664 x 1015 is 2 x 2);
// their narrowest modes also sum (JOSKA, KELMO) or average (NESTO) pairs of binned columns.
constexpr std::array eskarModes{FrameMode{640, 480}, FrameMode{1024, 768}};
constexpr std::array cirmaModes{FrameMode{500, 300}, FrameMode{640, 480}};
constexpr std::array fenroModes{FrameMode{640, 480}};
constexpr std::array galdiModes{FrameMode{640, 480}, FrameMode{1392, 1040}};
// The fifth value is requestWidth, so both scales before it have to be written out as 1.
constexpr std::array ladderModes{FrameMode{320, 240},  FrameMode{400, 400},  FrameMode{640, 480},
                                 FrameMode{800, 600},  FrameMode{800, 800},  FrameMode{960, 720, 1, 1, 959},
                                 FrameMode{1024, 768}, FrameMode{1280, 720}, FrameMode{1280, 1024}};
constexpr std::array arden53Modes{FrameMode{320, 240}, FrameMode{640, 480}, FrameMode{800, 600}, FrameMode{1024, 768},
                                  FrameMode{1280, 960}};
constexpr std::array halvixModes{FrameMode{1280, 1024}};
// 360 x 4 is 1440, not 1436, so a scale cannot be derived by dividing widths and is stated for
// each mode.
constexpr std::array joskaModes{FrameMode{360, 263, 4, 4}, FrameMode{720, 525, 2, 2}, FrameMode{1436, 1050}};
constexpr std::array kelmoModes{FrameMode{832, 508, 4, 4}, FrameMode{1664, 1015, 2, 2}, FrameMode{3328, 2030}};
// The 0 leaves requestWidth unset so that 1287 lands in linesSent, 5 lines short of 1292.
constexpr std::array lorvaModes{FrameMode{896, 644, 4, 4}, FrameMode{1196, 858, 3, 3},
                                FrameMode{1792, 1292, 2, 2, 0, 1287}, FrameMode{3584, 2574}};
constexpr std::array nestoModes{FrameMode{712, 560, 4, 4}, FrameMode{1536, 1120, 2, 2}, FrameMode{3072, 2240}};

// Longest exposures: the legacy CCDs and ARDEN 52-54 count microseconds in 32 unsigned bits;
// ARDEN-55 counts at most 65,535 dummy lines beyond its 640 rows of 39.21 us; HALVIX counts whole
// 40 ms frames in 16 bits; BALOR and the cooled CCDs take whole milliseconds in 32 signed bits.
constexpr double microsecondCountMs = 4294967.0;
// (65,535 + 640) rows x 39.21 us is 2594.72 ms, rounded down to stay within the counter.
constexpr double arden55Ms = 2594.0;
constexpr double halvixMs = 65535.0 * 40.0;
constexpr double millisecondCountMs = 2147483647.0;

// Type codes must be unique, since modelModes returns the first match. Keep the count equal to the
// rows: a count too large adds zeroed rows with type code 0, which modesText would print.
constexpr std::array<ModelModes, 16> models{{
    {0, eskarModes, Depths::eightOrSixteen, true, microsecondCountMs},
    {1, cirmaModes, Depths::eightOrSixteen, true, microsecondCountMs},
    {2, cirmaModes, Depths::eightOrSixteen, true, microsecondCountMs},
    {3, fenroModes, Depths::eightOrSixteen, true, microsecondCountMs},
    {10, galdiModes, Depths::eightOrSixteen, true, microsecondCountMs},
    {20, galdiModes, Depths::eightOrSixteen, true, microsecondCountMs},
    {51, ladderModes, Depths::eight, true, millisecondCountMs},
    {52, ladderModes, Depths::eight, true, microsecondCountMs},
    {53, arden53Modes, Depths::eightOrSixteen, true, microsecondCountMs},
    {54, {}, Depths::eight, false, microsecondCountMs},
    {55, {}, Depths::eight, false, arden55Ms},
    {110, halvixModes, Depths::eight, false, halvixMs},
    {220, joskaModes, Depths::sixteen, false, millisecondCountMs},
    {385, kelmoModes, Depths::sixteen, false, millisecondCountMs},
    {390, lorvaModes, Depths::sixteen, false, millisecondCountMs},
    {694, nestoModes, Depths::sixteen, false, millisecondCountMs},
}};

// Only its scales of 1 carry meaning; the width and height of 0 are no real size, so take those
// from the request.
constexpr FrameMode anySize{0, 0};

const char* depthsText(Depths depths) {
    switch (depths) {
        case Depths::eight:
            return "8 bits";
        case Depths::sixteen:
            return "16 bits";
        case Depths::eightOrSixteen:
        default:
            return "8 or 16 bits";
    }
}

}  // namespace

const ModelModes* modelModes(int32_t typeCode) {
    for (const ModelModes& model : models)
        if (model.typeCode == typeCode) return &model;
    return nullptr;
}

const FrameMode* modeOfSize(const ModelModes& model, int32_t width, int32_t height) {
    // Has to come before the loop, which finds nothing in an empty list and would refuse the size.
    if (model.modes.empty()) return &anySize;
    for (const FrameMode& mode : model.modes)
        if (mode.width == width && mode.height == height) return &mode;
    return nullptr;
}

double programmedExposureMs(int32_t typeCode, double ms) {
    switch (typeCode) {
        case 0:
        case 1:
        case 2:
        case 3:
        case 10:
        case 20: {
            const double microseconds = std::trunc(ms * 1000.0);
            // Below 1000 us the whole microseconds stay, so 0.5004 ms gives 0.5; from there on the
            // fraction of a millisecond is dropped, so 2.7 ms gives 2.
            return microseconds < 1000.0 ? microseconds / 1000.0 : std::trunc(microseconds / 1000.0);
        }
        case 52:
        case 53:
        case 54:
        case 55:
            return std::trunc(ms * 1000.0) / 1000.0;
        case 110: {
            constexpr double frameMs = 40.0, frameRows = 1063.0;
            const double frames = std::trunc(ms / frameMs);
            // A later start line exposes less of the frame. Truncating moves it earlier, so the
            // remainder rounds up to whole lines: 100 ms is 2 frames and 20 ms, or 531.5 lines;
            // the start line is 531, 532 lines are exposed, and the result is 100.019 ms.
            const double startLine = std::trunc(frameRows - std::fmod(ms, frameMs) * frameRows / frameMs);
            return frameMs * (frameRows - startLine) / frameRows + frameMs * frames;
        }
        default:
            // Codes outside the table end here too; a request below 1 ms gives 0.
            return std::trunc(ms);
    }
}

std::string sizeList(const ModelModes& model) {
    if (model.modes.empty()) return "any size";
    std::string text;
    for (const FrameMode& mode : model.modes) {
        if (!text.empty()) text += ", ";
        text += std::to_string(mode.width) + "x" + std::to_string(mode.height);
    }
    return text;
}

std::string modesText() {
    std::string text = "model     bits          binning  longest exposure  sizes (sensor pixels per sample)\n";
    for (const ModelModes& model : models) {
        const std::string_view name = kelvarin_tools::modelNameOf(model.typeCode);
        std::string sizes;
        // Built here and not with sizeList because binned sizes carry their scales, as in "832x508
        // (4x4)".
        for (const FrameMode& mode : model.modes) {
            if (!sizes.empty()) sizes += ", ";
            sizes += std::to_string(mode.width) + "x" + std::to_string(mode.height);
            if (mode.scaleX != 1 || mode.scaleY != 1)
                sizes += " (" + std::to_string(mode.scaleX) + "x" + std::to_string(mode.scaleY) + ")";
        }
        if (sizes.empty()) sizes = "any size (give --resolution)";
        // snprintf cuts a longer row and its newline with it; the longest list, the nine ladder
        // sizes, takes 83 characters.
        char line[512];
        // The field widths follow the heading's columns of 10, 14, 9 and 18 characters, so change
        // both together. The name is a string_view and is printed by length, as it need not end in
        // a zero.
        std::snprintf(line, sizeof line, "%-9.*s %-13s %-8s %10.0f ms     %s\n", static_cast<int>(name.size()),
                      name.data(), depthsText(model.depths), model.softwareBinning ? "2x2" : "none",
                      model.longestExposureMs, sizes.c_str());
        text += line;
    }
    return text;
}

}  // namespace kelvarin_capture
