// kelvarin_alpaca: every connected camera as an Alpaca camera device over HTTP, with discovery and
// setup pages. Each device's camera lives in a worker process (this program with --worker INDEX).
#include <atomic>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "api.h"
#include "camera_session.h"
#include "camera_worker.h"
#include "http_server.h"
#include "platform.h"
#include "worker_process.h"

namespace {

using namespace kelvarin_alpaca;

constexpr const char* usage =
    "usage: kelvarin_alpaca [options]\n"
    "Serves every connected camera as an ASCOM Alpaca camera device.\n"
    "  --port N             HTTP port of the API and the setup pages (default 11111)\n"
    "  --discovery-port N   UDP discovery port (default 32227, 0: no discovery)\n"
    "  --bind ADDRESS       address to serve on (default: every interface)\n"
    "  --worker-timeout S   seconds a camera may stay silent past an exposure or pulse before its\n"
    "                       worker process is ended and the device disconnected (default 60)\n"
    "  --idle-timeout S     seconds a connection may stay silent, between requests or inside one,\n"
    "                       before it is closed (default 5)\n"
    "  --help, --version\n";

// The whole text must be a decimal number within low and high: "80x" stops short of end, and an
// empty text is an error. out may already hold an out-of-range value when this returns false, so
// callers must not go on with it.
bool number(const char* text, long low, long high, long& out) {
    const char* end = text + std::strlen(text);
    const auto [ptr, error] = std::from_chars(text, end, out);
    return error == std::errc() && ptr == end && out >= low && out <= high;
}

}  // namespace

int main(int argc, char** argv) {
    long port = 11111, discoveryPort = 32227, workerTimeout = 60, idleTimeout = 5;
    std::string bind = "0.0.0.0";
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Null for the last argument, so an option that lacks its value falls through to the bad
        // option branch, as does one whose number is refused.
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        if (a == "--help") {
            std::fputs(usage, stdout);
            return 0;
        } else if (a == "--version") {
            std::printf("kelvarin_alpaca %s\n", KELVARIN_VERSION);
            return 0;
        } else if (a == "--worker" && value) {
            long index = 0;
            if (!number(value, 0, 1000, index)) return 2;
            // A worker writes its answers to a pipe; if the server is gone, the write should fail
            // with an error rather than end the process by a signal. The worker branch returns
            // from main before any of the server's setup.
            ignoreBrokenPipes();
            return runCameraWorker(static_cast<int32_t>(index));
        } else if (a == "--port" && value && number(value, 1, 65535, port)) {
            ++i;
        } else if (a == "--discovery-port" && value && number(value, 0, 65535, discoveryPort)) {
            ++i;
        } else if (a == "--worker-timeout" && value && number(value, 1, 86400, workerTimeout)) {
            ++i;
        } else if (a == "--idle-timeout" && value && number(value, 1, 3600, idleTimeout)) {
            ++i;
        } else if (a == "--bind" && value) {
            bind = value;
            ++i;
        } else {
            std::fprintf(stderr, "kelvarin_alpaca: bad option %s\n%s", a.c_str(), usage);
            return 2;
        }
    }
    // Has to come before the first thread is started: on POSIX a new thread inherits the signal
    // mask, and a thread with the stop signals unblocked could take one and end the process before
    // the waiting thread sees it.
    blockStopSignals();
    ignoreBrokenPipes();

    // The devices in the library's order; their cameras are opened by the workers only.
    std::vector<std::unique_ptr<Device>> devices;
    // The workers run this same executable, so its path is resolved once here and shared by every
    // device.
    const Device::Options options{thisProgram(argv[0]), static_cast<double>(workerTimeout)};
    const std::vector<kelvarin_host::ListedCamera> cameras = kelvarin_host::listCameras();
    for (const kelvarin_host::ListedCamera& c : cameras) {
        DeviceIdentity identity{c.index, c.typeCode, c.model, 0};
        // Counts the cameras of the same type with a lower index: type codes 5, 7, 5 at indices 0,
        // 1, 2 get positions 0, 0, 1.
        for (const kelvarin_host::ListedCamera& before : cameras)
            if (before.index < c.index && before.typeCode == c.typeCode) ++identity.position;
        devices.push_back(std::make_unique<Device>(identity, options));
    }

    ServerFacts facts;
    facts.version = KELVARIN_VERSION;
    Api api(devices, facts);

    std::atomic<bool> stop{false};
    std::thread discovery;
    if (discoveryPort != 0)
        discovery = std::thread([&] { serveDiscovery(bind, static_cast<uint16_t>(discoveryPort), static_cast<uint16_t>(port), stop); });

    // stopHttp is set by the thread that runs serveHttp() and called from the signal thread, so
    // both hold this mutex.
    std::mutex stopMutex;
    std::function<void()> stopHttp;
    std::thread signals([&] {
        waitForStopSignal();
        stop.store(true);
        std::lock_guard<std::mutex> lock(stopMutex);
        if (stopHttp) stopHttp();
    });
    // Not joined, because waitForStopSignal() may never return, for instance when the port cannot
    // be bound, and a join would then hold up the exit.
    signals.detach();
    const bool served = serveHttp(
        api, bind, static_cast<uint16_t>(port), idleTimeout,
        [&] {
            std::printf("kelvarin_alpaca: %zu camera device%s on %s:%ld, discovery %s\n", devices.size(),
                        devices.size() == 1 ? "" : "s", bind.c_str(), port,
                        discoveryPort ? std::to_string(discoveryPort).c_str() : "off");
            // Standard output is usually buffered when it goes to a file or pipe; the flush lets
            // whoever started the server see this line as soon as the port is bound.
            std::fflush(stdout);
        },
        [&](std::function<void()> stopper) {
            std::lock_guard<std::mutex> lock(stopMutex);
            stopHttp = std::move(stopper);
        });
    // serveHttp() can also return without a stop signal, as when the port is taken; the discovery
    // loop ends only on this flag, so the join below would otherwise wait forever.
    stop.store(true);
    // Not joinable when discovery is off, since no thread was then assigned.
    if (discovery.joinable()) discovery.join();
    devices.clear();  // ends every worker
    if (!served) {
        std::fprintf(stderr, "kelvarin_alpaca: cannot serve on %s:%ld\n", bind.c_str(), port);
        return 1;
    }
    return 0;
}
