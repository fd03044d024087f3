// The optics of the simulated cameras: every model sits behind the same lens, its pixels of the
// sensor's size. At 135 mm the smallest full frames (CIRMA's and DELVO's 640 x 480 pixels of 5.6 um)
// see 1.52 x 1.14 degrees, the KELMO 7.6 x 4.6 degrees.
#pragma once

#include <string_view>

#include "simbus.h"

namespace simsky {

constexpr double focalLengthMm = SIMBUS_FOCAL_LENGTH_MM;

// Pixel size in micrometres of a simulated model: "BALOR", "KELMO", "MIRVA", ... and the ARDEN
// cameras as "ARDEN:<sub-type>"; 5.2 for a model the table does not know.
double pixelMicrons(std::string_view model);
// The name the optics table knows an ARDEN camera of this EEPROM sub-type by.
std::string_view ardenModel(int subtype);

// Angle one unbinned pixel spans at the centre of the field, radians.
inline double pixelAngle(std::string_view model) { return pixelMicrons(model) * 1e-3 / focalLengthMm; }

}  // namespace simsky
