#include "cooler_controller.h"

#include <algorithm>
#include <cmath>

namespace kelvarin_host {

void CoolerController::start(double target, double temperature, double nowSeconds, double degreesPerMinute) {
    // A new target keeps the integral: the level that held the old one is the best first guess.
    if (state_ == CoolerState::off) integral_ = 0;
    target_ = target;
    rampFrom_ = temperature;
    rampStart_ = nowSeconds;
    slope_ = degreesPerMinute > 0 ? degreesPerMinute : 0;
    started_ = false;
    withinSince_.reset();
    state_ = slope_ > 0 && temperature != target ? CoolerState::ramping : CoolerState::settling;
}

void CoolerController::stop() {
    state_ = CoolerState::off;
    level_ = 0;
    integral_ = 0;
    withinSince_.reset();
}

double CoolerController::setPoint(double nowSeconds) const {
    if (!(slope_ > 0)) return target_;
    const double moved = slope_ * std::max(0.0, nowSeconds - rampStart_) / 60.0;
    return rampFrom_ > target_ ? std::max(target_, rampFrom_ - moved) : std::min(target_, rampFrom_ + moved);
}

int32_t CoolerController::update(double temperature, double nowSeconds) {
    if (state_ == CoolerState::off) return 0;
    const double point = setPoint(nowSeconds);
    const double error = temperature - point;  // positive: too warm, more drive
    const double gap = started_ ? std::max(0.0, nowSeconds - lastUpdate_) : 0.0;
    const double elapsed = std::min(gap, 10.0);
    started_ = true;
    lastUpdate_ = nowSeconds;

    // Proportional-integral on the error; the integral only moves while the output is not held at
    // a limit in the direction it would push (no wind-up while the cooler is at full drive).
    // Readings far apart (a host that regulates between long exposures) get a smaller proportional
    // gain: the sensor follows what is sent for the whole gap, and a full kick would swing it
    // past the target and further each time.
    constexpr double steadyGap = 5.0;
    const double gain = tuning_.proportional * (gap > steadyGap ? steadyGap / gap : 1.0);
    const double proportional = gain * error;
    const double step = tuning_.proportional * error * elapsed / tuning_.integralSeconds;
    const double before = proportional + integral_;
    if ((before < 255.0 || step < 0) && (before > 0.0 || step > 0)) integral_ += step;
    integral_ = std::clamp(integral_, 0.0, 255.0);
    const double output = std::clamp(proportional + integral_, 0.0, 255.0);
    level_ = static_cast<int32_t>(std::lround(output));

    if (point != target_) {
        state_ = CoolerState::ramping;
        withinSince_.reset();
    } else {
        const bool within = std::fabs(temperature - target_) <= tuning_.threshold;
        // At full drive the sensor is still being pulled: not held even if it passes the target.
        const bool saturated = level_ >= 255;
        if (!within || saturated)
            withinSince_.reset();
        else if (!withinSince_)
            withinSince_ = nowSeconds;
        state_ = withinSince_ && nowSeconds - *withinSince_ >= tuning_.holdSeconds ? CoolerState::held
                                                                                  : CoolerState::settling;
    }
    return level_;
}

}  // namespace kelvarin_host
