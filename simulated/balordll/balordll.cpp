// Simulated BALORDLL: the BALOR camera. ThreadedExposure exposes one frame into the caller's buffer
// on a background thread; isExposing reports it running until the frame is complete.
#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>

#include "balordll.h"
#include "device_support.h"

namespace {

using simdevice::record;

constexpr int failure = 0;
constexpr int success = 1;
constexpr size_t frameBufferBytes = 3932160;

struct BalorCamera {
    int exposureMs = 0;
    int width = 1280;
    int height = 1024;
    int gain = 0;
    int binning = 0;
    int bufferMode = 0;
    int noiseReduction = 0;
    uint32_t frameCounter = 0;

    static BalorCamera powerUp() { return {}; }
};

// The background exposure; a running one is finished before the library unloads.
struct Exposure {
    std::thread thread;
    ~Exposure() {
        if (thread.joinable()) thread.join();
    }
};

std::mutex lock;
simdevice::PoweredDevices<BalorCamera> devices;
Exposure exposure;
std::atomic<bool> exposing{false};

bool connected() { return simbus_connected("BALOR") > 0; }

void finishExposure() {
    if (exposure.thread.joinable()) exposure.thread.join();
}

}  // namespace

extern "C" {

int MAKER_CALL openUSB(int device) {
    record("openUSB", device);
    return device == 0 && connected() ? success : failure;
}

int MAKER_CALL ProgramCamera(int exposureMs, int reserved1, int reserved2, int width, int height, int gain1, int gain2,
                             int gain3, int gain4) {
    record("ProgramCamera", exposureMs, reserved1, reserved2, width, height, gain1, gain2, gain3, gain4);
    if (!connected() || width <= 0 || height <= 0 || static_cast<size_t>(width) * height > frameBufferBytes)
        return failure;
    std::lock_guard<std::mutex> guard(lock);
    BalorCamera& c = devices.get();
    c.exposureMs = exposureMs;
    c.width = width;
    c.height = height;
    c.gain = gain1;
    return success;
}

int MAKER_CALL ThreadedExposure(uint8_t* frameBuffer) {
    record("ThreadedExposure");
    if (!connected() || !frameBuffer) return failure;
    std::lock_guard<std::mutex> guard(lock);
    finishExposure();
    const BalorCamera c = devices.get();
    ++devices.get().frameCounter;
    exposing = true;
    exposure.thread = std::thread([frameBuffer, c] {
        const size_t bytes = static_cast<size_t>(c.width) * c.height;
        for (size_t i = 0; i < bytes; ++i) frameBuffer[i] = static_cast<uint8_t>(i % c.width + c.frameCounter);
        exposing = false;
    });
    return success;
}

int MAKER_CALL isExposing(void) {
    record("isExposing");
    return exposing ? 1 : 0;
}

int MAKER_CALL CancelExposure(void) {
    record("CancelExposure");
    std::lock_guard<std::mutex> guard(lock);
    finishExposure();
    return connected() ? success : failure;
}

int MAKER_CALL SetBinning(int binning) {
    record("SetBinning", binning);
    std::lock_guard<std::mutex> guard(lock);
    devices.get().binning = binning;
    return connected() ? success : failure;
}

int MAKER_CALL SETBUFFERMODE(int mode) {
    record("SETBUFFERMODE", mode);
    std::lock_guard<std::mutex> guard(lock);
    devices.get().bufferMode = mode;
    return connected() ? success : failure;
}

int MAKER_CALL SetNoiseReduction(int enabled) {
    record("SetNoiseReduction", enabled);
    std::lock_guard<std::mutex> guard(lock);
    devices.get().noiseReduction = enabled;
    return connected() ? success : failure;
}

}  // extern "C"
