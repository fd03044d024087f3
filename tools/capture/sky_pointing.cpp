/*
 * Passes a pointing to the simulator through functions found at run time, and reads back its focal
 * length.
 */
#include "sky_pointing.h"

#include <dlfcn.h>

namespace kelvarin_capture {

std::optional<double> pointSimulatedMount(const Pointing& pointing) {
    using SetPointing = void (*)(double, double);
    using FocalLength = double (*)();
    const auto setPointing = reinterpret_cast<SetPointing>(dlsym(RTLD_DEFAULT, "simbus_set_pointing"));
    const auto focalLength = reinterpret_cast<FocalLength>(dlsym(RTLD_DEFAULT, "simbus_focal_length"));
    // Both functions are required before either is called, so nullopt means no pointing was set.
    if (!setPointing || !focalLength) return std::nullopt;
    setPointing(pointing.ra, pointing.dec);
    return focalLength();
}

}  // namespace kelvarin_capture
