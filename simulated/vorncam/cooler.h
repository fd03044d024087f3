// The CB118 board's cooler: a first-order thermal model on the device clock. The sensor relaxes
// towards ambient minus 40 degrees x power / 255 with a time constant of 60 s.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace simvorncam {

class Cooler {
public:
    static constexpr double ambient = 20.0;
    static constexpr double fullPowerDrop = 40.0;
    static constexpr double timeConstantMs = 60000.0;

    explicit Cooler(double now = 0) : last_(now) {}

    void setPower(int32_t power, double now) {
        advance(now);
        power_ = std::clamp(power, 0, 255);
    }
    double temperature(double now) {
        advance(now);
        return temperature_;
    }

private:
    void advance(double now) {
        if (now <= last_) return;
        const double target = ambient - fullPowerDrop * power_ / 255.0;
        temperature_ = target + (temperature_ - target) * std::exp(-(now - last_) / timeConstantMs);
        last_ = now;
    }
    double temperature_ = ambient;
    double last_;
    int32_t power_ = 0;
};

// The board reads the sensor through a diode: mVToDegree gives (mV - 780) / 10 degrees, and the host
// takes the reading x 1.024 as millivolts.
constexpr double diodeMillivoltsAtZero = 780.0;
constexpr double diodeMillivoltsPerDegree = 10.0;
constexpr double millivoltsPerCount = 1.024;

inline int16_t boardReading(double temperature) {
    const double counts = (diodeMillivoltsAtZero + diodeMillivoltsPerDegree * temperature) / millivoltsPerCount;
    return static_cast<int16_t>(std::clamp(std::lround(counts), -32768L, 32767L));
}

}  // namespace simvorncam
