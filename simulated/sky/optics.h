// The optics of the simulated cameras: every model sits behind the same lens (the bus's focal length,
// aperture and focuser), its pixels of the sensor's size. At 135 mm the smallest full frames (CIRMA's
// and DELVO's 640 x 480 pixels of 5.6 um) see 1.52 x 1.14 degrees, the KELMO 7.6 x 4.6 degrees.
#pragma once

#include <string_view>

#include "simbus.h"

namespace simsky {

constexpr double arcsecond = 3.14159265358979323846 / (180.0 * 3600.0);  // radians

// Pixel size in micrometres of a simulated model: "BALOR", "KELMO", "MIRVA", ... and the ARDEN
// cameras as "ARDEN:<sub-type>"; 5.2 for a model the table does not know.
double pixelMicrons(std::string_view model);
// The name the optics table knows an ARDEN camera of this EEPROM sub-type by.
std::string_view ardenModel(int subtype);

// Angle one unbinned pixel spans at the centre of the field behind the bus's lens, radians.
inline double pixelAngle(std::string_view model) { return pixelMicrons(model) * 1e-3 / simbus_focal_length(); }

// FWHM of a star on the sky, arcseconds: the seeing, the aperture's diffraction (1.03 lambda / D at
// 550 nm), the lens's blur at focus and the defocus disc (|focus - best| um of focuser travel over
// the focal ratio) added in quadrature, from the bus's optics.
double starFwhmArcsec();

}  // namespace simsky
