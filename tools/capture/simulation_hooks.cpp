/*
 * Looks up optional simbus_ functions by name among the libraries already loaded and calls the
 * ones it finds. Each call repeats its lookups, so no pointer is kept. A missing function leads to
 * a fallback, not an error.
 */
#include "simulation_hooks.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include "capture_error.h"

namespace kelvarin_capture {
namespace {

// Function must match the symbol's real signature, as the cast checks nothing; null means the name
// was not found.
template <typename Function>
Function hook(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_DEFAULT, name));
}

}  // namespace

void pointSimulatedMount(const Pointing& pointing) {
    const auto setPointing = hook<void (*)(double, double)>("simbus_set_pointing");
    const auto catalogue = hook<const char* (*)()>("simbus_star_catalogue");
    if (!setPointing) return;
    if (catalogue) {
        struct stat info {};
        const char* path = catalogue();
        if (!path || stat(path, &info) != 0 || !S_ISREG(info.st_mode))
            throw CaptureError(std::string("--pointing: the simulated sky's star catalogue ") + (path ? path : "") +
                               " is not installed (Debian package astrometry-data-tycho2-07, which "
                               "scripts/install-deps.sh installs)");
    }
    // Reached only after the catalogue check, so a throw leaves the pointing unchanged.
    setPointing(pointing.ra, pointing.dec);
}

std::optional<double> simulatedFocalLength(std::optional<double> focalLengthMm) {
    const auto focalLength = hook<double (*)()>("simbus_focal_length");
    if (!focalLength) return std::nullopt;
    if (focalLengthMm)
        if (const auto setFocalLength = hook<void (*)(double)>("simbus_set_focal_length"))
            setFocalLength(*focalLengthMm);
    // Read after the set, so the result is the simulator's own value, not an echo of the argument.
    return focalLength();
}

double cameraTimeScale() {
    const auto scale = hook<double (*)()>("simbus_time_scale");
    const double value = scale ? scale() : 1.0;
    // Zero, negative and NaN all fail this comparison and become 1.
    return value > 0 ? value : 1.0;
}

}  // namespace kelvarin_capture
