// Helpers shared by the simulated maker libraries.
#pragma once

#include <cstdint>

#include "journal_format.h"
#include "simbus.h"

namespace simdevice {

// Writes one call into the bus journal.
template <typename... Args>
void record(const char* name, const Args&... args) {
    simbus_record(simjournal::formatCall(name, args...).c_str());
}

// Holds a library's device state and rebuilds it whenever the bus configuration changes, as
// cameras that were unplugged and plugged in again would.
template <typename Devices>
class PoweredDevices {
public:
    Devices& get() {
        const uint32_t generation = simbus_generation();
        if (generation != generation_) {
            devices_ = Devices::powerUp();
            generation_ = generation;
        }
        return devices_;
    }

private:
    Devices devices_{};
    uint32_t generation_ = 0;
};

// Counts the calling thread as a caller in flight for the life of the object.
class CallInFlight {
public:
    CallInFlight() : caller_(simbus_caller()) { simbus_call_enter(caller_); }
    ~CallInFlight() { simbus_call_leave(caller_); }
    CallInFlight(const CallInFlight&) = delete;
    CallInFlight& operator=(const CallInFlight&) = delete;

private:
    int caller_;
};

inline uint32_t bigEndian(const uint8_t* bytes, int count) {
    uint32_t value = 0;
    for (int i = 0; i < count; ++i) value = value << 8 | bytes[i];
    return value;
}

}  // namespace simdevice
