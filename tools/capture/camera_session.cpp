/*
 * Runs a capture from the command's options: opens a camera, switches its accessories, programs
 * its settings, then reads frames into unpadded images. openCamera() finds what the model can do,
 * and the later steps refuse options by that record, throwing CaptureError. applySettings()
 * returns the values taken to be in effect, and FrameReader uses them to check the geometry
 * delivered and to label frames. The camera itself is state behind the library's global calls, so
 * the order matters: open, then apply the settings, which ends in BeginLive(), then construct the
 * reader. Frame calls return no result here; their outcome is fetched separately after each one.
 */
#include "camera_session.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

#include "../model_names.h"
#include "capture_error.h"
#include "exposure_progress.h"
#include "kelvarin/kelvarin.h"

namespace kelvarin_capture {
namespace {

// What the header documents per model: cooler and temperature, 2x2 binning, the guide port with
// the longest pulse it carries (ARDEN: 16-bit milliseconds; HALVIX: tenths of ms in 16 bits).
constexpr std::array cooledModels{220, 385, 390, 694};
constexpr std::array binningModels{0, 1, 2, 3, 10, 20, 51, 52, 53};

struct GuidePort {
    int32_t typeCode;
    int32_t longestPulseMs;
};
// The last limit follows from its unit: 6553 ms is 65530 tenths and fits 16 bits, while 6554 ms
// would need 65540, above 65535.
constexpr std::array guidePorts{GuidePort{52, 65535}, GuidePort{53, 65535}, GuidePort{110, 6553}};

struct FrameStatusText {
    int32_t status;
    const char* text;
};
constexpr std::array frameStatusTexts{
    FrameStatusText{KELVARIN_FRAME_TIMED_OUT, "timed out: the camera stopped answering"},
    FrameStatusText{KELVARIN_FRAME_NO_CAMERA, "no camera is open"},
    FrameStatusText{KELVARIN_FRAME_REFUSED, "the camera refused the request"},
    FrameStatusText{KELVARIN_FRAME_SHORT_TRANSFER, "came short: the camera delivered less than a whole frame"},
};

// The array length is deduced, so a model list can grow without a change here.
template <std::size_t n>
bool contains(const std::array<int, n>& codes, int32_t code) {
    return std::find(codes.begin(), codes.end(), code) != codes.end();
}

std::string sizeText(int32_t width, int32_t height) { return std::to_string(width) + "x" + std::to_string(height); }

// Turns the status of the latest frame call into an exception. It must run before another frame
// call replaces that status, and before the buffer or the geometry is used. The text in what opens
// the message and tells the user which frame failed.
void requireDelivered(const std::string& what) {
    const int32_t status = GetLastFrameStatus();
    if (status == KELVARIN_FRAME_DELIVERED) return;
    for (const FrameStatusText& entry : frameStatusTexts)
        if (entry.status == status) throw CaptureError(what + ": " + entry.text);
    // A status without an entry in the table still fails, with its number as the text.
    throw CaptureError(what + ": frame status " + std::to_string(status));
}

// Copies a picture out of the library's layout, where rows start stride bytes apart, into one
// where they follow each other directly. The source must hold height rows of stride bytes; the
// result owns its bytes, so the buffer can be reused for the next frame.
Frame unpaddedFrame(const uint8_t* rows, int32_t width, int32_t height, int32_t bitDepth) {
    Frame frame;
    frame.width = width;
    frame.height = height;
    frame.bitDepth = bitDepth;
    // The depth is stored in the frame before this line because the sample size is asked of the
    // frame itself.
    const std::size_t rowBytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(frame.bytesPerSample());
    const std::size_t stride = paddedRowBytes(width, frame.bytesPerSample());
    frame.bytes.resize(rowBytes * static_cast<std::size_t>(height));
    for (int32_t row = 0; row < height; ++row)
        std::copy_n(rows + stride * static_cast<std::size_t>(row), rowBytes, frame.bytes.data() + rowBytes * row);
    return frame;
}

}  // namespace

void listCameras() {
    const int32_t count = GetNumberOfCameras();
    std::printf("%d camera%s connected\n", count, count == 1 ? "" : "s");
    for (int32_t i = 0; i < count; ++i) {
        const int32_t code = GetCameraDevicetype(i);
        const std::string_view name = kelvarin_tools::modelNameOf(code);
        // The name is a string_view, which need not end in a null character, so its length is
        // passed to printf along with it.
        std::printf("  %d: type %d, %.*s\n", i, code, static_cast<int>(name.size()), name.data());
    }
}

// An index takes precedence over a type code, and with neither the library picks the camera. The
// capabilities are looked up by the code the open returned, not by the one asked for.
OpenCamera openCamera(const CaptureOptions& options) {
    int32_t code = -1;
    if (options.cameraIndex) {
        const int32_t count = GetNumberOfCameras();
        // Handled apart from the range check below, whose message would otherwise offer indices 0
        // to -1. With two cameras, index 2 is refused and the message offers 0 to 1.
        if (count == 0) throw CaptureError("no camera connected");
        if (*options.cameraIndex >= count)
            throw CaptureError("no camera at index " + std::to_string(*options.cameraIndex) + " (" +
                               std::to_string(count) + " connected, indices 0 to " + std::to_string(count - 1) + ")");
        code = OpeniCamera(*options.cameraIndex);
        if (code < 0)
            throw CaptureError("the camera at index " + std::to_string(*options.cameraIndex) + " did not open");
    } else if (options.typeCode) {
        code = OpenCameraById(*options.typeCode);
        if (code < 0) {
            const std::string_view name = kelvarin_tools::modelNameOf(*options.typeCode);
            throw CaptureError("no " + std::string(name) + " camera connected (type " +
                               std::to_string(*options.typeCode) + ")");
        }
    } else {
        // The leading :: is needed: inside this namespace OpenCamera names the struct, which hides
        // the library's function.
        code = ::OpenCamera();
        if (code < 0) throw CaptureError("no camera connected");
    }

    OpenCamera camera;
    camera.typeCode = code;
    camera.name = kelvarin_tools::modelNameOf(code);
    camera.isColour = IsColorCam() != 0;
    camera.cooled = contains(cooledModels, code);
    camera.bins = contains(binningModels, code);
    for (const GuidePort& port : guidePorts) {
        if (port.typeCode != code) continue;
        camera.guidePort = true;
        camera.longestGuidePulseMs = port.longestPulseMs;
    }
    camera.modes = modelModes(code);
    if (const kelvarin_tools::ModelName* model = kelvarin_tools::findModel(code))
        camera.pixelMicrons = model->pixelMicrons;
    // Later steps dereference modes without checking it, so a camera without a mode table must not
    // leave this function.
    if (!camera.modes) throw CaptureError("type " + std::to_string(code) + " is not a camera this tool knows");
    return camera;
}

void useAccessories(const CaptureOptions& options, const OpenCamera& camera) {
    // Everything is checked before anything acts: a refused pulse leaves the cooler as it was.
    if ((options.coolerPercent || options.coolerOff || options.temperature) && !camera.cooled)
        throw CaptureError(camera.name + " has no cooler or temperature sensor");
    for (const GuidePulse& pulse : options.guidePulses) {
        if (!camera.guidePort) throw CaptureError(camera.name + " has no guide port");
        if (pulse.milliseconds > camera.longestGuidePulseMs)
            throw CaptureError(camera.name + " guide pulses last at most " +
                               std::to_string(camera.longestGuidePulseMs) + " ms");
    }

    // Switching off wins if a drive level was given as well.
    if (options.coolerOff) {
        StopCooler();
        std::printf("%s cooler off\n", camera.name.c_str());
    } else if (options.coolerPercent) {
        // The drive level runs from 0 (off) to 255 (full).
        const auto level = static_cast<int32_t>(std::trunc(*options.coolerPercent / 100.0 * 255.0));
        // The fraction is dropped: 50 % gives 127.5 and is sent as 127, 100 % gives 255.
        BeginCooler(level);
        std::printf("%s cooler at %g %% (level %d of 255)\n", camera.name.c_str(), *options.coolerPercent, level);
    }
    if (options.temperature) std::printf("%s sensor temperature: %.2f C\n", camera.name.c_str(), GetTemp());

    for (const GuidePulse& pulse : options.guidePulses) {
        GuideControl(static_cast<int32_t>(pulse.direction), pulse.milliseconds);
        std::printf("guide pulse %s %d ms\n", guideDirectionName(pulse.direction), pulse.milliseconds);
    }
}

// Programs the camera and records what the frames will have been taken with. Options left out are
// filled from the library's current values, so the record is complete either way. A refused option
// throws before BeginLive(), though settings sent before it stay in the camera.
AppliedSettings applySettings(const CaptureOptions& options, const OpenCamera& camera) {
    if (options.fast) {
        if (!IsHighSpeed()) throw CaptureError(camera.name + " has no fast readout");
        SetSpeed(1);
    }
    if (options.bits) SetTransferBit(*options.bits);

    // Exposure and gain first: SetResolution programs BALOR with them for its next exposure, and
    // re-applies them on every model.
    AppliedSettings settings;
    if (options.exposureMs && *options.exposureMs > camera.modes->longestExposureMs) {
        // The limit is printed without decimals; std::to_string would add six to a floating-point
        // value.
        char limit[64];
        std::snprintf(limit, sizeof limit, "%.0f", camera.modes->longestExposureMs);
        throw CaptureError(camera.name + " exposes at most " + limit + " ms");
    }
    if (options.exposureMs) SetExposeTime(*options.exposureMs);
    // The exposure recorded is the one programmedExposureMs() derives for this model, which the
    // progress display and the frames' exposure values then use instead of the raw option.
    settings.exposureMs = programmedExposureMs(camera.typeCode, options.exposureMs.value_or(GetValue(8)));
    if (options.gain) SetGain(*options.gain);
    settings.gain = options.gain.value_or(static_cast<int32_t>(GetValue(6)));

    // Only the cooled CCDs use the black level; the other models would store it only.
    if (options.offset && !camera.cooled) throw CaptureError(camera.name + " has no black level (--offset)");
    if (options.offset) SetOffset(*options.offset);
    if (camera.cooled) settings.offset = options.offset.value_or(static_cast<int32_t>(GetValue(7)));

    Size size;
    if (options.resolution) {
        size = *options.resolution;
    } else {
        // The largest size the model delivers (NESTO's is not the format GetImageFormat reports).
        if (camera.modes->modes.empty())
            throw CaptureError(camera.name + " has no fixed frame size: give --resolution WxH");
        // Taking the last entry relies on the mode list ending with its largest size.
        size = {camera.modes->modes.back().width, camera.modes->modes.back().height};
    }
    const FrameMode* mode = modeOfSize(*camera.modes, size.width, size.height);
    if (!mode)
        throw CaptureError(camera.name + " does not deliver " + sizeText(size.width, size.height) + ": its sizes are " +
                           sizeList(*camera.modes));
    // Some modes are requested with another width than the one they deliver; a requestWidth of 0
    // means the two are the same.
    SetResolution(mode->requestWidth ? mode->requestWidth : size.width, size.height);
    settings.scaleX = mode->scaleX;
    settings.scaleY = mode->scaleY;
    settings.linesSent = mode->linesSent;

    // The balance after the size: the colour models re-send it with every size change anyway.
    if (options.whiteBalance) {
        if (!IsControlAvailable(2)) throw CaptureError(camera.name + " has no white balance");
        // The three values are checked against the range of control 2 before the first is sent, so
        // a refused one leaves the balance unchanged.
        const auto low = static_cast<int32_t>(GetMinValue(2)), high = static_cast<int32_t>(GetMaxValue(2));
        for (const int32_t value : *options.whiteBalance)
            if (value < low || value > high)
                throw CaptureError(camera.name + " takes a white balance from " + std::to_string(low) + " to " +
                                   std::to_string(high));
        // The option holds red, green, blue, but blue is control 3 and green control 4: values 10,
        // 20, 30 go out as 2=10, 4=20, 3=30.
        constexpr std::array<int32_t, 3> controls{2, 4, 3};  // red, green, blue
        for (std::size_t i = 0; i < controls.size(); ++i) SetValue(controls[i], (*options.whiteBalance)[i]);
    }

    if (options.bin == 2) {
        if (!camera.bins) throw CaptureError(camera.name + " does not bin 2x2");
        SetBin(2, 2);
        // The reader divides the requested size by this factor and multiplies the scales by it.
        settings.bin = 2;
    }

    // Comes last so that the camera starts with the size, depth and binning set above.
    BeginLive();
    return settings;
}

// Takes one frame to learn the real geometry, checks it against the options and sizes the buffer
// for the reads that follow. After construction saved_ and bitDepth_ describe what read() asks
// for, and they do not change again in the code below.
FrameReader::FrameReader(const CaptureOptions& options, const OpenCamera& camera, const AppliedSettings& settings)
    : exposureSeconds_(settings.exposureMs / 1000.0), roi_(options.roi) {
    cooled_ = camera.cooled;
    balor_ = camera.typeCode == 51;
    exposureMs_ = settings.exposureMs;
    const int32_t maxFrameLength = GetMaxFrameLength();
    if (maxFrameLength <= 0) throw CaptureError(camera.name + " reports no frame length");
    buffer_.assign(static_cast<std::size_t>(maxFrameLength), 0);

    // One GetFrame gives the delivered geometry; without a rectangle it is also the first frame.
    const std::string label = roi_ ? "size check" : "frame 1/" + std::to_string(options.framesToCapture());
    const auto start = std::chrono::system_clock::now();
    const std::optional<double> temperature = sensorTemperature();
    int32_t width = 0, height = 0, bitDepth = 0;
    {
        // The block ends the progress display's lifetime before the status is checked, so it is
        // gone when an error is thrown.
        ExposureProgress progress(label, exposureSeconds_);
        GetFrame(buffer_.data(), &width, &height, &bitDepth, 0, 0, 0, 0);
    }
    requireDelivered(label);
    // Undoes the binning: a frame 640 wide at bin 2 counts as 1280 for the exposure rule.
    sensorWidth_ = width * settings.bin;
    // Called once per delivered frame, this one included. With a rectangle the size check is not
    // saved but still counts, so the first saved frame is already the camera's second.
    const double firstExposureMs = nextFrameExposureMs();
    if (width <= 0 || height <= 0 || (bitDepth != 8 && bitDepth != 16))
        throw CaptureError(camera.name + " delivered a frame of " + sizeText(width, height) + " at " +
                           std::to_string(bitDepth) + " bits");
    if (options.bits && bitDepth != *options.bits)
        throw CaptureError(camera.name + " does not deliver " + std::to_string(*options.bits) +
                           "-bit frames (its frames have " + std::to_string(bitDepth) + " bits)");
    if (options.resolution) {
        // A 1280x960 request at bin 2 must arrive as 640x480.
        const Size expected{options.resolution->width / settings.bin, options.resolution->height / settings.bin};
        // A frame of the lines the camera sent is the mode's frame too.
        const bool linesSent =
            settings.linesSent && width == expected.width && height == settings.linesSent / settings.bin;
        // With linesSent 1287 and no binning, a request for 1792x1292 also accepts 1792x1287. The
        // width must match in both cases.
        if ((width != expected.width || height != expected.height) && !linesSent)
            throw CaptureError(camera.name + " delivered " + sizeText(width, height) + " instead of " +
                               sizeText(expected.width, expected.height) + (settings.bin == 2 ? " (binned 2x2)" : ""));
    }
    scaleX_ = settings.scaleX * settings.bin;
    scaleY_ = settings.scaleY * settings.bin;
    // The sums are made in 64 bits, since a large offset plus a size could overflow 32 bits and
    // pass as fitting.
    if (roi_ && (int64_t{roi_->left} + roi_->width > width || int64_t{roi_->top} + roi_->height > height))
        throw CaptureError("--roi " + std::to_string(roi_->left) + "," + std::to_string(roi_->top) + "," +
                           std::to_string(roi_->width) + "," + std::to_string(roi_->height) + " does not fit the " +
                           sizeText(width, height) + " frame");
    bitDepth_ = bitDepth;
    saved_ = roi_ ? *roi_ : Rectangle{0, 0, width, height};

    const int32_t bytesPerSample = bitDepth == 16 ? 2 : 1;
    const std::size_t resultBytes =
        paddedRowBytes(saved_.width, bytesPerSample) * static_cast<std::size_t>(saved_.height);
    // Padded rows can need more room than the frame length the library reported; the buffer grows
    // but does not shrink.
    if (resultBytes > buffer_.size()) buffer_.resize(resultBytes);

    // Without a rectangle and without row padding the geometry frame is the first frame itself.
    if (!roi_ && paddedRowBytes(width, bytesPerSample) == static_cast<std::size_t>(width) * bytesPerSample) {
        // If rows would be padded, firstFrame_ stays empty and read() takes frame 1 from the
        // camera anew.
        firstFrame_ = unpaddedFrame(buffer_.data(), width, height, bitDepth);
        firstFrame_->exposureStart = start;
        firstFrame_->exposureMs = firstExposureMs;
        firstFrame_->sensorTemperature = temperature;
    }
}

// BALOR exposes each frame with what the frame before it (or SetResolution) programmed: the first
// frame after SetResolution with the exposure set in whole milliseconds, the later ones at width
// 1280 with at least 100 ms. The other models expose every frame as set.
double FrameReader::nextFrameExposureMs() {
    const int32_t before = framesRead_++;
    if (!balor_) return exposureMs_;
    constexpr double shortestAtFullWidth = 100;
    // At width 1280 a 40 ms setting gives 40 for the first frame and 100 for later ones. A setting
    // of 150.6 gives 150 for both.
    if (before > 0 && sensorWidth_ == 1280 && exposureMs_ <= shortestAtFullWidth) return shortestAtFullWidth;
    return std::trunc(std::max(exposureMs_, 0.0));
}

std::optional<double> FrameReader::sensorTemperature() const {
    if (!cooled_) return std::nullopt;
    return GetTemp();
}

// Frame 1 may come from the constructor without another exposure; other frames are read into the
// shared buffer and copied out.
Frame FrameReader::read(int32_t number, int32_t count) {
    if (number == 1 && firstFrame_) {
        Frame frame = std::move(*firstFrame_);
        // A moved-from optional still counts as filled, so without the reset a second request for
        // frame 1 would return an emptied frame.
        firstFrame_.reset();
        return frame;
    }
    const std::string label = "frame " + std::to_string(number) + "/" + std::to_string(count);
    // Time and temperature are taken before the call, which spans the exposure, so they describe
    // its start.
    const auto start = std::chrono::system_clock::now();
    const std::optional<double> temperature = sensorTemperature();
    {
        ExposureProgress progress(label, exposureSeconds_);
        if (roi_)
            GetROIImageData(roi_->left, roi_->top, roi_->width, roi_->height, bitDepth_, 1, buffer_.data());
        else
            GetImageData(saved_.width, saved_.height, bitDepth_, 1, buffer_.data());
    }
    requireDelivered(label);
    Frame frame = unpaddedFrame(buffer_.data(), saved_.width, saved_.height, bitDepth_);
    frame.exposureStart = start;
    frame.exposureMs = nextFrameExposureMs();
    frame.sensorTemperature = temperature;
    return frame;
}

}  // namespace kelvarin_capture
