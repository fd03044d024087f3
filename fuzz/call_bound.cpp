/*
 * Watches one call at a time from a detached thread that aborts the process when the call exceeds
 * its real-time bound. CallTimer arms the watch on construction and disarms it on destruction, and
 * separately measures time on the simulated device clock.
 */
#include "call_bound.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "simbus.h"

namespace kelvarin::fuzz {
namespace {

using Clock = std::chrono::steady_clock;

struct Watchdog {
    std::atomic<const char*> call{nullptr};
    std::atomic<int64_t> startedMs{0};
    std::atomic<uint32_t> boundMs{20000};

    static int64_t nowMs() {
        return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count();
    }
    [[noreturn]] void run() {
        for (;;) {
            // Polling every 100 ms means a hang is noticed slightly after the bound has passed.
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            const char* name = call.load();
            if (name && nowMs() - startedMs.load() > boundMs.load()) {
                std::fprintf(stderr, "hang: %s has not returned after %u ms\n", name, boundMs.load());
                std::fflush(stderr);
                std::abort();
            }
        }
    }
};

Watchdog& watchdog() {
    static Watchdog* instance = [] {
        auto* w = new Watchdog;  // lives as long as the process, as its thread does
        std::thread([w] { w->run(); }).detach();
        return w;
    }();
    return *instance;
}

}  // namespace

void setRealTimeBound(uint32_t realBoundMs) { watchdog().boundMs = realBoundMs; }

CallTimer::CallTimer(const char* name) : start_(simbus_now()) {
    Watchdog& w = watchdog();
    // The start time is stored before the name; the other order could pair a new call with an old
    // start and abort at once.
    w.startedMs = Watchdog::nowMs();
    w.call = name;
}

CallTimer::~CallTimer() { watchdog().call = nullptr; }

double CallTimer::elapsedDeviceMs() const { return simbus_now() - start_; }

}  // namespace kelvarin::fuzz
