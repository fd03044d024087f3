// Simulated BALORDLL: the BALOR camera. Once openUSB(0) has opened it, ThreadedExposure exposes one
// frame of the sky into the caller's buffer on a background thread, with the exposure, size and
// gain of the last ProgramCamera; isExposing reports it running until the exposure time has passed
// on the device clock and the frame is complete. While the bus is stalled, the exposure fault is on or the camera is gone, exposures
// never end. The camera serves one caller at a time: each call counts its caller as in flight on the
// bus, and so does polling an exposure, from the first isExposing until the frame is collected or
// the exposure cancelled or replaced.
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "balordll.h"
#include "device_support.h"
#include "sky.h"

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

    static BalorCamera powerUp() { return {}; }
};

// The background exposure and the sky it draws; a running one is finished before the library
// unloads, and before its sky goes.
struct Exposure {
    simsky::Sky sky;
    std::thread thread;
    ~Exposure() {
        if (thread.joinable()) thread.join();
    }
};

std::mutex lock;
simdevice::PoweredDevices<BalorCamera> devices;
// The configuration in which openUSB(0) opened the camera: the library keeps its device open while
// the camera is unplugged and back, until other cameras are connected.
uint32_t openedIn = 0;
bool opened() { return openedIn == simbus_configuration(); }

// The exposure record is made after the sky's fixed star field, so that at exit it goes first: its
// destructor finishes a running exposure while the field is still there.
Exposure& exposure() {
    static const bool fieldReady = [] {
        simsky::Sky probe;
        probe.begin(simsky::centredGeometry(1, 1), simsky::Settings{});
        return true;
    }();
    static Exposure instance;
    (void)fieldReady;
    return instance;
}
double exposureEnd = 0;         // device time at which the running exposure has collected its light
bool exposureDelivered = true;  // the running exposure was counted as a delivered frame
int exposurePoller = 0;         // the bus key of the caller polling the running exposure, or 0

bool connected() { return simbus_connected("BALOR") > 0; }

void finishExposure() {
    if (exposure().thread.joinable()) exposure().thread.join();
}

// The caller polling the exposure is done with it.
void endPolling() {
    if (exposurePoller) simbus_call_leave(exposurePoller);
    exposurePoller = 0;
}

// Electrons to ADU: the 8-bit camera keeps the high byte of a 16-bit conversion, with an ADU of read
// noise.
double balorGain(int gain) { return 4.0 * (1.0 + (gain < 0 ? 0 : gain) / 100.0); }

void exposeFrame(uint8_t* frame, const BalorCamera& c) {
    const size_t bytes = static_cast<size_t>(c.width) * c.height;
    if (simbus_transfer_known(bytes)) {
        simbus_apply_transfer(frame, bytes);
        return;
    }
    simsky::Settings settings;
    settings.exposureMs = c.exposureMs;
    settings.gain = balorGain(c.gain);
    settings.readNoise = simsky::eightBitReadNoise(settings.gain);
    settings.bias = 2048;
    settings.temperature = 25;
    settings.pattern = simsky::cmosPattern;
    settings.model = "BALOR";
    simsky::Sky& sky = exposure().sky;  // the exposure thread's alone
    sky.begin(simsky::centredGeometry(c.width, c.height), settings);
    std::vector<uint16_t> line(static_cast<size_t>(c.width));
    for (int y = 0; y < c.height; ++y) {
        sky.renderLine(y, line.data());
        uint8_t* out = frame + static_cast<size_t>(y) * c.width;
        for (int x = 0; x < c.width; ++x) out[x] = static_cast<uint8_t>(line[x] >> 8);
    }
    simbus_apply_transfer(frame, bytes);
}

}  // namespace

extern "C" {

int MAKER_CALL openUSB(int device) {
    simdevice::CallInFlight call;
    record("openUSB", device);
    if (device != 0 || !connected()) return failure;
    std::lock_guard<std::mutex> guard(lock);
    openedIn = simbus_configuration();
    return success;
}

int MAKER_CALL ProgramCamera(int exposureMs, int reserved1, int reserved2, int width, int height, int gain1, int gain2,
                             int gain3, int gain4) {
    simdevice::CallInFlight call;
    record("ProgramCamera", exposureMs, reserved1, reserved2, width, height, gain1, gain2, gain3, gain4);
    if (!connected() || width <= 0 || height <= 0 || static_cast<size_t>(width) * height > frameBufferBytes)
        return failure;
    std::lock_guard<std::mutex> guard(lock);
    if (!opened()) return failure;
    BalorCamera& c = devices.get();
    c.exposureMs = exposureMs;
    c.width = width;
    c.height = height;
    c.gain = gain1;
    return success;
}

int MAKER_CALL ThreadedExposure(uint8_t* frameBuffer) {
    simdevice::CallInFlight call;
    record("ThreadedExposure");
    if (!connected() || !frameBuffer) return failure;
    std::lock_guard<std::mutex> guard(lock);
    if (!opened()) return failure;
    finishExposure();
    endPolling();
    const BalorCamera c = devices.get();
    exposureEnd = simbus_now() + (c.exposureMs > 0 ? c.exposureMs : 0);
    exposureDelivered = false;
    exposure().thread = std::thread([frameBuffer, c] { exposeFrame(frameBuffer, c); });
    return success;
}

int MAKER_CALL isExposing(void) {
    simdevice::CallInFlight call;
    record("isExposing");
    std::lock_guard<std::mutex> guard(lock);
    if (!exposurePoller) {
        exposurePoller = simbus_caller();
        simbus_call_enter(exposurePoller);
    }
    if (simbus_stalled() || simbus_fault_active(SIMBUS_FAULT_ENDLESS_EXPOSURE) || !connected()) return 1;
    if (simbus_now() < exposureEnd) return 1;
    // The light is collected: the frame is in the buffer as soon as the readout thread is done.
    finishExposure();
    if (!exposureDelivered) simbus_frame_delivered();
    exposureDelivered = true;
    endPolling();
    return 0;
}

int MAKER_CALL CancelExposure(void) {
    simdevice::CallInFlight call;
    record("CancelExposure");
    std::lock_guard<std::mutex> guard(lock);
    finishExposure();
    endPolling();
    exposureEnd = simbus_now();
    return connected() ? success : failure;
}

int MAKER_CALL SetBinning(int binning) {
    simdevice::CallInFlight call;
    record("SetBinning", binning);
    std::lock_guard<std::mutex> guard(lock);
    devices.get().binning = binning;
    return connected() ? success : failure;
}

int MAKER_CALL SETBUFFERMODE(int mode) {
    simdevice::CallInFlight call;
    record("SETBUFFERMODE", mode);
    std::lock_guard<std::mutex> guard(lock);
    devices.get().bufferMode = mode;
    return connected() ? success : failure;
}

int MAKER_CALL SetNoiseReduction(int enabled) {
    simdevice::CallInFlight call;
    record("SetNoiseReduction", enabled);
    std::lock_guard<std::mutex> guard(lock);
    devices.get().noiseReduction = enabled;
    return connected() ? success : failure;
}

}  // extern "C"
