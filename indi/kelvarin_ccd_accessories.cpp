// The controls, the cooler, the guide port and the video stream of the open camera.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include <libindi/eventloop.h>

#include "kelvarin_ccd.h"

namespace kelvarin_indi {
namespace {

// The cooler regulation: the drive level moves by this many steps per degree off the set point at
// every temperature reading, within the board's 0..255.
constexpr double coolerStepsPerDegree = 4.0;
constexpr double temperatureReached = 0.5;

// Guide directions of the port: 0 +y (north), 1 -x (east), 2 +x (west), 3 -y (south).
constexpr int guideNorth = 0, guideEast = 1, guideWest = 2, guideSouth = 3;

}  // namespace

// ---- Controls --------------------------------------------------------------------------------------

// Checks every element first, so that a request with one bad value changes nothing.
bool KelvarinCCD::setControls(double values[], char* names[], int n) {
    std::vector<std::pair<size_t, double>> changes;
    for (int i = 0; i < n; ++i) {
        const auto found = std::find_if(controlsN_.begin(), controlsN_.end(),
                                        [&](const INumber& number) { return std::strcmp(number.name, names[i]) == 0; });
        const char* problem = nullptr;
        if (found == controlsN_.end())
            problem = "is not a control of this camera";
        else if (!std::isfinite(values[i]) || values[i] < found->min || values[i] > found->max)
            problem = "is out of range";
        else if (controls_[static_cast<size_t>(found - controlsN_.begin())].kind->id == bitDepthControl &&
                 values[i] != 8 && values[i] != 16)
            problem = "must be 8 or 16";
        if (problem) {
            controlsNP_.s = IPS_ALERT;
            IDSetNumber(&controlsNP_, "Control %s = %g refused: %s.", names[i], values[i], problem);
            return false;
        }
        changes.emplace_back(static_cast<size_t>(found - controlsN_.begin()), values[i]);
    }
    for (const auto& [index, value] : changes) {
        controlsN_[index].value = value;
        const int32_t id = controls_[index].kind->id;
        if (id == bitDepthControl) {
            bits_ = static_cast<int>(value);
            std::lock_guard<std::mutex> guard(ccdBufferLock);
            PrimaryCCD.setBPP(static_cast<uint8_t>(bits_));
            PrimaryCCD.setFrameBufferSize(static_cast<uint32_t>(sensorWidth_) * sensorHeight_ * (bits_ / 8));
            if (model_->streams) Streamer->setPixelFormat(streamFormat_, static_cast<uint8_t>(bits_));
        }
        worker_.post([id, value] { SetValue(id, value); });
        settingsChanged_ = true;
    }
    controlsNP_.s = IPS_BUSY;
    IDSetNumber(&controlsNP_, nullptr);
    // Reported applied once the camera thread has run the settings.
    worker_.post([] {},
                 [this] {
                     controlsNP_.s = IPS_OK;
                     IDSetNumber(&controlsNP_, nullptr);
                 });
    return true;
}

// ---- Cooler ----------------------------------------------------------------------------------------

int KelvarinCCD::SetTemperature(double temperature) {
    coolerTarget_ = temperature;
    if (!coolerOn_) setCooler(true);
    return std::fabs(TemperatureN[0].value - temperature) <= temperatureReached ? 1 : 0;
}

void KelvarinCCD::setCooler(bool on) {
    coolerOn_ = on;
    IUResetSwitch(&coolerSP_);
    coolerS_[on ? 0 : 1].s = ISS_ON;
    coolerSP_.s = on ? IPS_BUSY : IPS_IDLE;
    IDSetSwitch(&coolerSP_, nullptr);
    if (!on) {
        coolerLevel_ = 0;
        worker_.post([] { StopCooler(); });
        coolerPowerN_[0].value = 0;
        coolerPowerNP_.s = IPS_IDLE;
        IDSetNumber(&coolerPowerNP_, nullptr);
        TemperatureNP.s = IPS_IDLE;
        IDSetNumber(&TemperatureNP, nullptr);
    } else {
        pollTemperature();
    }
}

// Reads the temperature and, with the cooler on, moves the drive level towards the set point.
void KelvarinCCD::pollTemperature() {
    struct Reading {
        double temperature = 0;
        int32_t level = 0;
    };
    auto reading = std::make_shared<Reading>();
    const bool regulate = coolerOn_;
    const double target = coolerTarget_;
    const int32_t level = coolerLevel_;
    worker_.post(
        [reading, regulate, target, level] {
            reading->temperature = GetTemp();
            reading->level = level;
            if (regulate) {
                const double next = level + coolerStepsPerDegree * (reading->temperature - target);
                reading->level = static_cast<int32_t>(std::lround(std::clamp(next, 0.0, 255.0)));
                BeginCooler(reading->level);
            }
        },
        [this, reading, regulate] {
            if (!isConnected()) return;
            TemperatureN[0].value = reading->temperature;
            if (regulate && coolerOn_) {
                coolerLevel_ = reading->level;
                const bool reached = std::fabs(reading->temperature - coolerTarget_) <= temperatureReached;
                if (TemperatureNP.s == IPS_BUSY && reached) TemperatureNP.s = IPS_OK;
                coolerSP_.s = IPS_OK;
                IDSetSwitch(&coolerSP_, nullptr);
                coolerPowerN_[0].value = coolerLevel_ * 100.0 / 255.0;
                coolerPowerNP_.s = coolerLevel_ > 0 ? IPS_BUSY : IPS_OK;
                IDSetNumber(&coolerPowerNP_, nullptr);
            }
            IDSetNumber(&TemperatureNP, nullptr);
        });
}

// ---- Guide port ------------------------------------------------------------------------------------

IPState KelvarinCCD::GuideNorth(uint32_t ms) { return guide(guideNorth, ms, AXIS_DE); }
IPState KelvarinCCD::GuideSouth(uint32_t ms) { return guide(guideSouth, ms, AXIS_DE); }
IPState KelvarinCCD::GuideEast(uint32_t ms) { return guide(guideEast, ms, AXIS_RA); }
IPState KelvarinCCD::GuideWest(uint32_t ms) { return guide(guideWest, ms, AXIS_RA); }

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

// ARDEN cameras hold the pulse inside GuideControl; HALVIX times it itself and GuideControl returns
// at once, so the property stays Busy for the pulse's duration.
IPState KelvarinCCD::guide(int direction, uint32_t ms, INDI_EQ_AXIS axis) {
    if (ms > 65535) {
        LOGF_ERROR("Guide pulse of %u ms refused: at most 65535 ms.", ms);
        return IPS_ALERT;
    }
    const bool cameraTimed = model_->typeCode == 110;
    worker_.post([direction, ms] { GuideControl(direction, static_cast<int32_t>(ms)); },
                 [this, ms, axis, cameraTimed] {
                     TCF* complete = axis == AXIS_DE ? &KelvarinCCD::completeGuideNS : &KelvarinCCD::completeGuideWE;
                     if (cameraTimed && ms > 0)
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
    postStreamFrame(true);
    return true;
}

bool KelvarinCCD::StopStreaming() {
    streaming_ = false;
    worker_.post([] { StopLive(); });
    return true;
}

// Frames follow each other on the camera thread; other camera work queued meanwhile runs between them.
void KelvarinCCD::postStreamFrame(bool first) {
    const double exposureMs = std::max(1.0, Streamer->getTargetExposure() * 1000.0);
    const FrameRequest request = frameRequest(exposureMs, true);
    lastExposureMs_ = exposureMs;
    settingsChanged_ = false;
    auto result = std::make_shared<FrameResult>();
    worker_.post([request, result, first] { *result = readFrame(request, first); },
                 [this, result] {
                     if (!streaming_) return;
                     if (result->status != KELVARIN_FRAME_DELIVERED) {
                         LOGF_WARN("Video frame lost (frame status %d).", result->status);
                     } else {
                         std::lock_guard<std::mutex> guard(ccdBufferLock);
                         Streamer->newFrame(result->image.data(), static_cast<uint32_t>(result->image.size()));
                     }
                     postStreamFrame(false);
                 });
}

}  // namespace kelvarin_indi
