// The controls, the cooler, the guide port and the video stream of the open camera.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include <libindi/eventloop.h>

#include "kelvarin/kelvarin.h"
#include "kelvarin_ccd.h"

namespace kelvarin_indi {

using kelvarin_host::SessionError;
using GuideDirection = kelvarin_host::CameraSession::GuideDirection;

// ---- Controls --------------------------------------------------------------------------------------

// Checks every element first, so that a request with one bad value changes nothing.
bool KelvarinCCD::setControls(ControlProperty& property, double values[], char* names[], int n) {
    std::vector<std::pair<size_t, double>> changes;
    for (int i = 0; i < n; ++i) {
        const auto found = std::find_if(property.numbers.begin(), property.numbers.end(),
                                        [&](const INumber& number) { return std::strcmp(number.name, names[i]) == 0; });
        const char* problem = nullptr;
        if (found == property.numbers.end())
            problem = "is not a control of this camera";
        else if (!std::isfinite(values[i]) || values[i] < found->min || values[i] > found->max)
            problem = "is out of range";
        if (problem) {
            property.vector.s = IPS_ALERT;
            IDSetNumber(&property.vector, "Control %s = %g refused: %s.", names[i], values[i], problem);
            return false;
        }
        changes.emplace_back(static_cast<size_t>(found - property.numbers.begin()), values[i]);
    }
    for (const auto& [index, value] : changes) {
        property.numbers[index].value = value;
        applyControl(property.kinds[index]->id, value);
    }
    property.vector.s = IPS_BUSY;
    IDSetNumber(&property.vector, nullptr);
    // Reported applied once the camera thread has run what came before.
    INumberVectorProperty* vector = &property.vector;
    worker_.post([] {},
                 [vector] {
                     vector->s = IPS_OK;
                     IDSetNumber(vector, nullptr);
                 });
    return true;
}

// Gain, offset, fast readout and colour balance are settings of the session (sent with the next
// frame's programming); the other controls go to the camera as they are.
bool KelvarinCCD::applyControl(int32_t id, double value) {
    const auto level = static_cast<int32_t>(std::lround(value));
    switch (id) {
        case gainControl:
            settings_.gain = level;
            return true;
        case offsetControl:
            settings_.offset = level;
            return true;
        case highSpeedControl:
            settings_.fastReadout = level != 0;
            return true;
        case redBalanceControl:
        case greenBalanceControl:
        case blueBalanceControl:
            if (settings_.balance)
                (*settings_.balance)[id == redBalanceControl ? 0 : id == greenBalanceControl ? 1 : 2] = level;
            return true;
        default:
            if (session_.isOpen()) kept_[std::string(model().name)].controls[id] = value;
            worker_.post([id, value] { SetValue(id, value); });
            return true;
    }
}

// CCD_CAPTURE_FORMAT: 8 or 16 bits a sample.
void KelvarinCCD::setBits(int bits) {
    if (bits == settings_.bits) return;
    settings_.bits = bits;
    const kelvarin_host::Mode& full = model().fullFrame();
    {
        std::lock_guard<std::mutex> guard(ccdBufferLock);
        PrimaryCCD.setBPP(static_cast<uint8_t>(bits));
        PrimaryCCD.setFrameBufferSize(static_cast<uint32_t>(full.width) * full.height * (bits / 8));
    }
    if (model().streams) Streamer->setPixelFormat(streamFormat_, static_cast<uint8_t>(bits));
}

// ---- Cooler ----------------------------------------------------------------------------------------

int KelvarinCCD::SetTemperature(double temperature) {
    startCooling(temperature);
    return 0;
}

// A new set point: the controller ramps to it at CCD_TEMP_RAMP's slope; CCD_TEMPERATURE is Busy
// except while the sensor holds it within the ramp's threshold.
void KelvarinCCD::startCooling(double target) {
    cooler_.setThreshold(TemperatureRampNP[RAMP_THRESHOLD].getValue());
    cooler_.start(target, TemperatureN[0].value, coolerSeconds(), TemperatureRampNP[RAMP_SLOPE].getValue());
    TemperatureNP.s = IPS_BUSY;
    IDSetNumber(&TemperatureNP, nullptr);
    IUResetSwitch(&coolerSP_);
    coolerS_[0].s = ISS_ON;
    coolerSP_.s = IPS_BUSY;
    IDSetSwitch(&coolerSP_, nullptr);
    pollTemperature();
}

void KelvarinCCD::setCooler(bool on) {
    if (on) {
        startCooling(TemperatureN[0].value);
        return;
    }
    cooler_.stop();
    worker_.post([this] { session_.coolerOff(); });
    showCoolerOff();
}

// The cooler as the camera has it when not regulating: off, no drive.
void KelvarinCCD::showCoolerOff() {
    IUResetSwitch(&coolerSP_);
    coolerS_[1].s = ISS_ON;
    coolerSP_.s = IPS_IDLE;
    IDSetSwitch(&coolerSP_, nullptr);
    coolerPowerN_[0].value = 0;
    coolerPowerNP_.s = IPS_IDLE;
    IDSetNumber(&coolerPowerNP_, nullptr);
    TemperatureNP.s = IPS_IDLE;
    IDSetNumber(&TemperatureNP, nullptr);
}

// Reads the temperature on the camera thread; with the cooler on, the controller's level for the
// reading goes to the camera next.
void KelvarinCCD::pollTemperature() {
    if (temperaturePending_) return;
    temperaturePending_ = true;
    auto reading = std::make_shared<double>(0.0);
    worker_.post([this, reading] { *reading = session_.temperature(); },
                 [this, reading] {
                     temperaturePending_ = false;
                     if (!isConnected() || !HasCooler()) return;
                     TemperatureN[0].value = *reading;
                     if (cooler_.on()) {
                         cooler_.setThreshold(TemperatureRampNP[RAMP_THRESHOLD].getValue());
                         const int32_t level = cooler_.update(*reading, coolerSeconds());
                         worker_.post([this, level] {
                             if (session_.facts().cooler) session_.setCoolerLevel(level);
                         });
                         const bool held = cooler_.held();
                         TemperatureNP.s = held ? IPS_OK : IPS_BUSY;
                         coolerSP_.s = held ? IPS_OK : IPS_BUSY;
                         IDSetSwitch(&coolerSP_, nullptr);
                         coolerPowerN_[0].value = cooler_.powerPercent();
                         coolerPowerNP_.s = level > 0 ? IPS_BUSY : IPS_OK;
                         IDSetNumber(&coolerPowerNP_, nullptr);
                     }
                     IDSetNumber(&TemperatureNP, nullptr);
                 });
}

// ---- Guide port ------------------------------------------------------------------------------------

IPState KelvarinCCD::GuideNorth(uint32_t ms) { return guide(GuideDirection::north, ms, AXIS_DE); }
IPState KelvarinCCD::GuideSouth(uint32_t ms) { return guide(GuideDirection::south, ms, AXIS_DE); }
IPState KelvarinCCD::GuideEast(uint32_t ms) { return guide(GuideDirection::east, ms, AXIS_RA); }
IPState KelvarinCCD::GuideWest(uint32_t ms) { return guide(GuideDirection::west, ms, AXIS_RA); }

// A pulse that has ended: the property back to Ok with no time left (INDI's own completion leaves it Idle).
void KelvarinCCD::completeGuide(const char* property) {
    INumberVectorProperty* pulse = getNumber(property);
    if (!pulse) return;
    for (int i = 0; i < pulse->nnp; ++i) pulse->np[i].value = 0;
    pulse->s = IPS_OK;
    IDSetNumber(pulse, nullptr);
}
void KelvarinCCD::completeGuideNS(void* self) {
    static_cast<KelvarinCCD*>(self)->completeGuide("TELESCOPE_TIMED_GUIDE_NS");
}
void KelvarinCCD::completeGuideWE(void* self) {
    static_cast<KelvarinCCD*>(self)->completeGuide("TELESCOPE_TIMED_GUIDE_WE");
}

// The ARDEN cameras hold the pulse inside the guide call; HALVIX times it itself and the call
// returns at once, so the property stays Busy for the pulse's duration. Pulses run on the camera
// thread one after the other.
IPState KelvarinCCD::guide(GuideDirection direction, uint32_t ms, INDI_EQ_AXIS axis) {
    const int32_t longest = model().longestGuidePulseMs;
    if (ms > static_cast<uint32_t>(longest)) {
        LOGF_ERROR("Guide pulse of %u ms refused: at most %d ms.", ms, longest);
        return IPS_ALERT;
    }
    const bool cameraTimed = !model().guidePulseBlocks;
    auto error = std::make_shared<std::string>();
    worker_.post(
        [this, direction, ms, error] {
            try {
                session_.guide(direction, static_cast<int32_t>(ms));
            } catch (const SessionError& e) {
                *error = e.what();
            }
        },
        [this, ms, axis, cameraTimed, error] {
            if (!error->empty()) LOGF_ERROR("Guide pulse failed: %s.", error->c_str());
            TCF* complete = axis == AXIS_DE ? &KelvarinCCD::completeGuideNS : &KelvarinCCD::completeGuideWE;
            if (cameraTimed && ms > 0 && error->empty())
                addTimer(static_cast<int>(ms), complete, this);
            else
                complete(this);
        });
    return IPS_BUSY;
}

// ---- Video stream ----------------------------------------------------------------------------------

bool KelvarinCCD::StartStreaming() {
    if (InExposure) {
        LOG_ERROR("Wait for the exposure to end before streaming.");
        return false;
    }
    streaming_ = true;
    postStreamFrame();
    return true;
}

bool KelvarinCCD::StopStreaming() {
    streaming_ = false;
    worker_.post([this] { session_.stopStream(); });
    return true;
}

// Frames of the session's stream follow each other on the camera thread; other camera work queued
// meanwhile runs between them.
void KelvarinCCD::postStreamFrame() {
    const double seconds = std::max(0.001, Streamer->getTargetExposure());
    kelvarin_host::Settings settings = settings_;
    settings.subframe.reset();
    auto result = std::make_shared<FrameResult>();
    worker_.post(
        [this, settings, seconds, result] {
            ++framesReading_;
            try {
                if (!(settings == session_.settings())) session_.configure(settings);
                const kelvarin_host::Frame& frame = session_.streamFrame(seconds);
                result->samples.assign(frame.samples, frame.samples + frame.bytes());
            } catch (const std::exception& e) {
                result->error = e.what();
            }
            --framesReading_;
        },
        [this, result] {
            if (!streaming_) return;
            if (!result->error.empty()) {
                LOGF_WARN("Video frame lost: %s.", result->error.c_str());
            } else {
                std::lock_guard<std::mutex> guard(ccdBufferLock);
                Streamer->newFrame(result->samples.data(), static_cast<uint32_t>(result->samples.size()));
            }
            postStreamFrame();
        });
}

}  // namespace kelvarin_indi
