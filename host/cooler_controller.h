// The cooler set-point controller of the cooled CCDs: ramps the set point from where the sensor
// was, drives the cooler's level (0..255) by a proportional-integral rule, and says when the
// sensor holds the set point. It only computes: the host reads the temperature, passes it in with
// the time, and sends the level it returns (BeginCooler) on its camera thread.
#ifndef KELVARIN_HOST_COOLER_CONTROLLER_H
#define KELVARIN_HOST_COOLER_CONTROLLER_H

#include <cstdint>
#include <optional>

namespace kelvarin_host {

enum class CoolerState : uint8_t {
    off,       // not regulating: the level is 0
    ramping,   // the set point still moves towards the target
    settling,  // the set point is the target, the sensor is not within the threshold yet
    held,      // the sensor has held the target within the threshold for holdSeconds
};

class CoolerController {
public:
    struct Tuning {
        double proportional = 20.0;   // levels per degree of error
        double integralSeconds = 60;  // integral time (the sensor's time constant)
        double threshold = 0.5;       // degrees around the target that count as held
        double holdSeconds = 60;      // within the threshold this long, not at full drive: held
    };
    CoolerController() = default;
    explicit CoolerController(const Tuning& tuning) : tuning_(tuning) {}

    // A new target in degrees Celsius, ramped from temperature at degreesPerMinute (0: at once).
    void start(double target, double temperature, double nowSeconds, double degreesPerMinute = 0);
    // Regulation off: the level to send is 0.
    void stop();
    // One reading; returns the level to send (0..255).
    int32_t update(double temperature, double nowSeconds);

    void setThreshold(double degrees) { tuning_.threshold = degrees; }
    bool on() const { return state_ != CoolerState::off; }
    CoolerState state() const { return state_; }
    bool held() const { return state_ == CoolerState::held; }
    double target() const { return target_; }
    // The set point regulated at nowSeconds (the ramp's position).
    double setPoint(double nowSeconds) const;
    int32_t level() const { return level_; }
    double powerPercent() const { return level_ * 100.0 / 255.0; }

private:
    Tuning tuning_;
    CoolerState state_ = CoolerState::off;
    double target_ = 0, rampFrom_ = 0, rampStart_ = 0, slope_ = 0;
    double integral_ = 0;  // levels
    double lastUpdate_ = 0;
    bool started_ = false;  // an update has run since start
    int32_t level_ = 0;
    std::optional<double> withinSince_;  // since when the readings lie within the threshold
};

}  // namespace kelvarin_host

#endif
