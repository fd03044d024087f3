// The camera session: one open camera through the public API, spoken in the user's units
// (seconds, binned pixels), each frame handed over with its facts. The library serves one caller at
// a time, so every member but the ones marked otherwise runs on one thread, the host's camera
// thread; a frame call blocks for the exposure and the transfer, bounded by the library's waits.
#ifndef KELVARIN_HOST_CAMERA_SESSION_H
#define KELVARIN_HOST_CAMERA_SESSION_H

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "camera_catalogue.h"

namespace kelvarin_host {

// A refused request or a frame that did not come: the message says which, in a user's words.
class SessionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct ListedCamera {
    int32_t index;
    int32_t typeCode;
    const Model* model;  // nullptr for a type code outside the catalogue
};
// The connected cameras in the library's order (GetNumberOfCameras). LORVA and MIRVA share type
// 390 and the library tells the variant of the open camera only: with identifyShared the camera
// listed as 390 is opened to tell which it is (call it before opening the camera to use).
std::vector<ListedCamera> listCameras(bool identifyShared = true);

// Which camera to open: by position in the list, by model name or type code, or the first.
struct CameraChoice {
    std::optional<int32_t> index;
    std::optional<int32_t> typeCode;
    std::string modelName;  // "KELMO", "arden-53", "MIRVA"
};

struct Range {
    double minimum = 0, maximum = 0;
    bool contains(double value) const { return value >= minimum && value <= maximum; }
};

// What the open camera is, from the catalogue and from the library's answers.
struct CameraFacts {
    const Model* model = nullptr;
    std::string mosaic;  // the full frame's Bayer pattern ("GRBG"), empty for a mono camera
    bool fastReadout = false;
    Range gain;
    std::optional<Range> offset;   // the models with a black level
    std::optional<Range> balance;  // red, green and blue balance share one range
    bool cooler = false;
    bool guidePort() const { return model && model->longestGuidePulseMs > 0; }
    bool colour() const { return !mosaic.empty(); }
};

struct Rectangle {
    int32_t left = 0, top = 0, width = 0, height = 0;
    bool operator==(const Rectangle&) const = default;
};

struct Size {
    int32_t width = 0, height = 0;
    bool operator==(const Size&) const = default;
};

// Settings a host asks for; each is checked against the camera when set (configure).
struct Settings {
    int32_t gain = 0;
    std::optional<int32_t> offset;  // only on cameras with a black level
    // The frame size: one of the model's modes (a smaller field of BALOR, an on-chip binned mode of
    // a cooled CCD); none: the mode binning chooses.
    std::optional<Size> resolution;
    // Sensor pixels per sample: without a resolution a factor binnings() lists (on-chip or
    // software 2 x 2); with one, the mode's own factor, or twice it where the model bins in software.
    int32_t binning = 1;
    // The sub-frame in binned pixels of the binned frame; none: the whole frame.
    std::optional<Rectangle> subframe;
    int32_t bits = 0;  // 8 or 16 where the model takes it; 0: the model's own
    bool fastReadout = false;
    std::optional<std::array<int32_t, 3>> balance;  // red, green, blue
    bool operator==(const Settings&) const = default;
};

// One frame and its facts. The samples are packed rows (width x height, top row first), 16-bit
// samples little-endian, in a buffer the session keeps: valid until the next frame call.
struct Frame {
    int32_t width = 0, height = 0, bits = 8;
    const uint8_t* samples = nullptr;
    std::size_t bytes() const { return static_cast<std::size_t>(width) * height * (bits == 16 ? 2 : 1); }

    double exposureSeconds = 0;  // what the camera was programmed with
    std::chrono::system_clock::time_point start;  // UTC start of the exposure
    std::optional<double> temperature;            // degrees Celsius at the start (cooled CCDs)
    int32_t gain = 0;
    std::optional<int32_t> offset;
    int32_t binning = 1;       // sensor pixels per sample along each axis
    bool softwareBinning = false;
    int32_t left = 0, top = 0;  // the sub-frame's corner in binned pixels
    std::string mosaic;         // the pattern at the frame's top-left sample; empty: no mosaic
    double pixelMicrons = 0;    // a sample's size: sensor pixel times binning
    const Model* model = nullptr;
};

class CameraSession {
public:
    CameraSession() = default;
    CameraSession(const CameraSession&) = delete;
    CameraSession& operator=(const CameraSession&) = delete;

    // Opens the chosen camera with its start-up settings; throws SessionError when none answers.
    const CameraFacts& open(const CameraChoice& choice = {});
    bool isOpen() const { return facts_.model != nullptr; }
    const CameraFacts& facts() const { return facts_; }
    const Model& model() const { return *facts_.model; }

    // Checks every setting, then keeps them for the next exposure; throws SessionError (nothing
    // changed) for a value the camera does not take.
    void configure(const Settings& settings);
    const Settings& settings() const { return settings_; }
    // The whole frame the settings give, in binned pixels; throws SessionError for settings the
    // camera does not take (the message says which).
    Rectangle frameOf(const Settings& settings) const;
    Rectangle frameOf(int32_t binning) const;
    // Checks an exposure time: within the camera's range; throws SessionError otherwise.
    void checkExposure(double seconds) const;

    // One exposure of seconds that starts now: whatever the camera began before the call is
    // restarted, so the frame holds light from the request on. Blocks until the frame is whole
    // (or throws SessionError: not delivered, timed out, aborted). The frame stays valid until the
    // next call.
    const Frame& expose(double seconds);
    // Frames of a continuous stream at the configured settings: the first call starts the stream;
    // stopStream() ends it. Each frame's start is the end of the one before it.
    const Frame& streamFrame(double seconds);
    void stopStream();

    // May be called from any thread while expose() blocks. Families whose camera ends a running
    // exposure (Model::abortsExposure) end it now; on the others the frame is thrown away when it
    // comes. expose() then throws SessionError("aborted").
    void abort();
    // Progress of the running exposure, 0..1 (any thread); none when no exposure runs.
    std::optional<double> progress() const;

    // Cooler drive 0..255 (cooled CCDs), temperature in degrees Celsius.
    void setCoolerLevel(int32_t level);
    void coolerOff();
    double temperature() const;
    // One guide pulse, direction by name; ARDEN cameras hold the call for its length.
    enum class GuideDirection : int32_t { north = 0, east = 1, west = 2, south = 3 };
    void guide(GuideDirection direction, int32_t milliseconds);

private:
    // The mode a camera is set to for settings, and whether it bins that mode's frame in software.
    struct Setup {
        const Mode* mode = nullptr;
        bool software = false;
        int32_t factor() const { return mode->pixelsX() * (software ? 2 : 1); }
        Rectangle frame() const;
    };
    Setup setupOf(const Settings& settings) const;
    void program(double seconds);
    const Frame& read(double seconds, bool stream, std::chrono::system_clock::time_point start);
    Rectangle callForFrame();
    void discardFrame();

    CameraFacts facts_;
    Settings settings_;
    bool programmed_ = false;      // the camera holds settings_
    double programmedMs_ = -1;     // the exposure last sent
    bool streaming_ = false;
    bool cameraStreaming_ = false;  // a camera that streams after StopLive has been started
    int32_t frameCount_ = 0;       // frames of the running stream
    Frame frame_;
    std::vector<uint8_t> buffer_;  // kept between frames: no allocation per frame
    std::atomic<bool> aborted_{false};
    std::atomic<int64_t> exposureStartNs_{0};  // steady clock, 0: none running
    std::atomic<int64_t> exposureLengthNs_{0};
};

// "KELMO 3328x2030": a message's name for a size.
std::string sizeText(int32_t width, int32_t height);

}  // namespace kelvarin_host

#endif
