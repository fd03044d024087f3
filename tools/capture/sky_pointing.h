// Where the telescope points (--pointing): the simulated cameras photograph the catalogue stars
// there, and the FITS header tells a plate solver where to look and at what scale.
#ifndef KELVARIN_TOOLS_SKY_POINTING_H
#define KELVARIN_TOOLS_SKY_POINTING_H

#include <optional>

namespace kelvarin_capture {

struct Pointing {
    double ra = 0;   // J2000, degrees 0 to 360
    double dec = 0;  // degrees -90 to 90
};

// Hands the pointing to the simulated cameras when they are the ones loaded (looked up at run
// time: the maker's own libraries know nothing of it) and returns their focal length in mm;
// nothing with other libraries.
std::optional<double> pointSimulatedMount(const Pointing& pointing);

}  // namespace kelvarin_capture

#endif
