// Inside the bus: back to the pointing of KELVARIN_SIM_POINTING (or none), as a new configuration does.
#pragma once

namespace simbus_internal {

#if defined(_WIN32)
void resetPointing();
#else
__attribute__((visibility("hidden"))) void resetPointing();
#endif

}  // namespace simbus_internal
