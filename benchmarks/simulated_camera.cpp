#include "simulated_camera.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "beside_memcpy.h"
#include "camera/type_codes.h"
#include "kelvarin/kelvarin.h"
#include "platform.h"
#include "simbus.h"

namespace kelvarin::bench {
namespace {

using Clock = std::chrono::steady_clock;

// The virtual clock: waits move the devices' clock instead of sleeping.
void advanceClock(uint32_t ms) { simbus_advance(ms); }

void deliver(uint8_t* buffer, size_t capacity, size_t& delivered) {
    const Clock::time_point start = Clock::now();
    // Clipped to the room the caller has, so a larger prepared transfer is cut short instead of
    // overrunning the buffer.
    delivered = std::min(FixedTransfer::bytes.size(), capacity);
    std::memcpy(buffer, FixedTransfer::bytes.data(), delivered);
    FixedTransfer::seconds += std::chrono::duration<double>(Clock::now() - start).count();
}

int MAKER_CALL readUSB2B(const char*, uint32_t chunkSize, uint32_t chunkCount, uint8_t* buffer, uint32_t* position) {
    size_t delivered = 0;
    deliver(buffer, size_t{chunkSize} * chunkCount, delivered);
    *position = static_cast<uint32_t>(delivered);
    return 1;
}

// The caller passes no capacity, so the whole prepared transfer is delivered and the buffer must
// hold at least that much.
int MAKER_CALL getRawData(int32_t, uint8_t* buffer, int32_t* received) {
    size_t delivered = 0;
    deliver(buffer, FixedTransfer::bytes.size(), delivered);
    *received = static_cast<int32_t>(delivered);
    return 1;
}

int MAKER_CALL triggerIdle(const char*) { return 0; }

// Drops every reference an earlier open left on the VORNCAM library, so each open starts as after load.
void unloadVorncam() {
    // Each round takes one reference and releases two, a net loss of one. The limit of 64 rounds
    // ends the loop even if the module stays loaded.
    for (int i = 0; i < 64 && platform::isModuleLoaded("VORNCAM"); ++i) {
        platform::Module module = platform::loadModule("VORNCAM");
        platform::releaseModule(module);
        platform::releaseModule(module);
    }
}

}  // namespace

bool openFixedTransferCamera(const char* cameras, CameraTypeCode code) {
    platform::setWaitHandler(advanceClock);
    platform::setClockHandler(simbus_now);  // waits are bounded on the devices' clock
    simbus_use_virtual_clock(1);
    unloadVorncam();
    std::memset(static_cast<void*>(&cameraState()), 0, sizeof(CameraState));
    simbus_configure(cameras);
    if (OpenCameraById(code) != code) return false;
    CameraState& state = cameraState();
    state.vorncam.readUSB2B = readUSB2B;
    state.vorncam.getTrigStatu = triggerIdle;
    state.lumo.LumoDbgGetRawData = getRawData;
    simbus_journal_clear();
    return true;
}

void fillTransferForCurrentMode() {
    const CameraState& state = cameraState();
    // A Lumo camera's frame: the 5-byte header and the raw frame, rows padded to 4 bytes.
    const size_t rawRow = (static_cast<size_t>(state.rawWidth) * (state.bitDepth == 16 ? 2 : 1) + 3) / 4 * 4;
    const size_t bytes = isLumoCamera(state.typeCode) ? 5 + rawRow * static_cast<size_t>(state.rawHeight)
                                                      : size_t{state.transferChunkSize} * state.transferChunkCount;
    FixedTransfer::bytes = noiseBytes(bytes, 3);
    FixedTransfer::seconds = 0;
}

}  // namespace kelvarin::bench
