// The camera catalogue: what a host needs to know of each model that no library call tells. Facts
// the library answers (colour variant, mosaic code, fast readout, gain, offset and balance ranges,
// cooler) are asked from it when a camera is open (see CameraFacts); a test walks every row here
// against the library, so that a host never promises a mode the library does not deliver.
#ifndef KELVARIN_HOST_CAMERA_CATALOGUE_H
#define KELVARIN_HOST_CAMERA_CATALOGUE_H

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kelvarin_host {

enum class Family : uint8_t { legacyCcd, balor, arden, halvix, registerBlockCcd };

// How a mode combines neighbouring binned columns into one sample, after the chip's binning.
enum class ColumnPairs : uint8_t { none, summed, averaged };

// One frame size a model delivers.
struct Mode {
    int32_t width = 0, height = 0;  // the frame delivered
    int32_t chipX = 1, chipY = 1;   // on-chip binning, columns and rows
    ColumnPairs pairs = ColumnPairs::none;
    // The request SetResolution gives this mode for, where it is not the size itself: the 960 x 720
    // step of BALOR's and ARDEN-52's ladder takes widths below 960 only; LORVA's 2 x 2 mode is
    // asked as 1792 x 1292 and sends 1287 lines.
    int32_t requestWidth = 0, requestHeight = 0;

    int32_t requestedWidth() const { return requestWidth ? requestWidth : width; }
    int32_t requestedHeight() const { return requestHeight ? requestHeight : height; }
    // Sensor pixels one sample covers.
    int32_t pixelsX() const { return chipX * (pairs == ColumnPairs::none ? 1 : 2); }
    int32_t pixelsY() const { return chipY; }
    bool onChip() const { return pixelsX() > 1 || pixelsY() > 1; }
};

enum class Depths : uint8_t { eight, sixteen, eightOrSixteen };

// How a model's exposure is programmed: the time a request of ms milliseconds becomes.
enum class ExposureClock : uint8_t {
    wholeMilliseconds,              // BALOR, the register-block CCDs
    microseconds,                   // the ARDEN cameras
    microsecondsBelowMillisecond,   // the legacy CCDs: microseconds below 1 ms, whole ms above
    frameLines,                     // HALVIX: whole 40 ms frames and lines of 40/1063 ms
};

struct Model {
    int32_t typeCode;
    std::string_view name;         // what a user types and files carry (INSTRUME)
    std::string_view description;  // for listings
    Family family;
    double pixelMicrons;           // square sensor pixels
    std::span<const Mode> modes;   // smallest first; the last is the full frame
    bool softwareBinning;          // SetBin(2, 2) bins each frame 2 x 2 (summed, capped)
    Depths depths;
    int32_t bitsAfterOpen;
    // The mosaic at the full frame's top-left sample on the colour sensor ("GBRG"), empty for mono
    // models. ARDEN-52 and -53 come in both: the library's IsColorCam says which one is open.
    std::string_view mosaic;
    ExposureClock exposureClock;
    double longestExposureMs;      // what the exposure arithmetic holds
    int32_t longestGuidePulseMs;   // 0: no guide port
    bool guidePulseBlocks;         // the guide call holds the caller for the pulse (ARDEN)
    bool abortsExposure;           // StopLive ends a running exposure at once (BALOR)
    bool streams;                  // a video camera: frames follow each other without a request
    bool streamsAfterStop;         // frames keep coming after StopLive (the VORNCAM cameras)
    bool settingsAtProgramming;    // exposure and gain reach the camera at SetResolution (BALOR)
    bool cooled;                   // cooler drive and temperature sensor

    const Mode& fullFrame() const { return modes.back(); }
    // The mode of a size as delivered or as asked for (LORVA's 1792 x 1292), nullptr for none.
    const Mode* modeOfSize(int32_t width, int32_t height) const;
    bool takesBits(int32_t bits) const;
    // The exposure the camera is programmed with for a request of ms (clamped to 0..longest).
    double programmedExposureMs(double ms) const;
    // The shortest step between two exposures the camera tells apart, in milliseconds.
    double exposureStepMs() const;
};

std::span<const Model> models();
// The model of a type code (LORVA for 390; mirva selects its variant), nullptr outside the catalogue.
const Model* findModel(int32_t typeCode, bool mirva = false);
// The model of a name typed in any case ("kelmo", "ARDEN-53", "MIRVA"), nullptr for none.
const Model* findModelByName(std::string_view name);
// Names of every model, comma separated, for messages.
std::string modelNameList();

// A binning a host offers: on-chip (a mode of its own) or in software (2 x 2 of a mode's frame).
struct Binning {
    int32_t factor = 1;
    const Mode* mode = nullptr;  // the mode the camera is set to
    bool software = false;       // SetBin(2, 2) on that mode's frame
};
// Every binning a model offers, factor 1 first; at most 4.
struct Binnings {
    Binning entries[4];
    int count = 0;
};
Binnings binnings(const Model& model);
std::optional<Binning> binningOf(const Model& model, int32_t factor);

// The mosaic of a sub-frame whose top-left sample is at (x, y) of a frame with pattern at (0, 0).
std::string shiftedMosaic(std::string_view pattern, int32_t x, int32_t y);

// One line per model: sizes with their on-chip binning, software binning, depths, longest exposure.
std::string modesText();

}  // namespace kelvarin_host

#endif
