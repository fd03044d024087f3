// The time bound of every call a campaign makes: on the device clock (virtual, moved by Kelvarin's
// waits and the devices' own) the call may take at most its documented wait, and in real time a
// watchdog ends the process when a call runs longer than the campaign allows (a hang).
#pragma once

#include <cstdint>

namespace kelvarin::fuzz {

// Starts the watchdog on first use; realBoundMs of real time per call before it reports a hang.
void setRealTimeBound(uint32_t realBoundMs);

// Marks one call: its name for the reports, and the device clock at its start.
class CallTimer {
public:
    explicit CallTimer(const char* name);
    ~CallTimer();
    // Device milliseconds since the call began.
    double elapsedDeviceMs() const;

private:
    double start_;
};

}  // namespace kelvarin::fuzz
