// A simulated camera whose frame transfer is fixed: the family library's read entry point is
// replaced by a memcpy of a prepared transfer, timed so that the stages after it can be told apart.
#pragma once

#include <cstdint>
#include <vector>

#include "camera/camera_state.h"

namespace kelvarin::bench {

struct FixedTransfer {
    static inline std::vector<uint8_t> bytes;  // what every read delivers (at most what was asked)
    static inline double seconds = 0;          // time spent delivering it, summed over reads
};

// Opens the first camera of the list (the simulated libraries' format) on a virtual clock, with
// its reads routed to FixedTransfer; false when it does not open.
bool openFixedTransferCamera(const char* cameras, CameraTypeCode code);

// The transfer that fills the open camera's reads: its chunk size times count, as noise.
void fillTransferForCurrentMode();

}  // namespace kelvarin::bench
