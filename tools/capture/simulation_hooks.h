// What the tool tells the simulated cameras when they are the ones loaded (looked up at run time:
// the maker's own libraries know nothing of it): where the telescope points and through which
// focal length, and how fast their clock runs, so that waits measured in the cameras' time (the
// cooler settling) take that time.
#ifndef KELVARIN_TOOLS_SIMULATION_HOOKS_H
#define KELVARIN_TOOLS_SIMULATION_HOOKS_H

#include <optional>
#include <string>

namespace kelvarin_capture {

struct Pointing {
    double ra = 0;   // J2000, degrees 0 to 360
    double dec = 0;  // degrees -90 to 90
};

// Points the simulated mount; nothing with other libraries. Throws CaptureError when the
// simulated sky's star catalogue is not installed: a pointed frame would hold no stars.
void pointSimulatedMount(const Pointing& pointing);
// Gives the simulated optics the focal length the header will carry (when they take one) and
// returns the focal length they render; nothing with other libraries.
std::optional<double> simulatedFocalLength(std::optional<double> focalLengthMm);

// Real seconds per second of the cameras' clock: 1 for real cameras.
double cameraTimeScale();

}  // namespace kelvarin_capture

#endif
