// What the driver knows of the sky and the optics reaches the simulated cameras: the snooped mount's
// EQUATORIAL_EOD_COORD, brought back to J2000 (the catalogue's equinox), the telescope's focal
// length and the snooped focuser's position. The simulated bus's entry points are looked up at run
// time, so nothing of them reaches a maker's own library; the cooler's clock follows the simulated
// cameras' device clock the same way (real time with real cameras).
#include <dlfcn.h>
#include <libindi/libastro.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "kelvarin_ccd.h"

namespace kelvarin_indi {
namespace {

// Julian date of now: days since 4713 BC noon, the Unix epoch at 2440587.5.
double julianDateNow() {
    const std::chrono::duration<double> sinceEpoch = std::chrono::system_clock::now().time_since_epoch();
    return sinceEpoch.count() / 86400.0 + 2440587.5;
}

template <typename Function>
Function simulatedBusEntry(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_DEFAULT, name));
}

}  // namespace

// Seconds on the cameras' clock: the simulated cameras may run faster than real time
// (KELVARIN_SIM_TIME_SCALE), and the cooler's time constant is theirs.
double KelvarinCCD::coolerSeconds() {
    using TimeScale = double (*)();
    static const auto timeScale = simulatedBusEntry<TimeScale>("simbus_time_scale");
    const double scale = timeScale ? timeScale() : 1.0;
    const double real = std::chrono::duration<double>(Clock::now().time_since_epoch()).count();
    return scale > 0 ? real / scale : real;
}

void KelvarinCCD::activeDevicesUpdated() {
    const char* focuser = ActiveDeviceT[ACTIVE_FOCUSER].text;
    if (focuser && *focuser) IDSnoopDevice(focuser, "ABS_FOCUS_POSITION");
}

bool KelvarinCCD::ISSnoopDevice(XMLEle* root) {
    snoopFocuser(root);
    const double ra = RA, dec = Dec;
    const bool handled = INDI::CCD::ISSnoopDevice(root);
    // Only a new mount position: RA and Dec are the mount's, in hours and degrees of the date.
    if (RA != ra || Dec != dec) {
        if (std::isfinite(RA) && std::isfinite(Dec)) {
            INDI::IEquatorialCoordinates observed{RA, Dec}, j2000{};
            INDI::ObservedToJ2000(&observed, julianDateNow(), &j2000);
            pointing_ = kelvarin_host::Observation::Pointing{j2000.rightascension * 15.0, j2000.declination};
            using SetPointing = void (*)(double ra, double dec);
            static const auto setPointing = simulatedBusEntry<SetPointing>("simbus_set_pointing");
            if (setPointing) setPointing(pointing_->ra, pointing_->dec);
        }
    }
    sendOptics();
    return handled;
}

// ABS_FOCUS_POSITION of the focuser named in ACTIVE_DEVICES.
void KelvarinCCD::snoopFocuser(XMLEle* root) {
    const char* focuser = ActiveDeviceT[ACTIVE_FOCUSER].text;
    const char* device = findXMLAttValu(root, "device");
    const char* name = findXMLAttValu(root, "name");
    if (!focuser || std::strcmp(device, focuser) != 0 || std::strcmp(name, "ABS_FOCUS_POSITION") != 0) return;
    for (XMLEle* element = nextXMLEle(root, 1); element; element = nextXMLEle(root, 0))
        if (std::strcmp(findXMLAttValu(element, "name"), "FOCUS_ABSOLUTE_POSITION") == 0) {
            const double position = std::strtod(pcdataXMLEle(element), nullptr);
            if (std::isfinite(position)) focuserPosition_ = position;
        }
}

// The focal length the header carries (CCD's SCOPE_INFO, else the snooped telescope's) and the
// focuser's position, to the simulated optics when they changed.
void KelvarinCCD::sendOptics() {
    using SetNumber = void (*)(double value);
    static const auto setFocalLength = simulatedBusEntry<SetNumber>("simbus_set_focal_length");
    static const auto setFocus = simulatedBusEntry<SetNumber>("simbus_set_focus");
    const double focalLength = ScopeInfoNP[FocalLength].getValue() > 0 ? ScopeInfoNP[FocalLength].getValue()
                                                                         : snoopedFocalLength;
    if (setFocalLength && focalLength > 0 && focalLength != sentFocalLength_) {
        sentFocalLength_ = focalLength;
        setFocalLength(focalLength);
    }
    if (setFocus && focuserPosition_ >= 0 && focuserPosition_ != sentFocus_) {
        sentFocus_ = focuserPosition_;
        setFocus(focuserPosition_);
    }
}

}  // namespace kelvarin_indi
