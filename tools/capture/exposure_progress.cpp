/*
 * Runs a console counter on a background thread for as long as an object lives. The constructor
 * starts the thread, which rewrites one terminal line about ten times a second, and the destructor
 * asks it to stop and joins it. For short exposures, or when stderr is not a terminal, no thread
 * exists and the destructor has nothing to do.
 */
#include "exposure_progress.h"

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>

namespace kelvarin_capture {
namespace {

constexpr double shortestShownSeconds = 1.0;
constexpr auto updateInterval = std::chrono::milliseconds(100);

// The thread only writes to stderr: Kelvarin is called from one thread at a time.
void showProgress(const std::stop_token& stop, const std::string& label, double totalSeconds) {
    const auto start = std::chrono::steady_clock::now();
    std::mutex mutex;
    std::condition_variable_any wake;
    std::unique_lock lock(mutex);
    while (true) {
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::fprintf(stderr, "\r%s: %.1f / %.1f s\033[K", label.c_str(), elapsed, totalSeconds);
        std::fflush(stderr);
        // The predicate is constantly false, so this returns after 100 ms or at once on a stop
        // request: the destructor does not wait out the interval.
        wake.wait_for(lock, stop, updateInterval, [] { return false; });
        if (stop.stop_requested()) break;
    }
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
}

}  // namespace

ExposureProgress::ExposureProgress(std::string label, double totalSeconds) {
    if (totalSeconds < shortestShownSeconds || !isatty(STDERR_FILENO)) return;
    thread_ = std::jthread(
        [label = std::move(label), totalSeconds](std::stop_token stop) { showProgress(stop, label, totalSeconds); });
}

ExposureProgress::~ExposureProgress() {
    if (thread_.joinable()) {
        thread_.request_stop();
        thread_.join();
    }
}

}  // namespace kelvarin_capture
