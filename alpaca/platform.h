// What the server needs of the operating system beyond the HTTP library: a stop signal and the
// discovery socket (platform_posix.cpp / platform_win32.cpp; worker processes: worker_process.h).
#ifndef KELVARIN_ALPACA_PLATFORM_H
#define KELVARIN_ALPACA_PLATFORM_H

#include <atomic>
#include <cstdint>
#include <string>

namespace kelvarin_alpaca {

// Blocks the stop signals in the calling thread (call first, before any thread starts) ...
void blockStopSignals();
// ... and waits for one (interrupt, terminate) in the thread that calls this.
void waitForStopSignal();

// Answers discovery requests on bindAddress:port with {"AlpacaPort": alpacaPort} until stop is
// set. Returns false at once when the port cannot be bound (the message on stderr).
bool serveDiscovery(const std::string& bindAddress, uint16_t port, uint16_t alpacaPort, const std::atomic<bool>& stop);

}  // namespace kelvarin_alpaca

#endif
