// Simulated VORNCAM library: the legacy CCD cameras, HALVIX and the register-block CCD cameras
// behind the maker's USB bridge. Each connected camera answers to its probe string ("KELMO-0",
// "HALVI-0", ...) and keeps the state its commands set: the legacy parameter block, the exposure,
// gain and balance commands, the HALVIX registers, the last register block, the video state and
// the cooler. While its video runs (beginVideo, until sendForceStop or cmosReset), readUSB2B returns
// once the programmed exposure has run on the device clock, with one transfer of the sky in the
// camera's layout (legacy_frames.cpp, register_block_frames.cpp); otherwise it sends nothing.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "device_support.h"
#include "vorncam.h"
#include "vorncam_camera.h"

namespace {

using simdevice::bigEndian;
using simdevice::record;
using simvorncam::VorncamCamera;

// Transfers longer than this are refused.
constexpr uint64_t maxTransferBytes = uint64_t{1} << 30;

// Cameras are held by value, so a pointer handed out by camera() points into this vector and lasts
// only as long as the list itself.
struct VorncamCameras {
    std::vector<VorncamCamera> cameras;

    // Each camera starts from its default state, so settings do not carry over into a newly built
    // list. A model that is not connected gets no entry, and calls with its name then fail in the
    // lookup.
    static VorncamCameras powerUp() {
        static const char* const models[] = {"ESKAR",  "CIRMA", "DELVO", "FENRO", "GALDI", "IRVEL",
                                             "HALVIX", "JOSKA", "KELMO", "LORVA", "MIRVA", "NESTO"};
        VorncamCameras all;
        for (const char* model : models) {
            if (simbus_connected(model) == 0) continue;  // several of one model answer as one
            VorncamCamera camera;
            camera.model = model;
            // The lookup compares whole names, so this must match what a host passes: KELMO
            // becomes "KELMO-0", while HALVIX loses its last letter and becomes "HALVI-0".
            camera.name = (camera.model == "HALVIX" ? std::string("HALVI") : camera.model) + "-0";
            // The thermal model starts at the present device time, at 20 degrees and zero power.
            camera.cooler = simvorncam::Cooler(simbus_now());
            all.cameras.push_back(camera);
        }
        return all;
    }
};

simdevice::PoweredDevices<VorncamCameras> devices;
// The cameras' state is shared by the host's threads (a frame read in one, a stop in another).
std::mutex deviceLock;
using Guard = std::lock_guard<std::mutex>;

// The camera answering to name; none while the cameras are unplugged.
VorncamCamera* camera(const char* name) {
    if (!name || simbus_fault_active(SIMBUS_FAULT_UNPLUGGED)) return nullptr;
    for (VorncamCamera& c : devices.get().cameras)
        if (c.name == name) return &c;
    return nullptr;
}

constexpr int failure = 0;
constexpr int success = 1;

// Calls are journalled before their arguments are checked, so a null pointer or negative length
// has to become an empty buffer here.
simjournal::Buffer bufferArgument(const uint8_t* data, int32_t length) {
    const bool readable = data && length >= 0;
    return {readable ? data : nullptr, readable ? static_cast<size_t>(length) : 0};
}

// One-byte and short commands of the legacy CCDs and HALVIX.
void applyInterrupt(VorncamCamera& c, const uint8_t* data, int32_t length) {
    switch (data[0]) {
        case 0x04:  // long-exposure count, 24-bit big-endian
            if (length >= 4) c.longExposureCount = bigEndian(data + 1, 3);
            break;
        case 0x05:  // shutter lines
            if (length >= 3) c.shutterLines = static_cast<uint16_t>(bigEndian(data + 1, 2));
            break;
        case 0x06:  // gain range
            if (length >= 2) c.gainRange = data[1];
            break;
        case 0x02:  // gain value
            if (length >= 3) c.gainValue = static_cast<uint16_t>(bigEndian(data + 1, 2));
            break;
        case 0x03:  // colour balance
            if (length >= 5) std::memcpy(c.balance.data(), data + 1, 4);
            break;
        case 0x09:  // HALVIX guide pulse: direction bit, then duration x 10 ms, 16-bit big-endian
            if (length >= 4 && c.isHalvix()) {
                const double duration = bigEndian(data + 2, 2) / 10.0;
                for (int direction = 0; direction < 4; ++direction)
                    if (data[1] == 1 << direction)
                        c.mount.pulse(direction, simbus_now(), duration, simsky::guideArcsecPerMs(direction));
            }
            break;
        default:
            break;
    }
}

// Counts the dark samples and the image at two bytes each, the same amount
// renderRegisterBlockTransfer writes. Widening before the multiplication keeps large blocks from
// wrapping.
uint64_t registerBlockFrameBytes(const CcdRegisterBlock& block) {
    return (block.lineOffset + static_cast<uint64_t>(block.lineSize) * block.verticalSize) * 2u;
}

int sendRegisterBlock(const char* function, const CcdRegisterBlock& block, uint32_t chunkSize, uint32_t* chunkCount,
                      uint32_t* aux) {
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&block);
    record(function, block.deviceName,
           simjournal::Buffer{bytes + sizeof(block.deviceName), sizeof block - sizeof(block.deviceName)}, chunkSize);
    Guard guard(deviceLock);
    VorncamCamera* c = camera(block.deviceName);
    if (!c || chunkSize == 0 || !chunkCount) return failure;
    const uint64_t chunks = (registerBlockFrameBytes(block) + chunkSize - 1) / chunkSize;
    if (chunks * chunkSize > maxTransferBytes) return failure;
    c->block = block;
    c->blockSent = true;
    c->chunkSize = chunkSize;
    c->stopExposure();
    c->startExposure(simbus_now());
    *chunkCount = static_cast<uint32_t>(chunks);
    if (aux) *aux = 0;
    return success;
}

}  // namespace

extern "C" {

int MAKER_CALL checkCamera(const char* probe) {
    record("checkCamera", probe);
    Guard guard(deviceLock);
    return camera(probe) ? 1 : 0;
}

int MAKER_CALL sendForceStop(const char* name) {
    record("sendForceStop", name);
    Guard guard(deviceLock);
    VorncamCamera* c = camera(name);
    if (!c) return failure;
    c->video = false;
    c->stopExposure();
    return success;
}

int MAKER_CALL cmosReset(const char* name) {
    record("cmosReset", name);
    Guard guard(deviceLock);
    VorncamCamera* c = camera(name);
    if (!c) return failure;
    // The sensor starts afresh: no video, no exposure, no register block, HALVIX's registers cleared.
    c->halvixRegisters.fill(0);
    c->video = false;
    c->blockSent = false;
    c->stopExposure();
    return success;
}

int MAKER_CALL sendInterrupt(const char* name, int32_t length, uint8_t* data) {
    record("sendInterrupt", name, length, bufferArgument(data, length));
    Guard guard(deviceLock);
    VorncamCamera* c = camera(name);
    if (!c || !data || length <= 0) return failure;
    applyInterrupt(*c, data, length);
    return success;
}

int MAKER_CALL vendTXD(const char* name, int32_t request, int32_t length, uint8_t* data) {
    record("vendTXD", name, request, length, bufferArgument(data, length));
    Guard guard(deviceLock);
    VorncamCamera* c = camera(name);
    if (!c || !data || length <= 0) return failure;
    if (request == 0xB5 && length == 64 && c->isHalvix()) {
        // HALVIX's window request: its frames stay 1280 x 1024.
    } else if (request == 0xB5 && length == 64) {
        c->legacy.speedCode = data[33];
        c->legacy.eightBit = data[42];
        c->legacy.readoutMode = data[60];
    } else if (request == 0xB8 && length == 19) {
        c->halvixRegisters[data[1]] = data[2];
    } else {
        return failure;
    }
    return success;
}

int MAKER_CALL beginVideo(const char* name) {
    record("beginVideo", name);
    Guard guard(deviceLock);
    VorncamCamera* c = camera(name);
    if (!c) return failure;
    c->video = true;
    c->startExposure(simbus_now());
    return success;
}

int MAKER_CALL sendRegisterVORNCCDOld(CcdRegisterBlock block, uint32_t chunkSize, uint32_t* chunkCount, uint32_t* aux) {
    return sendRegisterBlock("sendRegisterVORNCCDOld", block, chunkSize, chunkCount, aux);
}

int MAKER_CALL sendRegisterVORNCCDNew(CcdRegisterBlock block, uint32_t chunkSize, uint32_t* chunkCount, uint32_t* aux) {
    return sendRegisterBlock("sendRegisterVORNCCDNew", block, chunkSize, chunkCount, aux);
}

int MAKER_CALL readUSB2B(const char* name, uint32_t chunkSize, uint32_t chunkCount, uint8_t* buffer,
                         uint32_t* position) {
    record("readUSB2B", name, chunkSize, chunkCount);
    if (position) *position = 0;
    std::unique_lock<std::mutex> guard(deviceLock);
    VorncamCamera* c = camera(name);
    const uint64_t bytes = static_cast<uint64_t>(chunkSize) * chunkCount;
    // Only a camera whose video was started sends frames.
    if (!c || !c->video || !buffer || bytes > maxTransferBytes || simbus_stalled()) return failure;
    const double exposure = c->hasRegisterBlock() ? simvorncam::registerBlockExposureMs(*c)
                            : c->isHalvix()       ? simvorncam::halvixExposureMs(*c)
                                                  : simvorncam::legacyExposureMs(*c);
    c->startExposure(simbus_now());
    const uint32_t exposureNumber = c->exposureNumber;
    const bool endless = simbus_fault_active(SIMBUS_FAULT_ENDLESS_EXPOSURE);
    // The bridge gives up on an exposure that does not end.
    const double end = c->exposureStart + exposure + (endless ? SIMBUS_BRIDGE_TIMEOUT_MS : 0);
    // Waits in steps of 20 ms of real time, so that a stop or reset from another thread ends the
    // read; the camera may also have gone meanwhile.
    const double step = 20.0 / simbus_time_scale();
    for (double now = simbus_now(); now < end; now = simbus_now()) {
        guard.unlock();
        simbus_wait_until(std::min(end, now + step));
        guard.lock();
        c = camera(name);
        if (!c || c->exposureNumber != exposureNumber) return failure;
    }
    if (endless || !c->video || simbus_stalled()) return failure;
    const double now = simbus_now();
    const size_t size = static_cast<size_t>(bytes);
    if (!simbus_transfer_known(size)) {  // else the test's bytes, whole
        if (c->hasRegisterBlock())
            simvorncam::renderRegisterBlockTransfer(*c, buffer, size, now);
        else if (c->isHalvix())
            simvorncam::renderHalvixTransfer(*c, buffer, size, now);
        else
            simvorncam::renderLegacyTransfer(*c, buffer, size);
    }
    simbus_apply_transfer(buffer, size);
    c->exposureStart = now;  // the next exposure starts after this readout
    if (simbus_fault_active(SIMBUS_FAULT_SHORT_TRANSFER)) {
        // Half the transfer arrived: the read fails and says how far it got.
        if (position) *position = static_cast<uint32_t>(bytes / 2);
        return failure;
    }
    if (position) *position = static_cast<uint32_t>(bytes);
    simbus_frame_delivered();
    return success;
}

int MAKER_CALL getTrigStatu(const char* name) {
    record("getTrigStatu", name);
    Guard guard(deviceLock);
    VorncamCamera* c = camera(name);
    return c ? c->triggerStatus : 0;
}

int16_t MAKER_CALL getCB118FromInterrupt(const char* name) {
    record("getCB118FromInterrupt", name);
    Guard guard(deviceLock);
    VorncamCamera* c = camera(name);
    if (!c) return 0;
    return simvorncam::boardReading(c->cooler.temperature(simbus_now()));
}

double MAKER_CALL mVToDegree(double millivolts) {
    record("mVToDegree", millivolts);
    return std::round((millivolts - simvorncam::diodeMillivoltsAtZero) / simvorncam::diodeMillivoltsPerDegree * 100.0) /
           100.0;
}

int MAKER_CALL setCB118FromInterrupt(const char* name, int32_t power, int32_t constant) {
    record("setCB118FromInterrupt", name, power, constant);
    Guard guard(deviceLock);
    VorncamCamera* c = camera(name);
    if (!c) return failure;
    c->cooler.setPower(power, simbus_now());
    return success;
}

int MAKER_CALL closeCamera(const char* name) {
    record("closeCamera", name);
    Guard guard(deviceLock);
    return camera(name) ? success : failure;
}

// Test control, not journalled: the trigger status getTrigStatu reports from now on.
MAKER_EXPORT int MAKER_CALL SimVorncamTriggerStatus(const char* name, int32_t status) {
    Guard guard(deviceLock);
    VorncamCamera* c = camera(name);
    if (!c) return failure;
    c->triggerStatus = status;
    return success;
}

}  // extern "C"
