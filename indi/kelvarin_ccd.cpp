/*
 * Drives a Kelvarin camera as an INDI CCD device: it lists cameras, opens the chosen one, shows
 * its controls, takes exposures and completes FITS headers. INDI's callbacks run on the event
 * loop, while opening and frame reading go through worker_ to the camera thread. StartExposure
 * posts an exposure, that thread reads it, and deliverExposure hands it to INDI; an atomic start
 * stamp and a generation counter decide whether it begins and whether its frame still counts.
 * Connect prepares the property data that updateProperties then defines, and Disconnect keeps the
 * settings per model for the next Connect.
 */
#include "kelvarin_ccd.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include "fits_file.h"
#include "kelvarin/kelvarin.h"

namespace kelvarin_indi {
namespace {

using kelvarin_host::Rectangle;
using kelvarin_host::SessionError;

constexpr uint32_t tickMs = 100;
constexpr int temperatureTicks = 10;  // with the cooler off, read the sensor once a second
constexpr const char* cameraProperty = "CAMERA_MODEL";
constexpr const char* elementPrefix = "TYPE_";

INDI_PIXEL_FORMAT pixelFormat(const std::string& mosaic) {
    if (mosaic == "GRBG") return INDI_BAYER_GRBG;
    if (mosaic == "GBRG") return INDI_BAYER_GBRG;
    if (mosaic == "RGGB") return INDI_BAYER_RGGB;
    if (mosaic == "BGGR") return INDI_BAYER_BGGR;
    return INDI_MONO;
}

// The steady clock as a plain integer, so that an exposure's start fits in one atomic;
// AbortExposure turns it back into a time point. Users count on a positive result, since 0 there
// means not begun and -1 aborted.
int64_t clockNanoseconds(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

// "about 4 s" or "less than a second": what is left of a camera's running exposure.
std::string timeLeftText(double seconds) {
    if (seconds < 1.0) return "less than a second";
    return "about " + std::to_string(static_cast<long>(std::ceil(seconds))) + " s";
}

// The type code of an element name "TYPE_385", or -1.
int32_t elementTypeCode(const char* name) {
    // Something must follow the prefix and the number must run to the end of the string:
    // "TYPE_385" gives 385, while "TYPE_" and "TYPE_38x" give -1.
    const size_t prefix = std::strlen(elementPrefix);
    if (!name || std::strncmp(name, elementPrefix, prefix) != 0 || !name[prefix]) return -1;
    char* end = nullptr;
    const long code = std::strtol(name + prefix, &end, 10);
    // The upper bound keeps the narrowing to int32_t exact and also turns down a number too long
    // for strtol, which returns the largest long then.
    return *end == '\0' && code >= 0 && code < 100000 ? static_cast<int32_t>(code) : -1;
}

kelvarin_host::FrameType frameTypeOf(INDI::CCDChip::CCD_FRAME type) {
    switch (type) {
        case INDI::CCDChip::DARK_FRAME:
            return kelvarin_host::FrameType::dark;
        case INDI::CCDChip::BIAS_FRAME:
            return kelvarin_host::FrameType::bias;
        case INDI::CCDChip::FLAT_FRAME:
            return kelvarin_host::FrameType::flat;
        case INDI::CCDChip::LIGHT_FRAME:
        default:
            return kelvarin_host::FrameType::light;
    }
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
    activeDevicesUpdated();
    return true;
}

// The connected cameras, one switch each; the first is chosen unless the client (or the saved
// configuration) picks another. A saved choice of a camera that is not connected stays chosen, as
// an element of its own that says so: connecting then opens nothing.
void KelvarinCCD::listCameras() {
    std::vector<kelvarin_host::ListedCamera> cameras;
    // The cameras are read on the camera thread; run() waits for the job, which is what makes
    // capturing the local vector by reference valid.
    worker_.run([&] { cameras = kelvarin_host::listCameras(); });
    cameraS_.clear();
    cameraLabels_.clear();
    for (const kelvarin_host::ListedCamera& camera : cameras) {
        const std::string element = elementPrefix + std::to_string(camera.typeCode);
        // The library opens a model by its type code: a second camera of a code is out of reach.
        if (std::any_of(cameraS_.begin(), cameraS_.end(),
                        [&](const ISwitch& s) { return element == s.name; }))
            continue;
        cameraS_.emplace_back();
        cameraLabels_.push_back(camera.model ? std::string(camera.model->name) : element);
    }
    for (size_t i = 0; i < cameraS_.size(); ++i) {
        const std::string element = elementPrefix + std::to_string(cameras[i].typeCode);
        IUFillSwitch(&cameraS_[i], element.c_str(), cameraLabels_[i].c_str(), i == 0 ? ISS_ON : ISS_OFF);
    }
    // A saved name adds an element only if it parses as a TYPE_ name and no listed switch has it.
    // A saved camera that is listed gets chosen later, when ISGetProperties loads the
    // configuration.
    char saved[MAXINDINAME] = "";
    if (IUGetConfigOnSwitchName(getDeviceName(), cameraProperty, saved, sizeof saved) == 0 &&
        elementTypeCode(saved) >= 0 &&
        std::none_of(cameraS_.begin(), cameraS_.end(), [&](const ISwitch& s) { return std::strcmp(s.name, saved) == 0; })) {
        const kelvarin_host::Model* model = kelvarin_host::findModel(elementTypeCode(saved));
        const std::string label = (model ? std::string(model->name) : std::string(saved)) + " (not connected)";
        for (ISwitch& s : cameraS_) s.s = ISS_OFF;
        cameraS_.emplace_back();
        IUFillSwitch(&cameraS_.back(), saved, label.c_str(), ISS_ON);
    }
    // The property keeps a pointer to the elements of cameraS_, and growing the vector can move
    // them, so this has to follow the last emplace_back.
    IUFillSwitchVector(&cameraSP_, cameraS_.data(), static_cast<int>(cameraS_.size()), getDeviceName(), cameraProperty,
                       "Camera", MAIN_CONTROL_TAB, IP_RW, ISR_1OFMANY, 0, IPS_IDLE);
}

void KelvarinCCD::ISGetProperties(const char* dev) {
    INDI::CCD::ISGetProperties(dev);
    if (cameraS_.empty()) return;
    defineProperty(&cameraSP_);
    // The saved choice is loaded once, after the property is defined; loading it at each property
    // request would overwrite what the client has picked since.
    if (!cameraConfigLoaded_) {
        cameraConfigLoaded_ = true;
        loadConfig(true, cameraProperty);
    }
}

// The camera the switch names; false (and its name) when it is not connected.
bool KelvarinCCD::chosenCamera(kelvarin_host::CameraChoice& choice, std::string& name) const {
    const ISwitch* on = IUFindOnSwitch(&cameraSP_);
    if (!on) return true;  // nothing listed: the first camera that answers
    const int32_t code = elementTypeCode(on->name);
    name = on->label;
    // The suffix that listCameras puts on the label marks a saved camera that was not found. The
    // two texts must stay the same, or Connect would try to open that camera.
    if (std::strstr(on->label, " (not connected)")) return false;
    if (code >= 0) choice.typeCode = code;
    return true;
}

bool KelvarinCCD::Connect() {
    // Disconnect does not wait for a frame being read, so one may still occupy the camera thread.
    // The run() below would block the event loop behind it, hence the refusal.
    if (framesReading_.load() > 0) {
        LOGF_ERROR("The camera is still finishing its last exposure (%s): connect once it is done.",
                   timeLeftText(cameraBusySeconds()).c_str());
        return false;
    }
    kelvarin_host::CameraChoice choice;
    std::string chosenName;
    if (!chosenCamera(choice, chosenName)) {
        LOGF_ERROR("%s: choose a connected camera in CAMERA_MODEL.", chosenName.c_str());
        cameraSP_.s = IPS_ALERT;
        IDSetSwitch(&cameraSP_, nullptr);
        return false;
    }
    std::string error;
    double temperature = 0.0;
    std::vector<ControlElement> controls;
    kelvarin_host::Settings startup;
    const KeptModel* kept = nullptr;
    // Opening and the first reads form one job, and the event loop waits for it, so the locals can
    // be filled by reference. A failed open leaves its text in error and returns early; the
    // session must not be used below until that text has been checked.
    worker_.run([&] {
        try {
            session_.open(choice);
        } catch (const std::exception& e) {
            error = e.what();
            return;
        }
        const auto found = kept_.find(session_.model().name);
        if (found != kept_.end()) {
            kept = &found->second;
            // Controls kept from an earlier connection go back to the camera before its settings
            // are read. The kept Settings are not sent here: the next exposure configures the
            // session if they differ from its own.
            for (const auto& [id, value] : kept->controls) SetValue(id, value);
        }
        startup = session_.settings();
        const kelvarin_host::CameraFacts& f = session_.facts();
        if (f.cooler) {
            temperature = session_.temperature();
            // The cooler as shown after connecting: off, unless the set point is resumed below.
            session_.coolerOff();
        }
        const kelvarin_host::Settings& s = kept ? kept->settings : startup;
        for (const ControlKind& kind : controlKinds) {
            double minimum = 0, maximum = 0, value = 0;
            switch (kind.id) {
                case gainControl:
                    minimum = f.gain.minimum, maximum = f.gain.maximum, value = s.gain;
                    break;
                case offsetControl:
                    // This continue acts on the loop, not the switch: a control the camera lacks
                    // is not pushed and so gets no element.
                    if (!f.offset) continue;
                    minimum = f.offset->minimum, maximum = f.offset->maximum, value = s.offset.value_or(0);
                    break;
                case highSpeedControl:
                    if (!f.fastReadout) continue;
                    minimum = 0, maximum = 1, value = s.fastReadout ? 1 : 0;
                    break;
                case redBalanceControl:
                case greenBalanceControl:
                case blueBalanceControl: {
                    if (!f.balance || !s.balance) continue;
                    // The balance array runs red, green, blue, but the control numbers are 2 for
                    // red, 3 for blue and 4 for green, so the index cannot be computed from the
                    // number.
                    const size_t index = kind.id == redBalanceControl ? 0 : kind.id == greenBalanceControl ? 1 : 2;
                    minimum = f.balance->minimum, maximum = f.balance->maximum, value = (*s.balance)[index];
                    break;
                }
                default:
                    if (!IsControlAvailable(kind.id)) continue;
                    minimum = GetMinValue(kind.id), maximum = GetMaxValue(kind.id), value = GetValue(kind.id);
                    if (kept && kept->controls.count(kind.id)) value = kept->controls.at(kind.id);
            }
            controls.push_back({&kind, minimum, maximum, value});
        }
    });
    if (!error.empty()) {
        error[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(error[0])));
        LOGF_ERROR("%s.", error.c_str());
        return false;
    }
    const kelvarin_host::Model& m = model();
    const kelvarin_host::CameraFacts& f = facts();
    // MIRVA lists as LORVA's type code: the open camera's name shows on its switch.
    if (ISwitch* on = IUFindOnSwitch(&cameraSP_)) {
        const size_t index = static_cast<size_t>(on - cameraS_.data());
        if (index < cameraLabels_.size()) {
            cameraLabels_[index] = std::string(m.name);
            std::snprintf(on->label, sizeof on->label, "%s", cameraLabels_[index].c_str());
        }
    }
    reopened_ = kept != nullptr;
    settings_ = kept ? kept->settings : startup;
    // A connection starts unbinned and on the whole frame, even with kept settings, to agree with
    // the chip's binning and userFrame_ set below.
    settings_.binning = 1;
    settings_.subframe.reset();
    TemperatureN[0].value = temperature;

    const kelvarin_host::Mode& full = m.fullFrame();
    const kelvarin_host::Binnings binnings = kelvarin_host::binnings(m);
    // Takes the last entry as the largest, which rests on the list being non-empty and in rising
    // order of factor.
    const int largestBinning = binnings.entries[binnings.count - 1].factor;
    uint32_t caps = CCD_CAN_ABORT | CCD_CAN_SUBFRAME;
    if (largestBinning > 1) caps |= CCD_CAN_BIN;
    if (f.cooler) caps |= CCD_HAS_COOLER;
    if (f.guidePort()) caps |= CCD_HAS_ST4_PORT;
    if (f.colour()) caps |= CCD_HAS_BAYER;
    if (m.streams) caps |= CCD_HAS_STREAMING;
    SetCCDCapability(caps);
    const float pixel = static_cast<float>(m.pixelMicrons);
    SetCCDParams(full.width, full.height, settings_.bits, pixel, pixel);
    // Bytes of one unbinned frame: 1280 x 1024 at 8 bits is 1310720, and twice that at 16 bits.
    // deliverExposure sets the size again to fit the frame it copies.
    PrimaryCCD.setFrameBufferSize(static_cast<uint32_t>(full.width) * full.height * (settings_.bits / 8));
    PrimaryCCD.setBin(1, 1);
    userFrame_ = {0, 0, full.width, full.height};
    PrimaryCCD.setMinMaxStep("CCD_BINNING", "HOR_BIN", 1, largestBinning, 1, false);
    PrimaryCCD.setMinMaxStep("CCD_BINNING", "VER_BIN", 1, largestBinning, 1, false);
    updateBayer();
    if (m.streams) {
        Streamer->setPixelFormat(streamFormat_, static_cast<uint8_t>(settings_.bits));
        Streamer->setSize(static_cast<uint16_t>(full.width), static_cast<uint16_t>(full.height));
    }

    // 8 or 16 bits where the model switches, its one depth otherwise.
    m_CaptureFormats.clear();
    // Emptied together with m_CaptureFormats: the two are read by the same index below, and a
    // reconnect may open a model with other depths.
    CaptureFormatSP.resize(0);
    for (const int bits : {8, 16}) {
        if (!m.takesBits(bits)) continue;
        const std::string name = "RAW" + std::to_string(bits);
        addCaptureFormat({name, std::to_string(bits) + " bits", static_cast<uint8_t>(bits), bits == settings_.bits, true});
    }
    // A model opened before keeps its depth; else the saved format, if the model has it.
    char savedFormat[MAXINDINAME] = "";
    if (!reopened_ &&
        IUGetConfigOnSwitchName(getDeviceName(), "CCD_CAPTURE_FORMAT", savedFormat, sizeof savedFormat) == 0)
        for (const CaptureFormat& format : m_CaptureFormats)
            if (format.name == savedFormat && format.bitsPerPixel != settings_.bits) setBits(format.bitsPerPixel);
    // Set after the saved format has been applied, because setBits may have changed the depth
    // since the formats were added.
    for (size_t i = 0; i < CaptureFormatSP.size(); ++i)
        CaptureFormatSP[i].setState(m_CaptureFormats[i].bitsPerPixel == settings_.bits ? ISS_ON : ISS_OFF);

    defineControls(controls);

    cameraSP_.s = IPS_OK;
    IDSetSwitch(&cameraSP_, nullptr);
    timerId_ = SetTimer(tickMs);
    LOGF_INFO("%s open: %d x %d, %d bits, %.2f um pixels.", std::string(m.name).c_str(), full.width, full.height,
              settings_.bits, m.pixelMicrons);
    return true;
}

void KelvarinCCD::defineControls(const std::vector<ControlElement>& controls) {
    // The index p counts controls_ and controlProperties alike: 0 is gain, 1 offset and 2 the
    // other controls. Reordering one without the other would put elements under the wrong
    // property.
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
        // The property points into numbers, so it is filled after the last push_back; later growth
        // could leave it pointing at freed memory. An empty list is set up too, but
        // updateProperties does not define it.
        IUFillNumberVector(&property.vector, property.numbers.data(), static_cast<int>(property.numbers.size()),
                           getDeviceName(), controlProperties[p], label, MAIN_CONTROL_TAB, IP_RW, 0, IPS_IDLE);
    }
}

// Answered at once: the camera thread stops the camera when it is free, and an exposure the model
// can end is ended now. The settings and the cooler's set point are kept for the next connect.
bool KelvarinCCD::Disconnect() {
    if (streaming_) StopStreaming();
    if (InExposure) AbortExposure();
    ++exposureGeneration_;
    InExposure = false;
    if (session_.isOpen()) {
        KeptModel& kept = kept_[std::string(model().name)];
        kept.settings = settings_;
        // Read while the controller still runs, before cooler_.stop() below. An empty set point
        // makes the next connection leave the cooler off.
        kept.setPoint = cooler_.on() ? std::optional<double>(cooler_.target()) : std::nullopt;
    }
    cooler_.stop();
    worker_.post([this] {
        session_.stopStream();
        session_.coolerOff();
    });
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
            showCoolerOff();
        }
        // After a first open the saved configuration is applied. After a reopen it would overwrite
        // the values Connect restored from kept_, so only the set point is taken up again.
        if (!reopened_) {
            // The saved settings of the properties defined at connecting (a set point starts the cooler).
            for (ControlProperty& property : controls_)
                if (!property.numbers.empty()) loadConfig(true, property.vector.name);
            if (HasCooler()) loadConfig(true, TemperatureNP.name);
        } else if (HasCooler()) {
            // The model was open before in this session: the set point it regulated to resumes.
            const auto kept = kept_.find(model().name);
            if (kept != kept_.end() && kept->second.setPoint) startCooling(*kept->second.setPoint);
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
            const char* wanted = nullptr;
            for (int i = 0; i < n; ++i)
                if (states[i] == ISS_ON) wanted = names[i];
            const ISwitch* on = IUFindOnSwitch(&cameraSP_);
            if (isConnected()) {
                // The saved choice loaded again while that camera is open: nothing to do.
                if (wanted && on && std::strcmp(wanted, on->name) == 0) return true;
                cameraSP_.s = IPS_ALERT;
                IDSetSwitch(&cameraSP_, "Disconnect before choosing another camera.");
                return false;
            }
            // Tested before IUUpdateSwitch, so an unknown element leaves the switches as they
            // were. A message with no element switched on has no wanted name and goes straight to
            // the update.
            if (wanted && !IUFindSwitch(&cameraSP_, wanted)) {
                // Not connected: the choice stays where it was, and the client is told.
                std::string connected;
                for (size_t i = 0; i < cameraLabels_.size(); ++i) connected += (i ? ", " : "") + cameraLabels_[i];
                const int32_t code = elementTypeCode(wanted);
                const kelvarin_host::Model* model = code >= 0 ? kelvarin_host::findModel(code) : nullptr;
                const std::string what = model ? std::string(model->name) + " (type " + std::to_string(code) + ")"
                                               : std::string(wanted);
                cameraSP_.s = IPS_ALERT;
                IDSetSwitch(&cameraSP_, "%s is not connected; the choice stays %s (connected: %s).", what.c_str(),
                            on ? on->label : "none", connected.empty() ? "none" : connected.c_str());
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
            // Switching on takes the temperature shown as the set point: at 18.5 degrees the
            // cooler regulates to 18.5 until a client sends a target. Switching on again while
            // cooling changes nothing, which keeps the current target.
            if (coolerS_[0].s == ISS_ON && !cooler_.on())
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
            // The set point is regulated here by the cooler controller (see pollTemperature).
            const INumber& t = TemperatureN[0];
            // The count is tested first so that values[0] is not read from an empty message. NaN
            // needs the isfinite test, as both range comparisons are false for it.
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
    if (InExposure && exposureState_) {
        // The stamp is 0 while the job waits, the start time once the camera thread has begun it,
        // and -1 after an abort.
        const int64_t started = exposureState_->load();
        // While waiting, the time left is the full duration plus what an aborted exposure still
        // takes: 10 s behind 4 s shows 14. Once begun, progress decides: a quarter of the way
        // through 10 s leaves 7.5.
        double left = exposureSeconds_ + cameraBusySeconds();
        if (started > 0) left = exposureSeconds_ * (1.0 - session_.progress().value_or(0.0));
        PrimaryCCD.setExposureLeft(std::max(0.0, left));
    }
    // With the cooler on, a reading every tick: the controller needs them often on the sensor's clock.
    if (HasCooler() && (cooler_.on() || ++ticksSinceTemperature_ >= temperatureTicks)) {
        ticksSinceTemperature_ = 0;
        pollTemperature();
    }
    // An INDI timer fires once, so each hit arms the next; the early return at the top ends the
    // chain when the device is no longer connected.
    timerId_ = SetTimer(tickMs);
}

bool KelvarinCCD::saveConfigItems(FILE* fp) {
    INDI::CCD::saveConfigItems(fp);
    if (!cameraS_.empty()) IUSaveConfigSwitch(fp, &cameraSP_);
    for (ControlProperty& property : controls_)
        if (!property.numbers.empty()) IUSaveConfigNumber(fp, &property.vector);
    if (isConnected() && HasCooler() && cooler_.on()) {
        // The set point, not the temperature measured now.
        INumber setPoint = TemperatureN[0];
        setPoint.value = cooler_.target();
        INumberVectorProperty saved = TemperatureNP;
        // The copied property is pointed at the local setPoint, so the file receives the target
        // while the live property keeps its reading.
        saved.np = &setPoint;
        saved.nnp = 1;
        IUSaveConfigNumber(fp, &saved);
    }
    return true;
}

// ---- Exposures -------------------------------------------------------------------------------------

// A sub-frame of CCD_FRAME (sensor pixels) in the binned mode's frame, cut to that frame.
Rectangle KelvarinCCD::binnedRectangle(int x, int y, int w, int h) const {
    // Integer division drops partial pixels, then the size is cut to what the mode delivers: a
    // whole 3072 x 2240 frame at 4 gives 768 x 560, cut to 712 x 560 for a mode of that size. The
    // corner is not moved, so a sub-frame starting past the mode's edge comes out with a size of
    // zero or less, which UpdateCCDFrame tests for.
    const int b = settings_.binning;
    const Rectangle frame = session_.frameOf(b);
    Rectangle r{x / b, y / b, w / b, h / b};
    r.width = std::min(r.width, frame.width - r.left);
    r.height = std::min(r.height, frame.height - r.top);
    return r;
}

// The settings of the next frame: the chosen ones with CCD_FRAME's sub-frame.
kelvarin_host::Settings KelvarinCCD::exposureSettings() const {
    kelvarin_host::Settings s = settings_;
    const Rectangle r =
        binnedRectangle(PrimaryCCD.getSubX(), PrimaryCCD.getSubY(), PrimaryCCD.getSubW(), PrimaryCCD.getSubH());
    const Rectangle whole = session_.frameOf(s.binning);
    // A rectangle equal to the whole frame is stored as no sub-frame, so that a full frame has one
    // form when StartExposure compares settings with the session's.
    if (r == whole)
        s.subframe.reset();
    else
        s.subframe = r;
    return s;
}

// Checks the request on the event loop, posts the work and returns at once: true means accepted,
// not finished. The outcome arrives in deliverExposure.
bool KelvarinCCD::StartExposure(float duration) {
    if (streaming_) {
        LOG_ERROR("Stop the video stream before exposing.");
        return false;
    }
    try {
        session_.checkExposure(duration);
    } catch (const SessionError& e) {
        LOGF_ERROR("Exposure of %g s refused: %s.", duration, e.what());
        return false;
    }
    // The completion below carries this number. An abort, a disconnect or a newer exposure raises
    // the counter, and the older result then no longer matches.
    const uint64_t generation = ++exposureGeneration_;
    // Each exposure has a stamp of its own, shared with its job, so that starting another one
    // cannot wipe the abort mark of an exposure still queued or running.
    auto state = std::make_shared<std::atomic<int64_t>>(0);
    exposureState_ = state;
    PrimaryCCD.setExposureDuration(duration);
    exposureSeconds_ = duration;
    InExposure = true;
    // Only an aborted exposure the camera could not end holds this one back.
    if (abortedRunning_ && framesReading_.load() > 0)
        LOGF_WARN("The camera is still busy with the aborted exposure (%s left): this exposure starts after it.",
                  timeLeftText(cameraBusySeconds()).c_str());
    sendOptics();

    // Taken on the event loop so that the job works on its own copy. A change of binning or frame
    // size made meanwhile does not reach it, and deliverExposure compares for that.
    const kelvarin_host::Settings settings = exposureSettings();
    auto result = std::make_shared<FrameResult>();
    worker_.post(
        [this, settings, duration, state, result] {
            // An exposure aborted before the camera thread reached it is not taken.
            int64_t notStarted = 0;
            // The swap from 0 succeeds only if AbortExposure has not stored -1, so the start and
            // the abort cannot both take effect as the first.
            if (!state->compare_exchange_strong(notStarted, clockNanoseconds(Clock::now()))) return;
            ++framesReading_;
            try {
                if (!(settings == session_.settings())) session_.configure(settings);
                const kelvarin_host::Frame& frame = session_.expose(duration);
                result->frame = frame;
                // The samples are copied because the frame is the session's, reached by reference.
                // Clearing the pointer leaves result->frame as a description only, with the data
                // in result->samples.
                result->frame.samples = nullptr;
                result->samples.assign(frame.samples, frame.samples + frame.bytes());
            } catch (const std::exception& e) {
                result->error = e.what();
            }
            // Reached after success and after a caught error alike. Connect refuses while this
            // counter is above zero, so both paths must lower it.
            --framesReading_;
        },
        [this, generation, result, state] {
            // A negative stamp means that this exposure was aborted. With its job done the camera
            // is no longer held up, so StartExposure need not warn any more.
            if (state->load() < 0) abortedRunning_ = false;
            deliverExposure(generation, *result);
        });
    return true;
}

// When the camera is free again, as far as the driver can tell.
double KelvarinCCD::cameraBusySeconds() const {
    // With no frame being read the camera counts as free, even if busyUntil_ lies ahead. Otherwise
    // the time to that estimated end is given, cut at zero because reading may outlast it.
    if (framesReading_.load() == 0) return 0.0;
    return std::max(0.0, std::chrono::duration<double>(busyUntil_ - Clock::now()).count());
}

// Answered at once. BALOR's exposure is ended (the session stops it from this thread, as the
// library allows); the other families' frame calls run to their end and their frame is dropped.
bool KelvarinCCD::AbortExposure() {
    ++exposureGeneration_;
    InExposure = false;
    if (!exposureState_) return true;
    // One atomic swap marks the abort and tells how far the camera thread had come: after 0 the
    // job will skip itself, while a positive stamp means the exposure had begun.
    const int64_t started = exposureState_->exchange(-1);
    if (started <= 0) return true;  // not begun (the camera thread skips it), or aborted already
    session_.abort();
    if (!session_.isOpen()) return true;
    if (model().abortsExposure) {
        LOG_INFO("Exposure aborted: the camera ended its exposure.");
        return true;
    }
    // Start plus duration: a 60 s exposure aborted after 20 s leaves about 40 s. The later of two
    // estimates is kept, so a new abort cannot shorten an earlier wait.
    const auto end = Clock::time_point(std::chrono::nanoseconds(started)) +
                     std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(exposureSeconds_));
    busyUntil_ = std::max(busyUntil_, end);
    abortedRunning_ = true;
    LOGF_INFO("Exposure aborted: the %s cannot end a running exposure; it stays busy for %s more.",
              std::string(model().name).c_str(), timeLeftText(cameraBusySeconds()).c_str());
    return true;
}

void KelvarinCCD::deliverExposure(uint64_t generation, const FrameResult& result) {
    // The result of an aborted or replaced exposure is dropped without a message, leaving the
    // state of a newer exposure untouched.
    if (generation != exposureGeneration_ || !InExposure) return;
    InExposure = false;
    if (!result.error.empty()) {
        LOGF_ERROR("Exposure failed: %s.", result.error.c_str());
        PrimaryCCD.setExposureFailed();
        return;
    }
    // Computed from the frame and binning of now, not from those the exposure was taken with. If
    // the sizes differ, INDI's image dimensions would disagree with the samples copied below.
    const Rectangle wanted =
        binnedRectangle(PrimaryCCD.getSubX(), PrimaryCCD.getSubY(), PrimaryCCD.getSubW(), PrimaryCCD.getSubH());
    if (result.frame.width != wanted.width || result.frame.height != wanted.height ||
        result.frame.binning != settings_.binning) {
        LOG_ERROR("Exposure dropped: the frame or binning changed while it was taken.");
        PrimaryCCD.setExposureFailed();
        return;
    }
    if (HasCooler() && result.frame.temperature) TemperatureN[0].value = *result.frame.temperature;
    // Must precede ExposureComplete: the header it leads to is filled by addFITSKeywords from
    // lastFrame_. The copy holds no samples, as StartExposure cleared the pointer.
    lastFrame_ = result.frame;
    {
        // The lock is shared with INDI's base class, which also uses the buffer. The size is set
        // before the copy so that there is room for all the samples.
        std::lock_guard<std::mutex> guard(ccdBufferLock);
        PrimaryCCD.setBPP(static_cast<uint8_t>(result.frame.bits));
        PrimaryCCD.setFrameBufferSize(static_cast<uint32_t>(result.samples.size()));
        std::memcpy(PrimaryCCD.getFrameBuffer(), result.samples.data(), result.samples.size());
    }
    PrimaryCCD.setExposureLeft(0);
    ExposureComplete(&PrimaryCCD);
}

bool KelvarinCCD::UpdateCCDFrame(int x, int y, int w, int h) {
    // With no camera open the limits are 0 x 0, so the range test below refuses any sub-frame.
    const kelvarin_host::Mode* full = session_.isOpen() ? &model().fullFrame() : nullptr;
    const int frameWidth = full ? full->width : 0, frameHeight = full ? full->height : 0;
    const auto keep = [this] {
        PrimaryCCD.setFrame(PrimaryCCD.getSubX(), PrimaryCCD.getSubY(), PrimaryCCD.getSubW(), PrimaryCCD.getSubH());
        return false;
    };
    if (x < 0 || y < 0 || w <= 0 || h <= 0 || x + w > frameWidth || y + h > frameHeight) {
        LOGF_ERROR("Sub-frame %d x %d at (%d, %d) is outside the %d x %d sensor.", w, h, x, y, frameWidth, frameHeight);
        return keep();
    }
    const Rectangle r = binnedRectangle(x, y, w, h);
    // A sub-frame inside the sensor can still be empty once binned: at 4 x 4 a width of 3 gives 0,
    // and a corner at column 2900 gives 725, past the edge of a 712-column mode.
    if (r.width <= 0 || r.height <= 0) {
        const Rectangle frame = session_.frameOf(settings_.binning);
        LOGF_ERROR("Sub-frame %d x %d at (%d, %d) holds no pixel of the %d x %d binned frame.", w, h, x, y, frame.width,
                   frame.height);
        return keep();
    }
    // Stored as requested, before clipping, so that a later change of binning is worked out from
    // the user's choice and not from an already narrowed frame.
    userFrame_ = {x, y, w, h};
    setClippedFrame();
    return true;
}

// The sub-frame the user chose, cut to what the binned mode delivers: INDI's image is the frame
// divided by the binning, and NESTO's 4 x 4 mode, for one, covers only 2848 of the 3072 columns.
void KelvarinCCD::setClippedFrame() {
    const int b = settings_.binning;
    // The binned size times the factor is the area covered: a width of 3584 at 3 gives 1194
    // samples, so 3582 columns are set. The corner stays as chosen.
    const Rectangle r = binnedRectangle(userFrame_.x, userFrame_.y, userFrame_.width, userFrame_.height);
    PrimaryCCD.setFrame(userFrame_.x, userFrame_.y, std::min(userFrame_.width, r.width * b),
                        std::min(userFrame_.height, r.height * b));
    updateBayer();
}

bool KelvarinCCD::UpdateCCDBin(int hor, int ver) {
    const std::optional<kelvarin_host::Binning> binning =
        session_.isOpen() ? kelvarin_host::binningOf(model(), hor) : std::nullopt;
    if (hor != ver || !binning) {
        std::string available;
        if (session_.isOpen()) {
            const kelvarin_host::Binnings all = kelvarin_host::binnings(model());
            for (int i = 0; i < all.count; ++i) {
                const kelvarin_host::Binning& b = all.entries[i];
                available += (i ? ", " : "") + std::to_string(b.factor) + " x " + std::to_string(b.factor);
                if (b.factor > 1) available += b.software ? " (software)" : " (on-chip)";
            }
        }
        LOGF_ERROR("Binning %d x %d is not available: %s.", hor, ver, available.empty() ? "none" : available.c_str());
        return false;
    }
    PrimaryCCD.setBin(static_cast<uint8_t>(hor), static_cast<uint8_t>(ver));
    // Must be set before setClippedFrame, which reads it both for the binned rectangle and for the
    // mosaic.
    settings_.binning = hor;
    setClippedFrame();
    if (model().streams) {
        const Rectangle frame = session_.frameOf(hor);
        Streamer->setSize(static_cast<uint16_t>(frame.width), static_cast<uint16_t>(frame.height));
    }
    return true;
}

// CCD_CFA follows the sub-frame's corner; binned samples mix the filters and have no mosaic (the
// FITS cards then carry no BAYERPAT and the stream goes out as mono).
void KelvarinCCD::updateBayer() {
    if (!session_.isOpen() || !facts().colour()) {
        streamFormat_ = INDI_MONO;
        return;
    }
    // An odd offset changes the pattern: GRBG read from column 1 becomes RGGB. As the corner is
    // already worked into the pattern, the two offsets below are written as 0.
    const std::string pattern = settings_.binning == 1
                                    ? kelvarin_host::shiftedMosaic(facts().mosaic, PrimaryCCD.getSubX(), PrimaryCCD.getSubY())
                                    : std::string();
    IUSaveText(&BayerT[0], "0");
    IUSaveText(&BayerT[1], "0");
    IUSaveText(&BayerT[2], pattern.c_str());
    // Connect reaches this function before the device counts as connected; the texts are then
    // stored without being sent.
    if (isConnected()) IDSetText(&BayerTP, nullptr);
    streamFormat_ = settings_.binning > 1 ? INDI_MONO : pixelFormat(facts().mosaic);
    if (model().streams) Streamer->setPixelFormat(streamFormat_, static_cast<uint8_t>(settings_.bits));
}

bool KelvarinCCD::UpdateCCDFrameType(INDI::CCDChip::CCD_FRAME frameType) {
    // No shutter: darks and biases are taken as they come.
    PrimaryCCD.setFrameType(frameType);
    return true;
}

bool KelvarinCCD::SetCaptureFormat(uint8_t index) {
    if (index >= m_CaptureFormats.size()) return false;
    // While disconnected an index in range is accepted but changes no depth; Connect settles the
    // depth from the kept settings or the saved format.
    if (isConnected()) setBits(m_CaptureFormats[index].bitsPerPixel);
    return true;
}

// The header INDI's base class wrote, updated with the host layer's cards for this frame; its cards
// the frame's set leaves out where the frame has none (a mosaic, a sensor temperature) go.
void KelvarinCCD::addFITSKeywords(INDI::CCDChip* chip) {
    INDI::CCD::addFITSKeywords(chip);
    fitsfile* fits = *chip->fitsFilePointer();
    kelvarin_host::Observation observation;
    observation.type = frameTypeOf(chip->getFrameType());
    if (cooler_.on()) {
        observation.setTemperature = cooler_.target();
        observation.coolerPowerPercent = cooler_.powerPercent();
    }
    // The driver's own telescope value comes first, then the one snooped from another device. Zero
    // or less counts as unknown and leaves the observation without a focal length.
    const double focalLength = ScopeInfoNP[FocalLength].getValue() > 0 ? ScopeInfoNP[FocalLength].getValue()
                                                                         : snoopedFocalLength;
    if (focalLength > 0) observation.focalLengthMm = focalLength;
    observation.pointing = pointing_;
    const std::vector<kelvarin_host::FitsCard> cards = kelvarin_host::fitsCards(lastFrame_, observation);
    int status = 0;
    kelvarin_host::updateFitsCards(fits, cards, &status);
    for (const char* key : {"BAYERPAT", "XBAYROFF", "YBAYROFF", "CCD-TEMP", "FOCALLEN", "OFFSET"}) {
        if (std::any_of(cards.begin(), cards.end(), [&](const kelvarin_host::FitsCard& c) { return c.name == key; }))
            continue;
        // Deleting a key the header lacks is an error in cfitsio. It goes to a separate variable,
        // because cfitsio calls do nothing once their status is set, and because status should
        // report only what updateFitsCards met.
        int missing = 0;
        fits_delete_key(fits, key, &missing);
    }
    if (status) fits_report_error(stderr, status);
}

}  // namespace kelvarin_indi

// The one device of this driver; libindidriver's main() reaches it through its property calls.
static std::unique_ptr<kelvarin_indi::KelvarinCCD> kelvarinCcd(new kelvarin_indi::KelvarinCCD());
