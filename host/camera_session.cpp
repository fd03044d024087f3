/*
 * Drives one camera at a time through the library's global calls and turns its frames into a Frame
 * with the facts that belong to them. open() picks a camera and fills facts_ and settings_;
 * configure() checks and stores new settings without sending them; expose() or streamFrame() sends
 * them through program() when needed and fetches the picture through read(). programmed_,
 * programmedMs_ and streaming_ record what the camera already has, so unchanged settings need not
 * be sent again. Frame calls block, so abort() and progress() work through atomics while one runs.
 * Frames share one buffer, which the next frame overwrites.
 */
#include "camera_session.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "kelvarin/kelvarin.h"

namespace kelvarin_host {
namespace {

// The numbered controls of the library this session uses.
constexpr int32_t redBalanceControl = 2, blueBalanceControl = 3, greenBalanceControl = 4;
constexpr int32_t gainControl = 6, offsetControl = 7, coolerControl = 15;

struct FrameStatusText {
    int32_t status;
    const char* text;
};
constexpr FrameStatusText frameStatusTexts[]{
    {KELVARIN_FRAME_TIMED_OUT, "timed out: the camera stopped answering"},
    {KELVARIN_FRAME_NO_CAMERA, "no camera is open"},
    {KELVARIN_FRAME_REFUSED, "the camera refused the request"},
    {KELVARIN_FRAME_SHORT_TRANSFER, "came short: the camera delivered less than a whole frame"},
};

// A status outside the table still gives a message with its number. The delivered status needs no
// entry, as read() tests for it before asking for a text.
std::string statusText(int32_t status) {
    for (const FrameStatusText& entry : frameStatusTexts)
        if (entry.status == status) return entry.text;
    return "frame status " + std::to_string(status);
}

// Adding 3 before the division rounds up to a multiple of 4: 5 samples of 1 byte take 8 bytes, 3
// samples of 2 bytes also take 8. The factors are widened before they are multiplied.
std::size_t paddedRowBytes(int32_t width, int32_t bytesPerSample) {
    return (static_cast<std::size_t>(width) * static_cast<std::size_t>(bytesPerSample) + 3) / 4 * 4;
}

// The steady clock keeps progress() right when the wall clock is set during an exposure. The start
// time stored in a frame comes from the system clock instead, because it is a date.
int64_t steadyNanoseconds() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Whole numbers get their full digits, since %g keeps six of them and would show the limit 4294967
// as 4.29497e+06. Infinity and NaN go to the %g branch.
std::string numberText(double value) {
    char text[64];
    if (value == std::trunc(value) && std::fabs(value) < 1e15)
        std::snprintf(text, sizeof text, "%.0f", value);
    else
        std::snprintf(text, sizeof text, "%g", value);
    return text;
}

// Clears the running exposure's progress when a frame call ends, however it ends.
struct ExposureRunning {
    // 0 stands for no frame call in progress: progress() then has nothing to report and abort()
    // does not send StopLive.
    std::atomic<int64_t>& start;
    ~ExposureRunning() { start.store(0); }
};

}  // namespace

std::string sizeText(int32_t width, int32_t height) { return std::to_string(width) + "x" + std::to_string(height); }

// A code outside the catalogue is still listed, with a null model, so callers must test the
// pointer.
std::vector<ListedCamera> listCameras(bool identifyShared) {
    std::vector<ListedCamera> cameras;
    const int32_t count = GetNumberOfCameras();
    for (int32_t i = 0; i < count; ++i) {
        const int32_t code = GetCameraDevicetype(i);
        const Model* model = findModel(code);
        // The variant query takes no index and speaks for the open camera, so a camera of the
        // shared type must be opened first. That happens only on request; without it, or if the
        // open fails, the entry keeps the LORVA row.
        if (identifyShared && code == 390 && OpeniCamera(i) == code) model = findModel(code, GetCameraVariant() == 1);
        cameras.push_back({i, code, model});
    }
    return cameras;
}

// An index takes precedence over a name or type code, and a name replaces a type code given with
// it. The old facts are cleared before anything can throw and the new ones stored after the camera
// is identified, so a failed open leaves no facts of the previous camera behind.
const CameraFacts& CameraSession::open(const CameraChoice& choice) {
    stopStream();
    facts_ = {};
    int32_t code = -1;
    const Model* named = nullptr;
    if (choice.index) {
        const int32_t count = GetNumberOfCameras();
        if (count == 0) throw SessionError("no camera connected");
        if (*choice.index < 0 || *choice.index >= count)
            throw SessionError("no camera at index " + std::to_string(*choice.index) + " (" + std::to_string(count) +
                               " connected, indices 0 to " + std::to_string(count - 1) + ")");
        code = OpeniCamera(*choice.index);
        if (code < 0) throw SessionError("the camera at index " + std::to_string(*choice.index) + " did not open");
    } else if (choice.typeCode || !choice.modelName.empty()) {
        int32_t wanted = choice.typeCode.value_or(-1);
        if (!choice.modelName.empty()) {
            named = findModelByName(choice.modelName);
            if (!named) throw SessionError("no model " + choice.modelName + " (models: " + modelNameList() + ")");
            wanted = named->typeCode;
        }
        code = OpenCameraById(wanted);
        if (code < 0) {
            // The named model goes first because a lookup by code alone would report MIRVA's 390
            // as LORVA.
            const Model* model = named ? named : findModel(wanted);
            throw SessionError("no " + std::string(model ? model->name : "such") + " camera connected (type " +
                               std::to_string(wanted) + ")");
        }
    } else {
        code = OpenCamera();
        if (code < 0) throw SessionError("no camera connected");
    }

    const Model* model = findModel(code, GetCameraVariant() == 1);
    if (!model) throw SessionError("type " + std::to_string(code) + " is not a camera this host knows");
    // LORVA and MIRVA share a type code: the one asked for by name must be the one that opened.
    if (named && named != model)
        throw SessionError("no " + std::string(named->name) + " camera connected (a " + std::string(model->name) +
                           " answered)");

    CameraFacts facts;
    facts.model = model;
    // ARDEN models with a pattern in the catalogue are asked whether the open camera is the colour
    // version. For the other families the catalogue's pattern decides alone.
    if (!model->mosaic.empty() && (model->family != Family::arden || IsColorCam() != 0))
        facts.mosaic = std::string(model->mosaic);
    facts.fastReadout = IsHighSpeed() != 0;
    facts.gain = {GetMinValue(gainControl), GetMaxValue(gainControl)};
    if (IsControlAvailable(offsetControl)) facts.offset = Range{GetMinValue(offsetControl), GetMaxValue(offsetControl)};
    if (IsControlAvailable(redBalanceControl))
        facts.balance = Range{GetMinValue(redBalanceControl), GetMaxValue(redBalanceControl)};
    facts.cooler = IsControlAvailable(coolerControl) != 0;
    // Built in a local first, so facts_ goes from empty to complete in one step.
    facts_ = facts;

    settings_ = {};
    // The settings start from the values the camera reports, so a client that changes one of them
    // and sends the rest back keeps the camera's own state.
    settings_.gain = static_cast<int32_t>(GetValue(gainControl));
    if (facts_.offset) settings_.offset = static_cast<int32_t>(GetValue(offsetControl));
    settings_.bits = model->bitsAfterOpen;
    if (facts_.balance) {
        // The order is red, green, blue, although the control numbers run red, blue, green.
        // program() reads the array by the same positions.
        std::array<int32_t, 3> balance{static_cast<int32_t>(GetValue(redBalanceControl)),
                                       static_cast<int32_t>(GetValue(greenBalanceControl)),
                                       static_cast<int32_t>(GetValue(blueBalanceControl))};
        // A camera that opens with a balance outside its own range (HALVIX: 0 of 64..255) starts
        // neutral instead: equal levels in the middle of the range, which a client can send back.
        const bool inside = std::all_of(balance.begin(), balance.end(),
                                        [&](int32_t value) { return facts_.balance->contains(value); });
        // For a range of 64 to 255 the middle is 159.5, stored as 159.
        if (!inside) balance.fill(static_cast<int32_t>((facts_.balance->minimum + facts_.balance->maximum) / 2));
        settings_.balance = balance;
    }
    // Makes the next frame program the camera. -1 cannot equal a checked exposure, which is 0 or
    // more.
    programmed_ = false;
    programmedMs_ = -1;
    cameraStreaming_ = false;
    // Reserves the largest frame up front. The buffer grows but does not shrink when a smaller
    // camera is opened, and callForFrame() enlarges it if a request needs more.
    const int32_t maxFrameLength = GetMaxFrameLength();
    if (maxFrameLength > 0 && buffer_.size() < static_cast<std::size_t>(maxFrameLength))
        buffer_.resize(static_cast<std::size_t>(maxFrameLength));
    return facts_;
}

// Software binning halves the frame of the mode the camera is set to: GALDI's 1392 x 1040 becomes
// 696 x 520. On-chip binning needs no division, as the mode's size is already the binned one.
Rectangle CameraSession::Setup::frame() const {
    const int32_t divisor = software ? 2 : 1;
    return {0, 0, mode->width / divisor, mode->height / divisor};
}

// Turns size and binning into a mode and a software flag, or throws with the choices the model
// has. With a resolution, the binning must suit that size: KELMO's 1664 x 1015 passes with binning
// 2 and fails with 1. Without one, the binning picks the mode, so 4 gives KELMO's 832 x 508.
CameraSession::Setup CameraSession::setupOf(const Settings& s) const {
    if (!isOpen()) throw SessionError("no camera is open");
    const Model& m = model();
    const std::string name(m.name);
    if (s.resolution) {
        const Mode* mode = m.modeOfSize(s.resolution->width, s.resolution->height);
        if (!mode) {
            std::string sizes;
            for (const Mode& each : m.modes) sizes += (sizes.empty() ? "" : ", ") + sizeText(each.width, each.height);
            throw SessionError(name + " does not deliver " + sizeText(s.resolution->width, s.resolution->height) +
                               ": its sizes are " + sizes);
        }
        if (s.binning == mode->pixelsX()) return {mode, false};
        // Software binning applies to unbinned modes only, so the factor accepted here is 2, also
        // for a smaller field such as GALDI's 640 x 480.
        if (s.binning == 2 * mode->pixelsX() && m.softwareBinning && !mode->onChip()) return {mode, true};
        throw SessionError(name + " does not bin its " + sizeText(mode->width, mode->height) + " frames " +
                           std::to_string(s.binning) + "x" + std::to_string(s.binning));
    }
    const std::optional<Binning> b = binningOf(m, s.binning);
    if (!b) {
        std::string offered;
        const Binnings all = binnings(m);
        for (int i = 0; i < all.count; ++i) offered += (i ? ", " : "") + std::to_string(all.entries[i].factor);
        throw SessionError(name + " does not bin " + std::to_string(s.binning) + "x" + std::to_string(s.binning) +
                           " (binnings: " + offered + ")");
    }
    return {b->mode, b->software};
}

Rectangle CameraSession::frameOf(const Settings& settings) const { return setupOf(settings).frame(); }

Rectangle CameraSession::frameOf(int32_t binning) const {
    Settings settings;
    settings.binning = binning;
    // Asking for a binning the model lacks, or asking with no camera open, yields an empty
    // rectangle here, so a caller can probe binnings without handling exceptions.
    try {
        return frameOf(settings);
    } catch (const SessionError&) {
        return {};
    }
}

// Written as !(seconds >= 0) so that NaN is refused along with negative times. The model is read
// without a test, so callers check isOpen() first.
void CameraSession::checkExposure(double seconds) const {
    const Model& m = model();
    if (!(seconds >= 0) || seconds * 1000.0 > m.longestExposureMs)
        throw SessionError(std::string(m.name) + " exposes at most " + numberText(m.longestExposureMs) + " ms");
}

void CameraSession::configure(const Settings& wanted) {
    if (!isOpen()) throw SessionError("no camera is open");
    const Model& m = model();
    const std::string name(m.name);
    // The checks work on a copy that is stored at the end. A refused request therefore leaves the
    // old settings in force and a running stream untouched.
    Settings s = wanted;
    if (!facts_.gain.contains(s.gain))
        throw SessionError(name + " takes a gain from " + numberText(facts_.gain.minimum) + " to " +
                           numberText(facts_.gain.maximum));
    if (s.offset && !facts_.offset) throw SessionError(name + " has no black level (offset)");
    if (s.offset && !facts_.offset->contains(*s.offset))
        throw SessionError(name + " takes an offset from " + numberText(facts_.offset->minimum) + " to " +
                           numberText(facts_.offset->maximum));
    const Setup setup = setupOf(s);
    // 0 asks for the depth the camera opens with, and must be replaced before takesBits(), which
    // refuses it.
    if (s.bits == 0) s.bits = m.bitsAfterOpen;
    if (!m.takesBits(s.bits))
        throw SessionError(name + " does not deliver " + std::to_string(s.bits) + "-bit frames (its frames have " +
                           std::to_string(m.bitsAfterOpen) + " bits)");
    if (s.fastReadout && !facts_.fastReadout) throw SessionError(name + " has no fast readout");
    if (s.balance) {
        if (!facts_.balance) throw SessionError(name + " has no white balance");
        for (const int32_t value : *s.balance)
            if (!facts_.balance->contains(value))
                throw SessionError(name + " takes a white balance from " + numberText(facts_.balance->minimum) +
                                   " to " + numberText(facts_.balance->maximum));
    }
    if (s.subframe) {
        // The sub-frame is measured in samples after binning, so the setup has to be known before
        // its limits can be tested.
        const Rectangle frame = setup.frame();
        const Rectangle& r = *s.subframe;
        // The sums are made in 64 bits: a left edge near the 32-bit maximum plus a width would
        // otherwise overflow and could pass as small.
        if (r.left < 0 || r.top < 0 || r.width <= 0 || r.height <= 0 || int64_t{r.left} + r.width > frame.width ||
            int64_t{r.top} + r.height > frame.height)
            throw SessionError("the sub-frame " + std::to_string(r.left) + "," + std::to_string(r.top) + "," +
                               std::to_string(r.width) + "," + std::to_string(r.height) + " does not fit the " +
                               sizeText(frame.width, frame.height) + " frame");
        // The whole frame as a rectangle is the frame itself.
        if (r.left == 0 && r.top == 0 && r.width == frame.width && r.height == frame.height) s.subframe.reset();
    }
    // Stopping the stream is what brings new settings into it: streamFrame() tests streaming_ and
    // the exposure time, not programmed_, so a stream left running would go on with the old
    // settings.
    stopStream();
    settings_ = s;
    programmed_ = false;
}

// Sends the settings: speed, depth, exposure and gain first (SetResolution re-applies them and
// programs BALOR with them), then the mode, the balance (the colour models send it again with
// every size) and the software binning.
void CameraSession::program(double ms) {
    const Model& m = model();
    const Setup b = setupOf(settings_);
    if (facts_.fastReadout) SetSpeed(settings_.fastReadout ? 1 : 0);
    if (m.depths == Depths::eightOrSixteen) SetTransferBit(settings_.bits);
    SetExposeTime(ms);
    SetGain(settings_.gain);
    if (settings_.offset) SetOffset(*settings_.offset);
    // Sends the size the library expects as a request, which can differ from the size delivered:
    // 959 x 720 for the 960 x 720 mode, 1792 x 1292 for LORVA's 1287 lines.
    SetResolution(b.mode->requestedWidth(), b.mode->requestedHeight());
    if (settings_.balance) {
        SetValue(redBalanceControl, (*settings_.balance)[0]);
        SetValue(greenBalanceControl, (*settings_.balance)[1]);
        SetValue(blueBalanceControl, (*settings_.balance)[2]);
    }
    // Sent with 1 x 1 as well, so that software binning from earlier settings is switched off
    // again.
    if (m.softwareBinning) SetBin(b.software ? 2 : 1, b.software ? 2 : 1);
    programmed_ = true;
    // Keeps the time as requested, not as the camera rounds it, so that repeating the same request
    // compares equal and is not programmed again.
    programmedMs_ = ms;
}

const Frame& CameraSession::expose(double seconds) {
    if (!isOpen()) throw SessionError("no camera is open");
    checkExposure(seconds);
    stopStream();
    // Cleared before the camera is touched: an abort meant for an earlier frame must not end this
    // one, while one that arrives from here on is seen by read().
    aborted_.store(false);
    const double ms = seconds * 1000.0;
    const Model& m = model();
    // The exposure starts at this request. BALOR exposes with what SetResolution programmed, and
    // HALVIX restarts its video at the first frame after it; the VORNCAM cameras stream on after a
    // frame, and their live start begins a new exposure (the register-block CCDs also take their
    // settings with it); BALOR and the ARDEN cameras start at BeginLive and stop after the frame.
    if (!programmed_ || ms != programmedMs_ || m.settingsAtProgramming || m.family == Family::halvix) program(ms);
    auto start = std::chrono::system_clock::now();
    BeginLive();
    try {
        // A legacy CCD that streamed on since its last frame does not restart the exposure it is
        // in: that frame holds light from before the request. It is read and thrown away; the next
        // exposure starts as its readout ends.
        if (cameraStreaming_ && m.family == Family::legacyCcd) {
            // This call goes round read(), so progress() has no running exposure to report during
            // it.
            discardFrame();
            start = std::chrono::system_clock::now();
        }
        // Must follow the test above. Set any earlier, it would make the first exposure after
        // open() throw away a good frame.
        if (m.streamsAfterStop) cameraStreaming_ = true;
        const Frame& frame = read(seconds, false, start);
        if (!m.streamsAfterStop) StopLive();
        return frame;
    } catch (...) {
        // Cameras that stop after a frame are also stopped when the frame failed or was aborted,
        // so that they are not left live.
        if (!m.streamsAfterStop) StopLive();
        throw;
    }
}

// The first call programs the camera and starts it; later calls with the same exposure just read
// the next frame. A changed exposure stops the stream and starts it again with the new time.
const Frame& CameraSession::streamFrame(double seconds) {
    if (!isOpen()) throw SessionError("no camera is open");
    checkExposure(seconds);
    aborted_.store(false);
    const double ms = seconds * 1000.0;
    if (!streaming_ || ms != programmedMs_) {
        stopStream();
        program(ms);
        BeginLive();
        streaming_ = true;
        if (model().streamsAfterStop) cameraStreaming_ = true;
    }
    return read(seconds, true, std::chrono::system_clock::now());
}

// Does nothing without a stream, so open(), configure() and expose() can call it unconditionally.
// cameraStreaming_ stays set, because cameras that stream on after StopLive still hold old light
// that expose() has to discard.
void CameraSession::stopStream() {
    if (!streaming_) return;
    streaming_ = false;
    StopLive();
}

// One frame call of the configured rectangle into the kept buffer (rows padded to 4 bytes).
Rectangle CameraSession::callForFrame() {
    const Rectangle r = settings_.subframe.value_or(setupOf(settings_).frame());
    const std::size_t resultBytes =
        paddedRowBytes(r.width, settings_.bits == 16 ? 2 : 1) * static_cast<std::size_t>(r.height);
    // Growing may move the buffer, so a pointer to the samples has to be taken after this call, as
    // read() does.
    if (buffer_.size() < resultBytes) buffer_.resize(resultBytes);
    if (settings_.subframe)
        GetROIImageData(r.left, r.top, r.width, r.height, settings_.bits, 1, buffer_.data());
    else
        GetImageData(r.width, r.height, settings_.bits, 1, buffer_.data());
    return r;
}

void CameraSession::discardFrame() { callForFrame(); }

const Frame& CameraSession::read(double seconds, bool stream, std::chrono::system_clock::time_point start) {
    const Model& m = model();
    const Setup b = setupOf(settings_);

    // Read before the frame call, so it tells the temperature at the start of the exposure.
    // Without a cooler the frame carries no value instead of a false 0.
    const std::optional<double> temperature = facts_.cooler ? std::optional<double>(GetTemp()) : std::nullopt;
    // The length is stored before the start: once progress() sees a start other than 0, the length
    // belongs to the same exposure.
    exposureLengthNs_.store(static_cast<int64_t>(seconds * 1e9));
    exposureStartNs_.store(steadyNanoseconds());
    Rectangle r;
    {
        ExposureRunning running{exposureStartNs_};
        r = callForFrame();
    }
    const int32_t status = GetLastFrameStatus();
    // Tested before the status, so an exposure cut short is reported as aborted and not as a
    // failed transfer. A frame that arrived whole is dropped too if an abort was asked for
    // meanwhile.
    if (aborted_.load()) throw SessionError("aborted");
    if (status != KELVARIN_FRAME_DELIVERED) throw SessionError(statusText(status));

    // The library pads rows to 4 bytes: close them up in place, first row to last.
    const int32_t bytesPerSample = settings_.bits == 16 ? 2 : 1;
    const std::size_t stride = paddedRowBytes(r.width, bytesPerSample);
    const std::size_t rowBytes = static_cast<std::size_t>(r.width) * bytesPerSample;
    // With 5 one-byte samples the rows start 8 bytes apart and must end up 5 apart: row 1 moves
    // from offset 8 to 5. Source and destination overlap, hence memmove, and going upwards no row
    // is overwritten before it has been moved. Row 0 is already in place.
    if (rowBytes != stride)
        for (int32_t row = 1; row < r.height; ++row)
            std::memmove(buffer_.data() + rowBytes * row, buffer_.data() + stride * row, rowBytes);

    Frame& f = frame_;
    f.width = r.width;
    f.height = r.height;
    f.bits = settings_.bits;
    // Points into the session's buffer without a copy, so the samples last until the next frame
    // call; a caller that keeps them longer must copy them.
    f.samples = buffer_.data();
    f.model = &m;
    // Reports the time the camera makes of the request: 2.7 ms on a legacy CCD is recorded as
    // 0.002 s.
    const double programmed = m.programmedExposureMs(seconds * 1000.0);
    f.exposureSeconds = programmed / 1000.0;
    // BALOR in a stream exposes each frame with what the frame before programmed: at width 1280
    // with 100 ms or less every frame after the first gets 100 ms.
    if (stream && m.settingsAtProgramming && b.mode->width == 1280 && programmed <= 100 && frameCount_ > 0)
        f.exposureSeconds = 0.1;
    // Counted after the test above, which therefore sees the frames before this one. A single
    // exposure sets the count back to 0.
    frameCount_ = stream ? frameCount_ + 1 : 0;
    f.start = start;
    f.temperature = temperature;
    f.gain = settings_.gain;
    f.offset = settings_.offset;
    f.binning = b.factor();
    f.softwareBinning = b.software;
    // The position also shifts the mosaic below: a sub-frame that starts at an odd column or row
    // begins on another colour.
    f.left = r.left;
    f.top = r.top;
    // Binned samples (on the chip or in software) mix the colours: no mosaic is left.
    f.mosaic = facts_.colour() && b.factor() == 1 ? shiftedMosaic(facts_.mosaic, r.left, r.top) : std::string();
    // A binned sample covers more of the sensor: factor 2 on KELMO's 5.4 micron pixels gives 10.8.
    f.pixelMicrons = m.pixelMicrons * b.factor();
    return f;
}

// The flag is set before StopLive, so read() finds it when the interrupted frame call returns. On
// models that cannot abort, the call runs to its end and the frame is then refused. StopLive is
// sent only while a frame call is in progress.
void CameraSession::abort() {
    aborted_.store(true);
    if (isOpen() && model().abortsExposure && exposureStartNs_.load() != 0) StopLive();
}

// Loads the start once, since the frame call may clear it in between. After 0.5 s of a 2 s
// exposure this gives 0.25; during the readout it stays at 1, and an exposure of length 0 counts
// as complete from the start.
std::optional<double> CameraSession::progress() const {
    const int64_t start = exposureStartNs_.load();
    if (start == 0) return std::nullopt;
    const int64_t length = exposureLengthNs_.load();
    if (length <= 0) return 1.0;
    return std::clamp(static_cast<double>(steadyNanoseconds() - start) / static_cast<double>(length), 0.0, 1.0);
}

// Levels outside 0 to 255 are moved to the nearest limit, not refused: 300 becomes 255.
void CameraSession::setCoolerLevel(int32_t level) {
    if (!facts_.cooler) throw SessionError(isOpen() ? std::string(model().name) + " has no cooler" : "no camera is open");
    BeginCooler(std::clamp(level, 0, 255));
}

void CameraSession::coolerOff() {
    if (facts_.cooler) StopCooler();
}

// 0.0 also stands for a camera without a sensor, so callers that must tell the two apart need the
// cooler fact as well.
double CameraSession::temperature() const { return facts_.cooler ? GetTemp() : 0.0; }

void CameraSession::guide(GuideDirection direction, int32_t milliseconds) {
    if (!facts_.guidePort())
        throw SessionError(isOpen() ? std::string(model().name) + " has no guide port" : "no camera is open");
    // The limit keeps the pulse within the camera's 16-bit count: HALVIX's 6553 ms are 65,530
    // tenths, while 6554 ms would be 65,540 and exceed 65,535. A pulse of 0 ms is accepted.
    if (milliseconds < 0 || milliseconds > model().longestGuidePulseMs)
        throw SessionError(std::string(model().name) + " guide pulses last from 0 to " +
                           std::to_string(model().longestGuidePulseMs) + " ms");
    GuideControl(static_cast<int32_t>(direction), milliseconds);
}

}  // namespace kelvarin_host
