// The simulated cameras photograph the sky where the mount points: the snooped EQUATORIAL_EOD_COORD,
// brought back to J2000 (the catalogue's equinox), goes to the simulated bus. The entry point is
// looked up at run time, so nothing of it reaches a maker's own library.
#include <dlfcn.h>
#include <libindi/libastro.h>

#include <chrono>
#include <cmath>

#include "kelvarin_ccd.h"

namespace kelvarin_indi {
namespace {

// Julian date of now: days since 4713 BC noon, the Unix epoch at 2440587.5.
double julianDateNow() {
    const std::chrono::duration<double> sinceEpoch = std::chrono::system_clock::now().time_since_epoch();
    return sinceEpoch.count() / 86400.0 + 2440587.5;
}

}  // namespace

bool KelvarinCCD::ISSnoopDevice(XMLEle* root) {
    const double ra = RA, dec = Dec;
    const bool handled = INDI::CCD::ISSnoopDevice(root);
    using SetPointing = void (*)(double ra, double dec);
    static const auto setPointing = reinterpret_cast<SetPointing>(dlsym(RTLD_DEFAULT, "simbus_set_pointing"));
    // Only a new mount position: RA and Dec are the mount's, in hours and degrees of the date.
    if (!setPointing || (RA == ra && Dec == dec) || !std::isfinite(RA) || !std::isfinite(Dec)) return handled;
    INDI::IEquatorialCoordinates observed{RA, Dec}, j2000{};
    INDI::ObservedToJ2000(&observed, julianDateNow(), &j2000);
    setPointing(j2000.rightascension * 15.0, j2000.declination);
    return handled;
}

}  // namespace kelvarin_indi
