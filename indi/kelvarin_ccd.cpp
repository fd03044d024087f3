/*
 * Presents one camera as an INDI CCD: it lists and opens cameras, publishes the properties the
 * open model supports and takes exposures. Library calls run as jobs on worker_, and completions
 * update the device state on the event loop. An exposure passes from StartExposure through
 * frameRequest and readFrame to deliverExposure, which drops results that are no longer wanted.
 * Connect has to set model_ before frames are requested or FITS keywords written.
 */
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
constexpr const char* controlsProperty = "CCD_CONTROLS";

// Each text continues the words "the camera" in deliverExposure's message, so a new one must start
// with a verb.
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

// Null has to be handled before the string comparisons. A pattern that matches none of the three
// falls through to BGGR.
INDI_PIXEL_FORMAT pixelFormat(const char* bayer) {
    if (!bayer) return INDI_MONO;
    if (std::strcmp(bayer, "GRBG") == 0) return INDI_BAYER_GRBG;
    if (std::strcmp(bayer, "GBRG") == 0) return INDI_BAYER_GBRG;
    if (std::strcmp(bayer, "RGGB") == 0) return INDI_BAYER_RGGB;
    return INDI_BAYER_BGGR;
}

}  // namespace

KelvarinCCD::KelvarinCCD() { setVersion(0, 1); }

const char* KelvarinCCD::getDefaultName() { return "Kelvarin CCD"; }

bool KelvarinCCD::initProperties() {
    INDI::CCD::initProperties();
    // Fills the camera switches before any connection, because ISGetProperties and Connect both
    // read them.
    listCameras();

    IUFillSwitch(&coolerS_[0], "COOLER_ON", "On", ISS_OFF);
    IUFillSwitch(&coolerS_[1], "COOLER_OFF", "Off", ISS_ON);
    IUFillSwitchVector(&coolerSP_, coolerS_, 2, getDeviceName(), "CCD_COOLER", "Cooler", MAIN_CONTROL_TAB, IP_RW,
                       ISR_1OFMANY, 0, IPS_IDLE);
    IUFillNumber(&coolerPowerN_[0], "CCD_COOLER_VALUE", "Power (%)", "%.0f", 0, 100, 1, 0);
    IUFillNumberVector(&coolerPowerNP_, coolerPowerN_, 1, getDeviceName(), "CCD_COOLER_POWER", "Cooler power",
                       MAIN_CONTROL_TAB, IP_RO, 0, IPS_IDLE);

    // The range is in seconds with a step of one millisecond; StartExposure converts to
    // milliseconds for the library.
    PrimaryCCD.setMinMaxStep("CCD_EXPOSURE", "CCD_EXPOSURE_VALUE", 0.0, 3600.0, 0.001, false);
    addDebugControl();
    setDefaultPollingPeriod(tickMs);
    return true;
}

// The connected cameras, one switch each; the first is chosen unless the client picks another.
void KelvarinCCD::listCameras() {
    cameraTypes_.clear();
    // The job fills the vector without a lock, which works because run returns only after the job
    // has ended.
    worker_.run([this] {
        const int32_t count = GetNumberOfCameras();
        for (int32_t i = 0; i < count; ++i) cameraTypes_.push_back(GetCameraDevicetype(i));
    });
    // Sized before the property is filled: cameraSP_ keeps a raw pointer into this storage, so a
    // later resize needs the property filled again.
    cameraS_.resize(cameraTypes_.size());
    for (size_t i = 0; i < cameraTypes_.size(); ++i) {
        const CameraModel* model = findCameraModel(cameraTypes_[i]);
        const std::string element = "TYPE_" + std::to_string(cameraTypes_[i]);
        // A type without a table row is labelled with its element name: code 7 would appear as
        // TYPE_7.
        IUFillSwitch(&cameraS_[i], element.c_str(), model ? model->name : element.c_str(), i == 0 ? ISS_ON : ISS_OFF);
    }
    IUFillSwitchVector(&cameraSP_, cameraS_.data(), static_cast<int>(cameraS_.size()), getDeviceName(), cameraProperty,
                       "Camera", MAIN_CONTROL_TAB, IP_RW, ISR_1OFMANY, 0, IPS_IDLE);
}

void KelvarinCCD::ISGetProperties(const char* dev) {
    INDI::CCD::ISGetProperties(dev);
    if (!cameraS_.empty()) defineProperty(&cameraSP_);
}

bool KelvarinCCD::Connect() {
    int32_t wanted = -1;
    // Switches and types share one index, so the position of the switch that is on gives the type
    // code. With none on, wanted stays -1 and the job calls OpenCamera instead.
    if (ISwitch* on = IUFindOnSwitch(&cameraSP_)) wanted = cameraTypes_[static_cast<size_t>(on - cameraS_.data())];
    int32_t type = -1;
    int width = 0, height = 0, bits = 0, channels = 0;
    bool colour = false;
    double temperature = 0.0;
    std::vector<ControlElement> controls;
    // Capturing locals by reference is possible only because run waits; the members are set
    // afterwards on this side.
    worker_.run([&] {
        type = wanted >= 0 ? OpenCameraById(wanted) : OpenCamera();
        const CameraModel* model = findCameraModel(type);
        if (!model) return;
        // The table's size goes in first so that it stands for a model GetImageFormat does not
        // answer.
        width = model->fallbackWidth;
        height = model->fallbackHeight;
        GetImageFormat(&width, &height, &bits, &channels);
        colour = IsColorCam() != 0;
        if (model->cooler) temperature = GetTemp();
        SetResolution(width, height);
        for (const ControlKind& kind : controlKinds) {
            if (!IsControlAvailable(kind.id)) continue;
            if (kind.id == 9 && !IsHighSpeed()) continue;
            if (kind.id == bitDepthControl && !model->switchesTo16Bits) continue;
            // The bit depth comes from the table, as bits_ does below, so the property shown and
            // the frame requests start out equal.
            const double value = kind.id == bitDepthControl ? model->startBits : GetValue(kind.id);
            controls.push_back({&kind, GetMinValue(kind.id), GetMaxValue(kind.id), value});
        }
    });
    model_ = findCameraModel(type);
    // A code without a table row, including the initial -1, refuses the connection before any
    // member but model_ is changed.
    if (!model_) {
        LOG_ERROR(wanted >= 0 ? "The chosen camera did not answer." : "No camera connected.");
        return false;
    }
    colour_ = colour;
    sensorWidth_ = width;
    sensorHeight_ = height;
    bits_ = model_->startBits;
    controls_ = std::move(controls);
    TemperatureN[0].value = temperature;

    // Type 53 counts as a mosaic only when the camera reports colour; the other row with a
    // pattern, type 1, counts without that test.
    const bool bayer = model_->bayerPattern && (model_->typeCode != 53 || colour_);
    uint32_t caps = CCD_CAN_ABORT | CCD_CAN_SUBFRAME;
    if (model_->softwareBinning) caps |= CCD_CAN_BIN;
    if (model_->cooler) caps |= CCD_HAS_COOLER;
    if (model_->guidePort) caps |= CCD_HAS_ST4_PORT;
    if (bayer) caps |= CCD_HAS_BAYER;
    if (model_->streams) caps |= CCD_HAS_STREAMING;
    // Comes before the Streamer calls below, since INDI creates the stream manager when the
    // streaming flag is set. HasCooler answers from these flags too.
    SetCCDCapability(caps);
    if (bayer) {
        IUSaveText(&BayerT[0], "0");
        IUSaveText(&BayerT[1], "0");
        IUSaveText(&BayerT[2], model_->bayerPattern);
    }
    SetCCDParams(width, height, bits_, static_cast<float>(model_->pixelMicrons),
                 static_cast<float>(model_->pixelMicrons));
    // A 1436 x 1050 sensor at 16 bits needs 1436 x 1050 x 2 = 3015600 bytes.
    PrimaryCCD.setFrameBufferSize(static_cast<uint32_t>(width) * height * (bits_ / 8));
    PrimaryCCD.setBin(1, 1);
    if (model_->softwareBinning) {
        PrimaryCCD.setMinMaxStep("CCD_BINNING", "HOR_BIN", 1, 2, 1, false);
        PrimaryCCD.setMinMaxStep("CCD_BINNING", "VER_BIN", 1, 2, 1, false);
    }
    if (model_->streams) {
        // Kept as a member because setControls has to pass the same format again when the bit
        // depth changes.
        streamFormat_ = pixelFormat(bayer ? model_->bayerPattern : nullptr);
        Streamer->setPixelFormat(streamFormat_, static_cast<uint8_t>(bits_));
        Streamer->setSize(static_cast<uint16_t>(width), static_cast<uint16_t>(height));
    }

    // Must keep the order and length of controls_: setControls uses one index for both.
    // controlsNP_ points into this storage.
    controlsN_.resize(controls_.size());
    for (size_t i = 0; i < controls_.size(); ++i) {
        const ControlElement& c = controls_[i];
        IUFillNumber(&controlsN_[i], c.kind->element, c.kind->label, c.kind->format, c.minimum, c.maximum, c.kind->step,
                     c.value);
    }
    IUFillNumberVector(&controlsNP_, controlsN_.data(), static_cast<int>(controlsN_.size()), getDeviceName(),
                       controlsProperty, "Controls", MAIN_CONTROL_TAB, IP_RW, 0, IPS_IDLE);

    cameraSP_.s = IPS_OK;
    // The id is kept so that Disconnect can cancel a tick that is still due.
    timerId_ = SetTimer(tickMs);
    LOGF_INFO("%s open: %d x %d, %d bits, %.2f um pixels.", model_->name, width, height, bits_, model_->pixelMicrons);
    return true;
}

bool KelvarinCCD::Disconnect() {
    streaming_ = false;
    // Makes the completion of an exposure still in the queue stale, so deliverExposure ignores it
    // after the disconnect.
    ++exposureGeneration_;
    InExposure = false;
    const bool cooled = model_ && model_->cooler;
    // Waits behind the jobs already queued, so a running frame ends before live mode and the
    // cooler are stopped.
    worker_.run([cooled] {
        StopLive();
        if (cooled) StopCooler();
    });
    coolerOn_ = false;
    // The next connection then starts regulating from level zero, matching the stopped cooler.
    coolerLevel_ = 0;
    if (timerId_ >= 0) RemoveTimer(timerId_);
    timerId_ = -1;
    cameraSP_.s = IPS_IDLE;
    return true;
}

bool KelvarinCCD::updateProperties() {
    INDI::CCD::updateProperties();
    if (isConnected()) {
        if (!controlsN_.empty()) defineProperty(&controlsNP_);
        if (HasCooler()) {
            defineProperty(&coolerSP_);
            defineProperty(&coolerPowerNP_);
        }
    } else {
        deleteProperty(controlsProperty);
        deleteProperty(coolerSP_.name);
        deleteProperty(coolerPowerNP_.name);
    }
    return true;
}

bool KelvarinCCD::ISNewSwitch(const char* dev, const char* name, ISState* states, char* names[], int n) {
    if (dev && std::strcmp(dev, getDeviceName()) == 0) {
        if (std::strcmp(name, cameraProperty) == 0) {
            // The choice is read only while connecting, so a change now would show a camera other
            // than the open one.
            if (isConnected()) {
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
            // Element 0 is the "On" switch, so its state after the update is the wish to pass on.
            setCooler(coolerS_[0].s == ISS_ON);
            return true;
        }
    }
    return INDI::CCD::ISNewSwitch(dev, name, states, names, n);
}

bool KelvarinCCD::ISNewNumber(const char* dev, const char* name, double values[], char* names[], int n) {
    // Other number properties, and controls sent while disconnected, go to the base class.
    if (dev && std::strcmp(dev, getDeviceName()) == 0 && std::strcmp(name, controlsProperty) == 0 && isConnected())
        return setControls(values, names, n);
    return INDI::CCD::ISNewNumber(dev, name, values, names, n);
}

void KelvarinCCD::TimerHit() {
    // Returning without a new SetTimer ends the chain of ticks.
    if (!isConnected()) return;
    if (InExposure) {
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - exposureStart_;
        // Readout continues after the exposure time has run out: 2.3 s into a 2 s exposure this
        // shows 0, not -0.3.
        PrimaryCCD.setExposureLeft(std::max(0.0, exposureSeconds_ - elapsed.count()));
    }
    // A reading queued behind a blocking frame call would only wait, so it is posted when the
    // camera thread is idle. The count keeps rising past ten meanwhile, and the first idle tick
    // then takes the reading.
    if (HasCooler() && ++ticksSinceTemperature_ >= temperatureTicks && worker_.pending() == 0) {
        ticksSinceTemperature_ = 0;
        pollTemperature();
    }
    timerId_ = SetTimer(tickMs);
}

// ---- Exposures -------------------------------------------------------------------------------------

KelvarinCCD::FrameRequest KelvarinCCD::frameRequest(double exposureMs, bool wholeFrame) const {
    // The lower limit of 1 protects the divisions below from a zero.
    const int bin = std::max(1, PrimaryCCD.getBinX());
    FrameRequest r{};
    r.exposureMs = exposureMs;
    r.binning = bin;
    r.fullWidth = sensorWidth_ / bin;
    r.fullHeight = sensorHeight_ / bin;
    if (wholeFrame) {
        r.width = r.fullWidth;
        r.height = r.fullHeight;
    } else {
        // INDI holds the sub-frame in sensor pixels. The division drops remainders: at binning 2,
        // left 101 and width 333 become 50 and 166.
        r.left = PrimaryCCD.getSubX() / bin;
        r.top = PrimaryCCD.getSubY() / bin;
        r.width = PrimaryCCD.getSubW() / bin;
        r.height = PrimaryCCD.getSubH() / bin;
    }
    r.bits = bits_;
    // Compares with the previous request, so callers must store the new exposure time and clear
    // settingsChanged_ after this call, not before. The initial values, -1 and true, make the
    // first frame of such a model settle as well.
    r.settleFrame = model_->settingsNextFrame && (settingsChanged_ || exposureMs != lastExposureMs_);
    return r;
}

// One frame on the camera thread: the whole frame through GetImageData, a sub-frame through
// GetROIImageData; either buffer receives padded rows, packed here.
KelvarinCCD::FrameResult KelvarinCCD::readFrame(const FrameRequest& r, bool startLive) {
    FrameResult result;
    const int bytes = r.bits / 8;
    // Sized for padded rows, which can be longer than the packed ones: 333 pixels at 8 bits take
    // 336 bytes.
    std::vector<uint8_t> padded(paddedRowBytes(r.width, bytes) * static_cast<size_t>(r.height));
    // Later stream frames pass false, because live mode is still running from the first one with
    // its exposure and binning.
    if (startLive) {
        SetExposeTime(r.exposureMs);
        SetBin(r.binning, r.binning);
        BeginLive();
    }
    // The settling frame shares the buffer and is overwritten by the read that follows.
    if (r.settleFrame) GetImageData(r.width, r.height, r.bits, 1, padded.data());
    if (r.left == 0 && r.top == 0 && r.width == r.fullWidth && r.height == r.fullHeight)
        GetImageData(r.width, r.height, r.bits, 1, padded.data());
    else
        GetROIImageData(r.left, r.top, r.width, r.height, r.bits, 1, padded.data());
    result.status = GetLastFrameStatus();
    // On failure the image stays empty and the sizes zero, so callers test the status before using
    // them.
    if (result.status != KELVARIN_FRAME_DELIVERED) return result;
    result.width = r.width;
    result.height = r.height;
    result.bits = r.bits;
    result.image.resize(static_cast<size_t>(r.width) * r.height * bytes);
    packFrame(padded.data(), result.image.data(), r.width, r.height, bytes);
    return result;
}

bool KelvarinCCD::StartExposure(float duration) {
    // The job below ends with StopLive, which would stop live mode under a running stream.
    if (streaming_) {
        LOG_ERROR("Stop the video stream before exposing.");
        return false;
    }
    const FrameRequest request = frameRequest(duration * 1000.0, false);
    lastExposureMs_ = request.exposureMs;
    settingsChanged_ = false;
    // Identifies this exposure; its completion carries the number and is compared with the current
    // one.
    const uint64_t generation = ++exposureGeneration_;
    // Shared by the job and its completion, which run on different threads after this method has
    // returned.
    auto result = std::make_shared<FrameResult>();
    PrimaryCCD.setExposureDuration(duration);
    exposureSeconds_ = duration;
    exposureStart_ = std::chrono::steady_clock::now();
    InExposure = true;
    const bool cooled = model_->cooler;
    worker_.post(
        [request, result, cooled] {
            // The header's CCD-TEMP: the sensor as the exposure starts.
            if (cooled) result->temperature = GetTemp();
            const double temperature = result->temperature;
            *result = readFrame(request, true);
            // readFrame's result replaced the whole structure, temperature included, so the
            // reading taken beforehand is put back.
            result->temperature = temperature;
            StopLive();
        },
        [this, generation, result] { deliverExposure(generation, *result); });
    return true;
}

// Returns at once while the job runs on, so an exposure started next waits in the queue behind it.
bool KelvarinCCD::AbortExposure() {
    // The frame call cannot be interrupted: its result is dropped when it comes.
    ++exposureGeneration_;
    InExposure = false;
    return true;
}

void KelvarinCCD::deliverExposure(uint64_t generation, const FrameResult& result) {
    // The number matters even when InExposure is true again: if exposure 4 is aborted, the count
    // goes to 5 and the next start makes it 6, so the late result of 4 is dropped.
    if (generation != exposureGeneration_ || !InExposure) return;
    InExposure = false;
    if (result.status != KELVARIN_FRAME_DELIVERED) {
        LOGF_ERROR("Exposure failed: the camera %s (frame status %d).", frameStatusText(result.status), result.status);
        PrimaryCCD.setExposureFailed();
        return;
    }
    const int bin = std::max(1, PrimaryCCD.getBinX());
    // The client may change the frame or binning during an exposure. The image would then no
    // longer fit the geometry that PrimaryCCD describes.
    if (result.width != PrimaryCCD.getSubW() / bin || result.height != PrimaryCCD.getSubH() / bin) {
        LOG_ERROR("Exposure dropped: the frame or binning changed while it was taken.");
        PrimaryCCD.setExposureFailed();
        return;
    }
    if (HasCooler()) TemperatureN[0].value = result.temperature;
    {
        // The stream completion and setControls take the same lock around their buffer changes.
        std::lock_guard<std::mutex> guard(ccdBufferLock);
        // The depth comes from the result, not from bits_, which setControls may have changed
        // since the request.
        PrimaryCCD.setBPP(static_cast<uint8_t>(result.bits));
        // Has to precede getFrameBuffer, as resizing can move the buffer.
        PrimaryCCD.setFrameBufferSize(static_cast<uint32_t>(result.image.size()));
        std::memcpy(PrimaryCCD.getFrameBuffer(), result.image.data(), result.image.size());
    }
    PrimaryCCD.setExposureLeft(0);
    ExposureComplete(&PrimaryCCD);
}

bool KelvarinCCD::UpdateCCDFrame(int x, int y, int w, int h) {
    // Coordinates are sensor pixels and the far edge may touch the border: on a width of 1280, x =
    // 100 allows w = 1180 but not 1181.
    if (x < 0 || y < 0 || w <= 0 || h <= 0 || x + w > sensorWidth_ || y + h > sensorHeight_) {
        LOGF_ERROR("Sub-frame %d x %d at (%d, %d) is outside the %d x %d sensor.", w, h, x, y, sensorWidth_,
                   sensorHeight_);
        PrimaryCCD.setFrame(PrimaryCCD.getSubX(), PrimaryCCD.getSubY(), PrimaryCCD.getSubW(), PrimaryCCD.getSubH());
        return false;
    }
    const int bin = std::max(1, PrimaryCCD.getBinX());
    // A width of 1 at binning 2 divides to 0 and would request an empty frame.
    if (w / bin == 0 || h / bin == 0) {
        LOGF_ERROR("Sub-frame %d x %d is smaller than one binned pixel.", w, h);
        PrimaryCCD.setFrame(PrimaryCCD.getSubX(), PrimaryCCD.getSubY(), PrimaryCCD.getSubW(), PrimaryCCD.getSubH());
        return false;
    }
    PrimaryCCD.setFrame(x, y, w, h);
    return true;
}

bool KelvarinCCD::UpdateCCDBin(int hor, int ver) {
    // Both factors must be equal, since a frame request carries a single binning value. Without a
    // model only 1 x 1 passes.
    const bool allowed = hor == ver && (hor == 1 || (hor == 2 && model_ && model_->softwareBinning));
    if (!allowed) {
        LOGF_ERROR("Binning %d x %d is not available: %s.", hor, ver, "1 x 1 or 2 x 2 on the models that bin");
        return false;
    }
    PrimaryCCD.setBin(static_cast<uint8_t>(hor), static_cast<uint8_t>(ver));
    // Streams take the whole sensor, so their size follows from the binning alone: 1280 x 960 at 2
    // x 2 becomes 640 x 480.
    if (model_ && model_->streams)
        Streamer->setSize(static_cast<uint16_t>(sensorWidth_ / hor), static_cast<uint16_t>(sensorHeight_ / ver));
    return true;
}

bool KelvarinCCD::UpdateCCDFrameType(INDI::CCDChip::CCD_FRAME frameType) {
    // No shutter: darks and biases are taken as they come.
    PrimaryCCD.setFrameType(frameType);
    return true;
}

void KelvarinCCD::addFITSKeywords(INDI::CCDChip* chip) {
    INDI::CCD::addFITSKeywords(chip);
    fitsfile* fits = *chip->fitsFilePointer();
    // CFITSIO calls do nothing once status is non-zero, so a single check at the end reports the
    // first failure.
    int status = 0;
    fits_update_key_str(fits, "INSTRUME", model_->name, "Camera model", &status);
    // A camera without a gain or offset control gets no such keyword.
    for (const INumber& control : controlsN_) {
        if (std::strcmp(control.name, "GAIN") == 0)
            fits_update_key_dbl(fits, "GAIN", control.value, 3, "Gain (0..1000)", &status);
        else if (std::strcmp(control.name, "OFFSET") == 0)
            fits_update_key_dbl(fits, "OFFSET", control.value, 3, "Offset", &status);
    }
    if (status) fits_report_error(stderr, status);
}

}  // namespace kelvarin_indi

// The one device of this driver; libindidriver's main() reaches it through its property calls.
static std::unique_ptr<kelvarin_indi::KelvarinCCD> kelvarinCcd(new kelvarin_indi::KelvarinCCD());
