// The mount a guide port drives: a pulse moves the pointing in its direction at the bus's guide rate
// (arcseconds per second; in right ascension, so cos(declination) of it on the sky for east and
// west), while it runs. Images are north up and east left, so directions 0 to 3 (north, east, west,
// south) move the stars towards +y, +x, -x and -y.
#pragma once

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "simbus.h"

namespace simsky {

// Arcseconds on the sky per millisecond of a pulse in direction 0-3 at the current pointing (the
// equator without one).
inline double guideArcsecPerMs(int direction) {
    double ra = 0, dec = 0;
    const bool eastWest = direction == 1 || direction == 2;
    const double onSky = eastWest && simbus_pointing(&ra, &dec) ? std::cos(dec * 3.14159265358979323846 / 180) : 1.0;
    return simbus_guide_rate() / 1000.0 * onSky;
}

class GuidedMount {
public:
    // A pulse in direction 0-3 from device time start for duration device ms (infinity: until
    // stop), moving the field by arcsecPerMs per device ms.
    void pulse(int direction, double start, double duration, double arcsecPerMs) {
        if (direction < 0 || direction > 3) return;
        pulses_.push_back({direction, start, duration, arcsecPerMs});
    }
    // Ends the running pulses of these two directions at time now.
    void stop(int directionA, int directionB, double now) {
        for (Pulse& p : pulses_)
            if ((p.direction == directionA || p.direction == directionB) && p.start + p.duration > now)
                p.duration = std::max(now - p.start, 0.0);
    }
    // Field shift at time now, arcseconds on the sky.
    void shiftAt(double now, double& x, double& y) {
        settle(now);
        x = settledX_;
        y = settledY_;
        for (const Pulse& p : pulses_) add(p, std::clamp(now - p.start, 0.0, p.duration), x, y);
    }

private:
    struct Pulse {
        int direction;
        double start, duration;
        double arcsecPerMs;
    };
    static void add(const Pulse& p, double ms, double& x, double& y) {
        static constexpr int dx[] = {0, 1, -1, 0}, dy[] = {1, 0, 0, -1};  // north, east, west, south
        x += dx[p.direction] * ms * p.arcsecPerMs;
        y += dy[p.direction] * ms * p.arcsecPerMs;
    }
    // Folds the pulses that have ended into the settled shift.
    void settle(double now) {
        std::erase_if(pulses_, [&](const Pulse& p) {
            if (p.start + p.duration > now) return false;
            add(p, p.duration, settledX_, settledY_);
            return true;
        });
    }
    std::vector<Pulse> pulses_;
    double settledX_ = 0, settledY_ = 0;
};

}  // namespace simsky
