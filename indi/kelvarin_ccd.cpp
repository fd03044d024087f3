#include "kelvarin_ccd.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include "frame_layout.h"

namespace kelvarin_indi {
namespace {

constexpr uint32_t tickMs = 100;
constexpr int temperatureTicks = 10;  // read the sensor temperature once a second
constexpr const char* cameraProperty = "CAMERA_MODEL";

const char* frameStatusText(int32_t status) {
    switch (status) {
        case KELVARIN_FRAME_TIMED_OUT:
            return "stopped answering (no frame in time)";
        case KELVARIN_FRAME_NO_CAMERA:
            return "is not open";
        case KELVARIN_FRAME_REFUSED:
            return "refused the frame request";
        case KELVARIN_FRAME_SHORT_TRANSFER:
            return "delivered a short frame";
        default:
            return "failed";
    }
}

INDI_PIXEL_FORMAT pixelFormat(const char* bayer) {
    if (!bayer) return INDI_MONO;
    if (std::strcmp(bayer, "GRBG") == 0) return INDI_BAYER_GRBG;
    if (std::strcmp(bayer, "GBRG") == 0) return INDI_BAYER_GBRG;
    if (std::strcmp(bayer, "RGGB") == 0) return INDI_BAYER_RGGB;
    return INDI_BAYER_BGGR;
}

// The mosaic as it starts at pixel (x, y) of the sensor: a sub-frame at an odd corner shifts it.
std::string shiftedPattern(const char* pattern, int x, int y) {
    std::string shifted(4, ' ');
    for (int row = 0; row < 2; ++row)
        for (int column = 0; column < 2; ++column)
            shifted[static_cast<size_t>(2 * row + column)] = pattern[((column + x) & 1) + 2 * ((row + y) & 1)];
    return shifted;
}

int64_t clockNanoseconds(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

// The rectangle of a sub-frame (sensor pixels) in a binned mode's frame, cut to that frame.
struct Rectangle {
    int left, top, width, height;
};
Rectangle binnedRectangle(int x, int y, int w, int h, int binning, const BinnedMode& mode) {
    Rectangle r{x / binning, y / binning, w / binning, h / binning};
    r.width = std::min(r.width, mode.width - r.left);
    r.height = std::min(r.height, mode.height - r.top);
    return r;
}

}  // namespace

KelvarinCCD::KelvarinCCD() { setVersion(0, 2); }

const char* KelvarinCCD::getDefaultName() { return "Kelvarin CCD"; }

bool KelvarinCCD::initProperties() {
    INDI::CCD::initProperties();
    listCameras();

    IUFillSwitch(&coolerS_[0], "COOLER_ON", "On", ISS_OFF);
    IUFillSwitch(&coolerS_[1], "COOLER_OFF", "Off", ISS_ON);
    IUFillSwitchVector(&coolerSP_, coolerS_, 2, getDeviceName(), "CCD_COOLER", "Cooler", MAIN_CONTROL_TAB, IP_RW,
                       ISR_1OFMANY, 0, IPS_IDLE);
    IUFillNumber(&coolerPowerN_[0], "CCD_COOLER_VALUE", "Power (%)", "%.0f", 0, 100, 1, 0);
    IUFillNumberVector(&coolerPowerNP_, coolerPowerN_, 1, getDeviceName(), "CCD_COOLER_POWER", "Cooler power",
                       MAIN_CONTROL_TAB, IP_RO, 0, IPS_IDLE);

    PrimaryCCD.setMinMaxStep("CCD_EXPOSURE", "CCD_EXPOSURE_VALUE", 0.0, 3600.0, 0.001, false);
    addDebugControl();
    setDefaultPollingPeriod(tickMs);
    return true;
}

// The connected cameras, one switch each; the first is chosen unless the client (or the saved
// configuration) picks another.
void KelvarinCCD::listCameras() {
    cameraTypes_.clear();
    worker_.run([this] {
        const int32_t count = GetNumberOfCameras();
        for (int32_t i = 0; i < count; ++i) cameraTypes_.push_back(GetCameraDevicetype(i));
    });
    cameraS_.resize(cameraTypes_.size());
    for (size_t i = 0; i < cameraTypes_.size(); ++i) {
        const CameraModel* model = findCameraModel(cameraTypes_[i]);
        const std::string element = "TYPE_" + std::to_string(cameraTypes_[i]);
        IUFillSwitch(&cameraS_[i], element.c_str(), model ? model->name() : element.c_str(), i == 0 ? ISS_ON : ISS_OFF);
    }
    IUFillSwitchVector(&cameraSP_, cameraS_.data(), static_cast<int>(cameraS_.size()), getDeviceName(), cameraProperty,
                       "Camera", MAIN_CONTROL_TAB, IP_RW, ISR_1OFMANY, 0, IPS_IDLE);
}

void KelvarinCCD::ISGetProperties(const char* dev) {
    INDI::CCD::ISGetProperties(dev);
    if (cameraS_.empty()) return;
    defineProperty(&cameraSP_);
    if (!cameraConfigLoaded_) {
        cameraConfigLoaded_ = true;
        loadConfig(true, cameraProperty);
    }
}

bool KelvarinCCD::Connect() {
    if (cameraBusy()) {
        LOGF_ERROR("The camera is still finishing its last exposure (about %.0f s): connect once it is done.",
                   cameraBusySeconds());
        return false;
    }
    int32_t wanted = -1;
    if (ISwitch* on = IUFindOnSwitch(&cameraSP_)) wanted = cameraTypes_[static_cast<size_t>(on - cameraS_.data())];
    int32_t type = -1;
    bool colour = false;
    double temperature = 0.0;
    std::vector<ControlElement> controls;
    worker_.run([&] {
        type = wanted >= 0 ? OpenCameraById(wanted) : OpenCamera();
        const CameraModel* model = findCameraModel(type);
        if (!model) return;
        colour = IsColorCam() != 0;
        if (model->cooler) temperature = GetTemp();
        SetResolution(model->frameWidth, model->frameHeight);
        // What was set the last time this model was open comes back.
        const auto kept = keptSettings_.find(type);
        if (kept != keptSettings_.end())
            for (const auto& [id, value] : kept->second) SetValue(id, value);
        for (const ControlKind& kind : controlKinds) {
            if (!IsControlAvailable(kind.id)) continue;
            if (kind.id == highSpeedControl && !IsHighSpeed()) continue;
            double value = GetValue(kind.id);
            if (kept != keptSettings_.end() && kept->second.count(kind.id)) value = kept->second.at(kind.id);
            controls.push_back({&kind, GetMinValue(kind.id), GetMaxValue(kind.id), value});
        }
    });
    model_ = findCameraModel(type);
    if (!model_) {
        LOG_ERROR(wanted >= 0 ? "The chosen camera did not answer." : "No camera connected.");
        return false;
    }
    colour_ = colour;
    reopened_ = keptSettings_.count(type) != 0;
    const auto& kept = keptSettings_[type];
    bits_ = kept.count(bitDepthControl) ? static_cast<int>(kept.at(bitDepthControl)) : model_->startBits;
    binning_ = 1;
    modeProgrammed_ = true;
    lastExposureMs_ = -1.0;
    settingsChanged_ = true;
    TemperatureN[0].value = temperature;

    bayer_ = model_->bayerPattern && (model_->typeCode != 53 || colour_);
    uint32_t caps = CCD_CAN_ABORT | CCD_CAN_SUBFRAME;
    int largestBinning = 1;
    for (int binning = 2; binning <= 4; ++binning)
        if (model_->mode(binning)) largestBinning = binning;
    if (largestBinning > 1) caps |= CCD_CAN_BIN;
    if (model_->cooler) caps |= CCD_HAS_COOLER;
    if (model_->guidePort) caps |= CCD_HAS_ST4_PORT;
    if (bayer_) caps |= CCD_HAS_BAYER;
    if (model_->streams) caps |= CCD_HAS_STREAMING;
    SetCCDCapability(caps);
    const float pixel = static_cast<float>(model_->pixelMicrons());
    SetCCDParams(model_->frameWidth, model_->frameHeight, bits_, pixel, pixel);
    PrimaryCCD.setFrameBufferSize(static_cast<uint32_t>(model_->frameWidth) * model_->frameHeight * (bits_ / 8));
    PrimaryCCD.setBin(1, 1);
    userFrame_ = {0, 0, model_->frameWidth, model_->frameHeight};
    PrimaryCCD.setMinMaxStep("CCD_BINNING", "HOR_BIN", 1, largestBinning, 1, false);
    PrimaryCCD.setMinMaxStep("CCD_BINNING", "VER_BIN", 1, largestBinning, 1, false);
    updateBayer();
    if (model_->streams) {
        Streamer->setPixelFormat(streamFormat_, static_cast<uint8_t>(bits_));
        Streamer->setSize(static_cast<uint16_t>(model_->frameWidth), static_cast<uint16_t>(model_->frameHeight));
    }

    // 8 or 16 bits where the model switches, its one depth otherwise.
    m_CaptureFormats.clear();
    CaptureFormatSP.resize(0);
    for (const int bits : {8, 16}) {
        if (bits != model_->startBits && !model_->switchesTo16Bits) continue;
        const std::string name = "RAW" + std::to_string(bits);
        addCaptureFormat({name, std::to_string(bits) + " bits", static_cast<uint8_t>(bits), bits == bits_, true});
    }
    // A model opened before keeps its depth; else the saved format, if the model has it.
    char savedFormat[MAXINDINAME] = "";
    if (!kept.count(bitDepthControl) &&
        IUGetConfigOnSwitchName(getDeviceName(), "CCD_CAPTURE_FORMAT", savedFormat, sizeof savedFormat) == 0)
        for (const CaptureFormat& format : m_CaptureFormats)
            if (format.name == savedFormat && format.bitsPerPixel != bits_) setBits(format.bitsPerPixel);
    for (size_t i = 0; i < CaptureFormatSP.size(); ++i)
        CaptureFormatSP[i].setState(m_CaptureFormats[i].bitsPerPixel == bits_ ? ISS_ON : ISS_OFF);

    for (size_t p = 0; p < controls_.size(); ++p) {
        ControlProperty& property = controls_[p];
        property.numbers.clear();
        property.kinds.clear();
        for (const ControlElement& c : controls) {
            if (std::strcmp(c.kind->property, controlProperties[p]) != 0) continue;
            INumber number{};
            IUFillNumber(&number, c.kind->element, c.kind->label, c.kind->format, c.minimum, c.maximum, c.kind->step,
                         c.value);
            property.numbers.push_back(number);
            property.kinds.push_back(c.kind);
        }
        const char* label = p == 0 ? "Gain" : p == 1 ? "Offset" : "Controls";
        IUFillNumberVector(&property.vector, property.numbers.data(), static_cast<int>(property.numbers.size()),
                           getDeviceName(), controlProperties[p], label, MAIN_CONTROL_TAB, IP_RW, 0, IPS_IDLE);
    }

    cameraSP_.s = IPS_OK;
    timerId_ = SetTimer(tickMs);
    LOGF_INFO("%s open: %d x %d, %d bits, %.2f um pixels.", model_->name(), model_->frameWidth, model_->frameHeight,
              bits_, model_->pixelMicrons());
    return true;
}

// Answered at once: the camera thread stops the camera when it is free, and an exposure the model
// can end is ended now.
bool KelvarinCCD::Disconnect() {
    streaming_ = false;
    if (InExposure) AbortExposure();
    ++exposureGeneration_;
    InExposure = false;
    const bool cooled = model_ && model_->cooler;
    worker_.post([cooled] {
        StopLive();
        if (cooled) StopCooler();
    });
    coolerOn_ = false;
    coolerLevel_ = 0;
    if (timerId_ >= 0) RemoveTimer(timerId_);
    timerId_ = -1;
    cameraSP_.s = IPS_IDLE;
    return true;
}

bool KelvarinCCD::updateProperties() {
    INDI::CCD::updateProperties();
    if (isConnected()) {
        for (ControlProperty& property : controls_)
            if (!property.numbers.empty()) defineProperty(&property.vector);
        if (HasCooler()) {
            defineProperty(&coolerSP_);
            defineProperty(&coolerPowerNP_);
        }
        // The saved settings of the properties defined at connecting (a set point starts the cooler),
        // unless the model was open before in this session and keeps what it had then.
        if (!reopened_) {
            for (ControlProperty& property : controls_)
                if (!property.numbers.empty()) loadConfig(true, property.vector.name);
            if (HasCooler()) loadConfig(true, TemperatureNP.name);
        }
    } else {
        for (const char* name : controlProperties) deleteProperty(name);
        deleteProperty(coolerSP_.name);
        deleteProperty(coolerPowerNP_.name);
    }
    return true;
}

bool KelvarinCCD::ISNewSwitch(const char* dev, const char* name, ISState* states, char* names[], int n) {
    if (dev && std::strcmp(dev, getDeviceName()) == 0) {
        if (std::strcmp(name, cameraProperty) == 0) {
            if (isConnected()) {
                // The saved choice loaded again while that camera is open: nothing to do.
                const ISwitch* on = IUFindOnSwitch(&cameraSP_);
                for (int i = 0; i < n; ++i)
                    if (states[i] == ISS_ON && on && std::strcmp(names[i], on->name) == 0) return true;
                cameraSP_.s = IPS_ALERT;
                IDSetSwitch(&cameraSP_, "Disconnect before choosing another camera.");
                return false;
            }
            IUUpdateSwitch(&cameraSP_, states, names, n);
            cameraSP_.s = IPS_IDLE;
            IDSetSwitch(&cameraSP_, nullptr);
            return true;
        }
        if (std::strcmp(name, coolerSP_.name) == 0 && isConnected() && HasCooler()) {
            if (IUUpdateSwitch(&coolerSP_, states, names, n) < 0) {
                coolerSP_.s = IPS_ALERT;
                IDSetSwitch(&coolerSP_, nullptr);
                return false;
            }
            if (coolerS_[0].s == ISS_ON && !coolerOn_)
                startCooling(TemperatureN[0].value);
            else if (coolerS_[0].s != ISS_ON)
                setCooler(false);
            return true;
        }
    }
    return INDI::CCD::ISNewSwitch(dev, name, states, names, n);
}

bool KelvarinCCD::ISNewNumber(const char* dev, const char* name, double values[], char* names[], int n) {
    if (dev && std::strcmp(dev, getDeviceName()) == 0 && isConnected()) {
        for (ControlProperty& property : controls_)
            if (!property.numbers.empty() && std::strcmp(name, property.vector.name) == 0)
                return setControls(property, values, names, n);
        if (std::strcmp(name, TemperatureNP.name) == 0 && HasCooler()) {
            // The set point is regulated here, ramped at CCD_TEMP_RAMP's slope (see pollTemperature).
            const INumber& t = TemperatureN[0];
            if (n < 1 || !std::isfinite(values[0]) || values[0] < t.min || values[0] > t.max) {
                TemperatureNP.s = IPS_ALERT;
                IDSetNumber(&TemperatureNP, "Temperature %g refused: the set point is %g to %g.", n ? values[0] : 0.0,
                            t.min, t.max);
                return false;
            }
            startCooling(values[0]);
            return true;
        }
    }
    return INDI::CCD::ISNewNumber(dev, name, values, names, n);
}

void KelvarinCCD::TimerHit() {
    if (!isConnected()) return;
    if (InExposure) {
        const int64_t started = exposureStarted_ ? exposureStarted_->load() : 0;
        double left = exposureSeconds_ + cameraBusySeconds();
        if (started != 0) left = exposureSeconds_ - (clockNanoseconds(Clock::now()) - started) * 1e-9;
        PrimaryCCD.setExposureLeft(std::max(0.0, left));
    }
    if (HasCooler() && ++ticksSinceTemperature_ >= temperatureTicks && worker_.pending() == 0) {
        ticksSinceTemperature_ = 0;
        pollTemperature();
    }
    timerId_ = SetTimer(tickMs);
}

bool KelvarinCCD::saveConfigItems(FILE* fp) {
    INDI::CCD::saveConfigItems(fp);
    if (!cameraS_.empty()) IUSaveConfigSwitch(fp, &cameraSP_);
    for (ControlProperty& property : controls_)
        if (!property.numbers.empty()) IUSaveConfigNumber(fp, &property.vector);
    if (isConnected() && HasCooler() && coolerOn_) {
        // The set point, not the temperature measured now.
        INumber setPoint = TemperatureN[0];
        setPoint.value = coolerFinal_;
        INumberVectorProperty saved = TemperatureNP;
        saved.np = &setPoint;
        saved.nnp = 1;
        IUSaveConfigNumber(fp, &saved);
    }
    return true;
}

// ---- Exposures -------------------------------------------------------------------------------------

KelvarinCCD::FrameRequest KelvarinCCD::frameRequest(double exposureMs, bool wholeFrame) {
    const BinnedMode mode = model_->mode(binning_).value_or(BinnedMode{1, model_->frameWidth, model_->frameHeight});
    FrameRequest r{};
    r.exposureMs = exposureMs;
    r.mode = mode;
    r.softwareBinning = model_->softwareBinning && binning_ == 2;
    r.cutsFrames = model_->cutsFrames;
    const Rectangle rectangle = wholeFrame
                                    ? Rectangle{0, 0, mode.width, mode.height}
                                    : binnedRectangle(PrimaryCCD.getSubX(), PrimaryCCD.getSubY(), PrimaryCCD.getSubW(),
                                                      PrimaryCCD.getSubH(), binning_, mode);
    r.left = rectangle.left;
    r.top = rectangle.top;
    r.width = rectangle.width;
    r.height = rectangle.height;
    r.bits = bits_;
    r.program = !modeProgrammed_ || (model_->settingsNextFrame && (settingsChanged_ || exposureMs != lastExposureMs_));
    modeProgrammed_ = true;
    lastExposureMs_ = exposureMs;
    settingsChanged_ = false;
    return r;
}

// One frame on the camera thread: the frame as the camera delivers it, the sub-frame cut out of it
// into packed rows.
KelvarinCCD::FrameResult KelvarinCCD::readFrame(const FrameRequest& r, bool startLive,
                                                const std::atomic<int64_t>* aborted) {
    static std::vector<uint8_t> buffer;  // used by the camera thread only
    FrameResult result;
    if (startLive || r.program) SetExposeTime(r.exposureMs);
    if (r.program) {
        // Chip modes are chosen by their size; software binning halves the whole frame.
        const int scale = r.softwareBinning ? 2 : 1;
        SetResolution(r.mode.width * scale, r.mode.height * scale);
    }
    if (startLive) {
        const int binning = r.softwareBinning ? 2 : 1;
        SetBin(binning, binning);
        BeginLive();
    }
    if (aborted && aborted->load() < 0) return result;
    buffer.resize(static_cast<size_t>(std::max(GetMaxFrameLength(), 0)));
    int32_t width = 0, height = 0, bits = 0;
    GetFrame(buffer.data(), &width, &height, &bits, 0, 0, 0, 0);
    result.status = GetLastFrameStatus();
    if (result.status != KELVARIN_FRAME_DELIVERED) return result;
    const int bytes = bits == 16 ? 2 : 1;
    const size_t stride =
        r.cutsFrames && !r.softwareBinning ? paddedRowBytes(width, bytes) : static_cast<size_t>(width) * bytes;
    if (width <= 0 || height <= 0 || stride * static_cast<size_t>(height) > buffer.size()) {
        result.status = KELVARIN_FRAME_SHORT_TRANSFER;
        return result;
    }
    result.frameWidth = width;
    result.frameHeight = height;
    result.bits = bits;
    result.width = std::max(0, std::min(r.width, width - r.left));
    result.height = std::max(0, std::min(r.height, height - r.top));
    if (result.width == 0 || result.height == 0) return result;  // the sub-frame lies outside
    const size_t rowBytes = static_cast<size_t>(result.width) * bytes;
    result.image.resize(rowBytes * static_cast<size_t>(result.height));
    const uint8_t* corner = buffer.data() + static_cast<size_t>(r.top) * stride + static_cast<size_t>(r.left) * bytes;
    copyRows(corner, stride, result.image.data(), rowBytes, result.height);
    return result;
}

bool KelvarinCCD::StartExposure(float duration) {
    if (streaming_) {
        LOG_ERROR("Stop the video stream before exposing.");
        return false;
    }
    const bool busy = cameraBusy();
    const FrameRequest request = frameRequest(duration * 1000.0, false);
    const uint64_t generation = ++exposureGeneration_;
    auto result = std::make_shared<FrameResult>();
    auto started = std::make_shared<std::atomic<int64_t>>(0);
    exposureStarted_ = started;
    PrimaryCCD.setExposureDuration(duration);
    exposureSeconds_ = duration;
    InExposure = true;
    if (busy)
        LOGF_WARN(
            "The camera is still busy with the aborted exposure (about %.0f s left): this exposure starts after "
            "it.",
            cameraBusySeconds());
    const bool cooled = model_->cooler;
    worker_.post(
        [this, request, result, cooled, started] {
            // An exposure aborted before the camera thread reached it is not taken.
            int64_t notStarted = 0;
            if (!started->compare_exchange_strong(notStarted, clockNanoseconds(Clock::now()))) return;
            ++framesReading_;
            // The header's CCD-TEMP: the sensor as the exposure starts.
            const double temperature = cooled ? GetTemp() : 0.0;
            *result = readFrame(request, true, started.get());
            result->temperature = temperature;
            StopLive();
            --framesReading_;
        },
        [this, generation, result] { deliverExposure(generation, *result); });
    return true;
}

// When the camera is free again, as far as the driver can tell.
double KelvarinCCD::cameraBusySeconds() const {
    if (!cameraBusy()) return 0.0;
    return std::max(0.0, std::chrono::duration<double>(busyUntil_ - Clock::now()).count());
}

// Answered at once. BALOR's exposure is ended (StopLive cancels it in the library's background
// exposure, which is meant to be cancelled from another thread); the other families' frame calls
// cannot be interrupted and run to their end, their frame then dropped.
bool KelvarinCCD::AbortExposure() {
    ++exposureGeneration_;
    InExposure = false;
    if (!exposureStarted_) return true;
    const int64_t started = exposureStarted_->exchange(-1);
    if (started <= 0) return true;  // not begun (the camera thread skips it), or aborted already
    const auto end = Clock::time_point(std::chrono::nanoseconds(started)) +
                     std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(exposureSeconds_));
    busyUntil_ = std::max(busyUntil_, end);
    if (!cameraBusy()) return true;
    if (model_ && model_->cancelsExposure) {
        StopLive();
        busyUntil_ = Clock::now();
        LOG_INFO("Exposure aborted: the camera ended its exposure.");
    } else {
        LOGF_INFO("Exposure aborted: the %s cannot end a running exposure; it stays busy for about %.0f s more.",
                  model_ ? model_->name() : "camera", cameraBusySeconds());
    }
    return true;
}

void KelvarinCCD::deliverExposure(uint64_t generation, const FrameResult& result) {
    if (generation != exposureGeneration_ || !InExposure) return;
    InExposure = false;
    if (result.status != KELVARIN_FRAME_DELIVERED) {
        LOGF_ERROR("Exposure failed: the camera %s (frame status %d).", frameStatusText(result.status), result.status);
        PrimaryCCD.setExposureFailed();
        return;
    }
    const BinnedMode mode = model_->mode(binning_).value_or(BinnedMode{1, model_->frameWidth, model_->frameHeight});
    const Rectangle wanted = binnedRectangle(PrimaryCCD.getSubX(), PrimaryCCD.getSubY(), PrimaryCCD.getSubW(),
                                             PrimaryCCD.getSubH(), binning_, mode);
    // A frame smaller than the mode's cannot hold the sub-frame; lines beyond it are not the image.
    if (result.frameWidth < mode.width || result.frameHeight < mode.height) {
        LOGF_ERROR("Exposure dropped: the camera delivered a %d x %d frame where %d x %d was expected.",
                   result.frameWidth, result.frameHeight, mode.width, mode.height);
        PrimaryCCD.setExposureFailed();
        return;
    }
    if (result.width != wanted.width || result.height != wanted.height) {
        LOG_ERROR("Exposure dropped: the frame or binning changed while it was taken.");
        PrimaryCCD.setExposureFailed();
        return;
    }
    if (HasCooler()) TemperatureN[0].value = result.temperature;
    {
        std::lock_guard<std::mutex> guard(ccdBufferLock);
        PrimaryCCD.setBPP(static_cast<uint8_t>(result.bits));
        PrimaryCCD.setFrameBufferSize(static_cast<uint32_t>(result.image.size()));
        std::memcpy(PrimaryCCD.getFrameBuffer(), result.image.data(), result.image.size());
    }
    PrimaryCCD.setExposureLeft(0);
    ExposureComplete(&PrimaryCCD);
}

bool KelvarinCCD::UpdateCCDFrame(int x, int y, int w, int h) {
    const int frameWidth = model_ ? model_->frameWidth : 0, frameHeight = model_ ? model_->frameHeight : 0;
    const auto keep = [this] {
        PrimaryCCD.setFrame(PrimaryCCD.getSubX(), PrimaryCCD.getSubY(), PrimaryCCD.getSubW(), PrimaryCCD.getSubH());
        return false;
    };
    if (x < 0 || y < 0 || w <= 0 || h <= 0 || x + w > frameWidth || y + h > frameHeight) {
        LOGF_ERROR("Sub-frame %d x %d at (%d, %d) is outside the %d x %d sensor.", w, h, x, y, frameWidth, frameHeight);
        return keep();
    }
    const BinnedMode mode = model_->mode(binning_).value_or(BinnedMode{1, frameWidth, frameHeight});
    const Rectangle r = binnedRectangle(x, y, w, h, binning_, mode);
    if (r.width <= 0 || r.height <= 0) {
        LOGF_ERROR("Sub-frame %d x %d at (%d, %d) holds no pixel of the %d x %d binned frame.", w, h, x, y, mode.width,
                   mode.height);
        return keep();
    }
    userFrame_ = {x, y, w, h};
    setClippedFrame(mode);
    return true;
}

// The sub-frame the user chose, cut to what the binned mode delivers: INDI's image is the frame
// divided by the binning, and NESTO's 4 x 4 mode, for one, covers only 2848 of the 3072 columns.
void KelvarinCCD::setClippedFrame(const BinnedMode& mode) {
    const Rectangle r =
        binnedRectangle(userFrame_.x, userFrame_.y, userFrame_.width, userFrame_.height, binning_, mode);
    PrimaryCCD.setFrame(userFrame_.x, userFrame_.y, std::min(userFrame_.width, r.width * binning_),
                        std::min(userFrame_.height, r.height * binning_));
    updateBayer();
}

bool KelvarinCCD::UpdateCCDBin(int hor, int ver) {
    const auto mode = model_ ? model_->mode(hor) : std::nullopt;
    if (hor != ver || !mode) {
        std::string available = "1 x 1";
        for (int binning = 2; model_ && binning <= 4; ++binning)
            if (model_->mode(binning)) available += ", " + std::to_string(binning) + " x " + std::to_string(binning);
        LOGF_ERROR("Binning %d x %d is not available: %s.", hor, ver, available.c_str());
        return false;
    }
    PrimaryCCD.setBin(static_cast<uint8_t>(hor), static_cast<uint8_t>(ver));
    binning_ = hor;
    modeProgrammed_ = false;
    setClippedFrame(*mode);
    if (model_->streams) Streamer->setSize(static_cast<uint16_t>(mode->width), static_cast<uint16_t>(mode->height));
    return true;
}

// CCD_CFA follows the sub-frame's corner; binned pixels are sums of a 2 x 2 block and have no mosaic
// (addFITSKeywords leaves BAYERPAT out, the stream goes out as mono).
void KelvarinCCD::updateBayer() {
    if (!bayer_) {
        streamFormat_ = INDI_MONO;
        return;
    }
    const std::string pattern = shiftedPattern(model_->bayerPattern, PrimaryCCD.getSubX(), PrimaryCCD.getSubY());
    IUSaveText(&BayerT[0], "0");
    IUSaveText(&BayerT[1], "0");
    IUSaveText(&BayerT[2], pattern.c_str());
    if (isConnected()) IDSetText(&BayerTP, nullptr);
    streamFormat_ = binning_ > 1 ? INDI_MONO : pixelFormat(model_->bayerPattern);
    if (model_->streams) Streamer->setPixelFormat(streamFormat_, static_cast<uint8_t>(bits_));
}

bool KelvarinCCD::UpdateCCDFrameType(INDI::CCDChip::CCD_FRAME frameType) {
    // No shutter: darks and biases are taken as they come.
    PrimaryCCD.setFrameType(frameType);
    return true;
}

bool KelvarinCCD::SetCaptureFormat(uint8_t index) {
    if (index >= m_CaptureFormats.size()) return false;
    if (isConnected()) setBits(m_CaptureFormats[index].bitsPerPixel);
    return true;
}

void KelvarinCCD::addFITSKeywords(INDI::CCDChip* chip) {
    INDI::CCD::addFITSKeywords(chip);
    fitsfile* fits = *chip->fitsFilePointer();
    int status = 0;
    fits_update_key_str(fits, "INSTRUME", model_->name(), "Camera model", &status);
    for (const ControlProperty& property : controls_)
        for (const INumber& control : property.numbers) {
            if (std::strcmp(control.name, "GAIN") == 0)
                fits_update_key_dbl(fits, "GAIN", control.value, 3, "Gain (0..1000)", &status);
            else if (std::strcmp(control.name, "OFFSET") == 0)
                fits_update_key_dbl(fits, "OFFSET", control.value, 3, "Offset", &status);
        }
    if (bayer_ && chip->getBinX() > 1) {
        for (const char* key : {"BAYERPAT", "XBAYROFF", "YBAYROFF"}) {
            int missing = 0;
            fits_delete_key(fits, key, &missing);
        }
    }
    if (status) fits_report_error(stderr, status);
}

}  // namespace kelvarin_indi

// The one device of this driver; libindidriver's main() reaches it through its property calls.
static std::unique_ptr<kelvarin_indi::KelvarinCCD> kelvarinCcd(new kelvarin_indi::KelvarinCCD());
