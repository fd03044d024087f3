// Inside the bus: back to the pointing of KELVARIN_SIM_POINTING (or none) and to the optics of their
// variables, as a new configuration does.
#pragma once

namespace simbus_internal {

#if defined(_WIN32)
void resetPointing();
void resetOptics();
#else
__attribute__((visibility("hidden"))) void resetPointing();
__attribute__((visibility("hidden"))) void resetOptics();
#endif

}  // namespace simbus_internal
