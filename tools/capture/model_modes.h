// What each model delivers: its frame sizes with the sensor pixels each sample covers, its bit
// depths, 2x2 software binning, and the longest exposure its exposure arithmetic holds.
#ifndef KELVARIN_TOOLS_MODEL_MODES_H
#define KELVARIN_TOOLS_MODEL_MODES_H

#include <cstdint>
#include <span>
#include <string>

namespace kelvarin_capture {

struct FrameMode {
    int32_t width;
    int32_t height;
    int32_t scaleX = 1;  // sensor pixels per sample, columns (on-chip binning and summed pairs)
    int32_t scaleY = 1;  // sensor pixels per sample, rows
    // The request SetResolution gives this size for, where it is not the size itself: the 960x720
    // step of BALOR's and ARDEN-52's ladder takes widths below 960 only.
    int32_t requestWidth = 0;
    // Lines the camera sends where they fall short of the size: LORVA's 2x2 mode reads 1287.
    int32_t linesSent = 0;
};

enum class Depths : uint8_t { eight, sixteen, eightOrSixteen };

struct ModelModes {
    int32_t typeCode;
    std::span<const FrameMode> modes;  // empty: the camera takes any size
    Depths depths;
    bool softwareBinning;
    double longestExposureMs;
};

// The entry of a type code, or nullptr for a code outside the catalogue.
const ModelModes* modelModes(int32_t typeCode);

// The mode of a size, or nullptr when the model does not deliver it (any size counts as scale 1
// on the models that take any size).
const FrameMode* modeOfSize(const ModelModes& model, int32_t width, int32_t height);

// The exposure a model is programmed with for a request of ms milliseconds (at most its longest):
// whole milliseconds on BALOR and the cooled CCDs, microseconds on the ARDEN cameras, microseconds
// below 1 ms and whole milliseconds above on the legacy CCDs, whole 40 ms frames and lines of
// 40/1063 ms on HALVIX.
double programmedExposureMs(int32_t typeCode, double ms);

// "832x508, 1664x1015, 3328x2030"
std::string sizeList(const ModelModes& model);

// One line per model: sizes, depths, binning and the longest exposure (the --modes text).
std::string modesText();

}  // namespace kelvarin_capture

#endif
