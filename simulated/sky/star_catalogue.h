// The star catalogue of the simulated sky: the star tree of an astrometry.net index file, as
// Debian's astrometry-data-tycho2-07 installs it (1.87 million Tycho-2 stars, J2000 positions and
// Tycho V magnitudes). KELVARIN_SIM_CATALOGUE names another such file.
#pragma once

#include <string>
#include <vector>

#include "celestial.h"

namespace simsky {

struct IndexStar {
    Vector3 direction;  // unit vector, J2000
    float magnitude;    // Tycho V
    unsigned index;     // position in the catalogue
};

// The catalogue file of this process: KELVARIN_SIM_CATALOGUE, else the default.
std::string cataloguePath();

// Stars within radius degrees of centre, in catalogue order. Empty, with error set, when the file
// cannot be read or is not a star tree of 32-bit unit vectors with a MAG_VT column.
std::vector<IndexStar> readStarsWithin(const std::string& path, const Vector3& centre, double radius,
                                           std::string& error);

}  // namespace simsky
