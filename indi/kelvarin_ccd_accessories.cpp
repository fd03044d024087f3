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
constexpr int settledReadingsNeeded = 3;

// Guide directions of the port: 0 +y (north), 1 -x (east), 2 +x (west), 3 -y (south).
constexpr int guideNorth = 0, guideEast = 1, guideWest = 2, guideSouth = 3;

}  // namespace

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
        const int32_t id = property.kinds[index]->id;
        keepSetting(id, value);
        worker_.post([id, value] { SetValue(id, value); });
        settingsChanged_ = true;
    }
    property.vector.s = IPS_BUSY;
    IDSetNumber(&property.vector, nullptr);
    // Reported applied once the camera thread has run the settings.
    INumberVectorProperty* vector = &property.vector;
    worker_.post([] {},
                 [vector] {
                     vector->s = IPS_OK;
                     IDSetNumber(vector, nullptr);
                 });
    return true;
}

void KelvarinCCD::keepSetting(int32_t id, double value) {
    if (model_) keptSettings_[model_->typeCode][id] = value;
}

// CCD_CAPTURE_FORMAT: 8 or 16 bits a sample.
void KelvarinCCD::setBits(int bits) {
    if (bits == bits_) return;
    bits_ = bits;
    {
        std::lock_guard<std::mutex> guard(ccdBufferLock);
        PrimaryCCD.setBPP(static_cast<uint8_t>(bits_));
        PrimaryCCD.setFrameBufferSize(static_cast<uint32_t>(model_->frameWidth) * model_->frameHeight * (bits_ / 8));
    }
    if (model_->streams) Streamer->setPixelFormat(streamFormat_, static_cast<uint8_t>(bits_));
    keepSetting(bitDepthControl, bits);
    worker_.post([bits] { SetValue(bitDepthControl, bits); });
    settingsChanged_ = true;
}

// ---- Cooler ----------------------------------------------------------------------------------------

int KelvarinCCD::SetTemperature(double temperature) {
    startCooling(temperature);
    return 0;
}

// A new set point: CCD_TEMPERATURE stays Busy until the sensor has reached it and held it.
void KelvarinCCD::startCooling(double target) {
    coolerFinal_ = target;
    rampFrom_ = TemperatureN[0].value;
    rampStart_ = Clock::now();
    settledReadings_ = 0;
    TemperatureNP.s = IPS_BUSY;
    IDSetNumber(&TemperatureNP, nullptr);
    if (!coolerOn_)
        setCooler(true);
    else
        pollTemperature();
}

// The set point regulated now: with a ramp (CCD_TEMP_RAMP, degrees a minute) it moves from where
// the sensor was towards the final one.
double KelvarinCCD::rampSetPoint() const {
    const double slope = TemperatureRampNP[RAMP_SLOPE].getValue();
    if (!(slope > 0)) return coolerFinal_;
    const double minutes = std::chrono::duration<double>(Clock::now() - rampStart_).count() / 60.0;
    const double moved = slope * minutes;
    return rampFrom_ > coolerFinal_ ? std::max(coolerFinal_, rampFrom_ - moved)
                                    : std::min(coolerFinal_, rampFrom_ + moved);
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

// Reads the temperature and, with the cooler on, moves the drive level towards the set point. The
// set point counts as reached once the ramp has ended and this many readings in a row lie within
// CCD_TEMP_RAMP's threshold of it.
void KelvarinCCD::pollTemperature() {
    struct Reading {
        double temperature = 0;
        int32_t level = 0;
    };
    auto reading = std::make_shared<Reading>();
    const bool regulate = coolerOn_;
    const double target = rampSetPoint();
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
        [this, reading, regulate, target] {
            if (!isConnected()) return;
            TemperatureN[0].value = reading->temperature;
            if (regulate && coolerOn_) {
                coolerLevel_ = reading->level;
                const double threshold = TemperatureRampNP[RAMP_THRESHOLD].getValue();
                const bool within =
                    target == coolerFinal_ && std::fabs(reading->temperature - coolerFinal_) <= threshold;
                settledReadings_ = within ? settledReadings_ + 1 : 0;
                const bool settled = settledReadings_ >= settledReadingsNeeded;
                if (TemperatureNP.s == IPS_BUSY && settled) TemperatureNP.s = IPS_OK;
                coolerSP_.s = settled ? IPS_OK : IPS_BUSY;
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
    auto result = std::make_shared<FrameResult>();
    worker_.post(
        [this, request, result, first] {
            ++framesReading_;
            *result = readFrame(request, first);
            --framesReading_;
        },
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
