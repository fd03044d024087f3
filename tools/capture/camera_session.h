// The camera side of a capture: opening, settings, accessories and frames, through the public API.
#ifndef KELVARIN_TOOLS_CAMERA_SESSION_H
#define KELVARIN_TOOLS_CAMERA_SESSION_H

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "capture_options.h"
#include "frame.h"
#include "model_modes.h"

namespace kelvarin_capture {

struct OpenCamera {
    int32_t typeCode = -1;
    std::string name;  // model name, as in file names and INSTRUME
    bool isColour = false;
    bool cooled = false;     // cooler and temperature sensor
    bool guidePort = false;  // GuideControl acts
    bool bins = false;       // SetBin(2, 2) acts
    int32_t longestGuidePulseMs = 0;
    const ModelModes* modes = nullptr;  // sizes, depths, binning, longest exposure
    double pixelMicrons = 0;            // unbinned
};

// What the frames were taken with, for the FITS header.
struct AppliedSettings {
    double exposureMs = 0;
    int32_t gain = 0;
    std::optional<int32_t> offset;  // for the models with a black level
    int32_t bin = 1;
    int32_t scaleX = 1, scaleY = 1;  // sensor pixels per sample of the mode, before --bin
    int32_t linesSent = 0;           // the mode's lines where the camera sends fewer than its height
};

// Prints the connected cameras: index, type code and model name.
void listCameras();

// Opens the camera the options choose; throws CaptureError when none answers.
OpenCamera openCamera(const CaptureOptions& options);

// Cooler, temperature and guide pulses; throws CaptureError for a model without them, before any
// of them acts.
void useAccessories(const CaptureOptions& options, const OpenCamera& camera);

// Programs speed, depth, size, binning, exposure, gain and offset, then starts live capture.
AppliedSettings applySettings(const CaptureOptions& options, const OpenCamera& camera);

// Reads frames with the geometry checked once: the first GetFrame gives the delivered size and
// depth, which must match what was asked for; later frames come from GetImageData (or
// GetROIImageData for a rectangle) into a buffer that holds the camera's transfer.
class FrameReader {
public:
    FrameReader(const CaptureOptions& options, const OpenCamera& camera, const AppliedSettings& settings);

    // Frame number (1-based) of count; throws CaptureError for a frame that did not arrive.
    Frame read(int32_t number, int32_t count);
    Rectangle savedRectangle() const { return saved_; }
    int32_t bitDepth() const { return bitDepth_; }
    // Sensor pixels per saved sample, columns and rows: the mode's on-chip binning times --bin.
    int32_t scaleX() const { return scaleX_; }
    int32_t scaleY() const { return scaleY_; }

private:
    std::optional<double> sensorTemperature() const;
    // The exposure of the next frame read, counting the frames read since SetResolution.
    double nextFrameExposureMs();

    bool cooled_ = false;
    bool balor_ = false;
    double exposureMs_ = 0;
    int32_t sensorWidth_ = 0;  // the frame width before binning
    int32_t framesRead_ = 0;
    double exposureSeconds_ = 0;
    int32_t bitDepth_ = 8;
    int32_t scaleX_ = 1, scaleY_ = 1;
    std::optional<Rectangle> roi_;
    Rectangle saved_;  // the rectangle each saved frame covers
    std::vector<uint8_t> buffer_;
    std::optional<Frame> firstFrame_;  // the geometry frame, kept when it is already a whole frame
};

}  // namespace kelvarin_capture

#endif
