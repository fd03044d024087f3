// Simulated Lumo library: the ARDEN CMOS cameras (arden_camera.h). LumoInit hands out the handles;
// while live (LumoDbgBeginLive until LumoDbgStopLive), a camera delivers a frame of the sky one frame
// time after the previous one; otherwise LumoDbgGetRawData answers 0.
#include <array>
#include <cstring>
#include <limits>
#include <vector>

#include "arden_camera.h"
#include "device_support.h"
#include "lumo.h"

namespace {

using simdevice::record;
using simlumo::ArdenCamera;

// One entry of a power-on table, which powerOn() copies into the sensor's register map. The
// register number needs 16 bits because sub-type 6 numbers its registers from 0x3002 up.
struct RegisterValue {
    uint16_t reg;
    uint16_t value;
};

// Power-on register values of each sensor, as far as the cameras' users can read them.
constexpr RegisterValue subtype1PowerOn[] = {{0x01, 12},   {0x02, 20}, {0x03, 1023}, {0x04, 1279}, {0x05, 9},
                                             {0x09, 1049}, {0x0C, 0},  {0x22, 0},    {0x23, 0},    {0x35, 0x08}};
// Registers 0x03 and 0x04 hold the rows and columns less one, so 1535 and 2047 give a frame of
// 2048 x 1536 samples.
constexpr RegisterValue subtype2PowerOn[] = {{0x01, 20}, {0x02, 32},   {0x03, 1535}, {0x04, 2047},
                                             {0x05, 94}, {0x09, 1561}, {0x22, 0},    {0x23, 0},
                                             {0x2B, 8},  {0x2C, 8},    {0x2D, 8},    {0x2E, 8}};
// The window is held as first and last positions, both inclusive: 1283 - 4 + 1 = 1280 columns and
// 963 - 4 + 1 = 960 rows. The shutter of 0x20 rows of 1650 clocks at 24 MHz makes 2.2 ms, so
// frameTime() raises it to its 10 ms minimum.
constexpr RegisterValue subtype6PowerOn[] = {{0x3002, 4},   {0x3004, 4},      {0x3006, 963},  {0x3008, 1283},
                                             {0x300A, 990}, {0x300C, 1650},   {0x3012, 0x20}, {0x301A, 0x10D8},
                                             {0x3030, 42},  {0x30B0, 0x1300}, {0x305E, 0x20}, {0x3100, 0}};
// The integration rows are split over 0x08 (high byte) and 0x10 (low byte): 0x02 and 0x80 make 640
// rows, about 25.1 ms at 39.21 us each.
constexpr RegisterValue subtype9PowerOn[] = {{0x00, 0x0C}, {0x01, 0x40}, {0x08, 0x02},
                                             {0x10, 0x80}, {0x2D, 0},    {0x2E, 0}};

struct ArdenCameras {
    std::vector<ArdenCamera> cameras;
    bool initialised = false;  // LumoInit has handed out the handles

    static ArdenCameras powerUp() {
        ArdenCameras all;
        ArdenCamera camera;
        // simbus_arden() fills in the sub-type and colour and answers 0 past the last camera,
        // which ends the loop. The template itself is never powered on, so each copy starts with
        // empty register maps.
        for (int i = 0; simbus_arden(i, &camera.subtype, &camera.colour); ++i) {
            all.cameras.push_back(camera);
            // Power-on comes after the copy because it picks its register table by the sub-type.
            all.cameras.back().powerOn();
        }
        return all;
    }
};

simdevice::PoweredDevices<ArdenCameras> devices;

// Guide port request 0xC0: index 0x80, 0x40, 0x20, 0x10 switches direction 0-3 on; index 0 switches
// off the two directions of the value (1: directions 0 and 3, 2: directions 1 and 2). The host
// holds the output on for the pulse in its real time, so the field moves at the guide rate per real
// second whatever the device clock's scale.
void guide(ArdenCamera& c, int32_t value, int32_t index) {
    const double now = simbus_now();
    constexpr double untilStopped = std::numeric_limits<double>::infinity();
    const auto pulse = [&](int direction) {
        c.mount.pulse(direction, now, untilStopped, simsky::guideArcsecPerMs(direction) * simbus_time_scale());
    };
    switch (index) {
        case 0x80:
            pulse(0);
            break;
        case 0x40:
            pulse(1);
            break;
        case 0x20:
            pulse(2);
            break;
        case 0x10:
            pulse(3);
            break;
        case 0:
            if (value == 1) c.mount.stop(0, 3, now);
            if (value == 2) c.mount.stop(1, 2, now);
            break;
        default:
            break;
    }
}

// The firmware requests that change what the camera delivers.
void applyVendorRequest(ArdenCamera& c, int32_t request, int32_t value, int32_t index, const uint8_t* data,
                        int32_t length) {
    // Requests not listed here change nothing, yet LumoDbgVendorReqWrite still reports success for
    // them.
    if (request == 0xC0) guide(c, value, index);
    // The time is taken from bytes 1 to 3, hence the minimum of four bytes; byte 0 is not looked
    // at. The timer adds to the shutter time of sub-types 1, 2 and 6, while sub-type 9 does not
    // use it.
    if (request == 0xC1 && length >= 4) c.longExposureMs = simdevice::bigEndian(data + 1, 3);
    // Code 2, or code 1 together with 16-bit transfer, doubles the pixel clock of sub-types 1 and
    // 6 and so halves their row time.
    if (request == 0xC8 && length >= 1) c.speedCode = data[0];
    if (request == 0xCD && length >= 1) c.transfer16 = data[0] == 1;
}

// Raw frames longer than this are refused.
constexpr int32_t maxRawLength = 64 << 20;

// Handles are 1-based positions in the list of connected cameras, valid once LumoInit has handed
// them out; anything else is refused, and every handle while the cameras are unplugged.
ArdenCamera* camera(int32_t handle) {
    ArdenCameras& all = devices.get();
    std::vector<ArdenCamera>& cameras = all.cameras;
    if (!all.initialised || simbus_fault_active(SIMBUS_FAULT_UNPLUGGED)) return nullptr;
    if (handle < 1 || static_cast<size_t>(handle) > cameras.size()) return nullptr;
    return &cameras[handle - 1];
}

// Zero means failure in this library, so callers can test a result directly as a truth value.
constexpr int failure = 0;
constexpr int success = 1;

}  // namespace

namespace simlumo {

// Loads the sensor's registers but leaves the cache empty, so the first cached read of a register
// falls through to the sensor. Nothing is cleared, so it expects a newly made camera. With an
// unknown sub-type no register is set and they all read 0.
void ArdenCamera::powerOn() {
    auto load = [this](const auto& table) {
        for (const RegisterValue& entry : table) sensor[entry.reg] = entry.value;
    };
    switch (subtype) {
        case 1:
            load(subtype1PowerOn);
            break;
        case 2:
            load(subtype2PowerOn);
            break;
        case 6:
            load(subtype6PowerOn);
            break;
        case 9:
            load(subtype9PowerOn);
            break;
        default:
            break;
    }
    // A host learns the sub-type and colour flag by reading two bytes from EEPROM address 0x10.
    eeprom[0x10] = static_cast<uint8_t>(subtype);
    eeprom[0x11] = static_cast<uint8_t>(colour);
}

// An uncached read also refreshes the library's copy. A register that was never set reads 0, and
// that 0 is cached as well.
uint16_t ArdenCamera::readSensor(uint16_t reg) {
    const uint16_t v = value(reg);
    cache[reg] = v;
    return v;
}

// A miss goes to the sensor through readSensor(), which stores the value, so the next cached read
// of that register is a hit.
uint16_t ArdenCamera::readCache(uint16_t reg) {
    const auto found = cache.find(reg);
    return found != cache.end() ? found->second : readSensor(reg);
}

}  // namespace simlumo

extern "C" {

int MAKER_CALL LumoInit(int32_t handles[16], int32_t* count) {
    record("LumoInit");
    if (!handles || !count) return failure;
    ArdenCameras& all = devices.get();
    const size_t connected = simbus_fault_active(SIMBUS_FAULT_UNPLUGGED) ? 0 : all.cameras.size();
    all.initialised = true;
    *count = static_cast<int32_t>(connected < 16 ? connected : 16);
    for (int32_t i = 0; i < *count; ++i) handles[i] = i + 1;
    return *count > 0 ? success : failure;
}

int MAKER_CALL LumoDbgEepromRead(int32_t handle, int32_t address, uint8_t* buffer, int32_t length) {
    record("LumoDbgEepromRead", handle, address, length);
    ArdenCamera* c = camera(handle);
    if (!c || !buffer || address < 0 || length < 0 || address + length > static_cast<int32_t>(c->eeprom.size()))
        return failure;
    std::memcpy(buffer, c->eeprom.data() + address, static_cast<size_t>(length));
    return success;
}

int MAKER_CALL LumoSetResolution(int32_t handle, int32_t width, int32_t height) {
    record("LumoSetResolution", handle, width, height);
    ArdenCamera* c = camera(handle);
    // The limit of 4096 per side keeps the length computed below at 16,777,221 bytes at most, well
    // inside an int32_t and under maxRawLength.
    if (!c || width <= 0 || height <= 0 || width > 4096 || height > 4096) return failure;
    c->resolutionWidth = width;
    c->resolutionHeight = height;
    // The library's own frames follow the resolution it was given: header and 8-bit samples, until
    // a raw data length is set.
    c->rawLength = 5 + width * height;
    return success;
}

// The speed is journalled but not stored, because the pixel clock follows requests 0xC8 and 0xCD.
// Exposure and gain, in the next two calls, likewise come from the registers.
int MAKER_CALL LumoSetTransferSpeed(int32_t handle, int32_t speed) {
    record("LumoSetTransferSpeed", handle, speed);
    return camera(handle) ? success : failure;
}

int MAKER_CALL LumoSetExposeTime(int32_t handle, double ms) {
    record("LumoSetExposeTime", handle, ms);
    return camera(handle) && ms >= 0 ? success : failure;
}

int MAKER_CALL LumoSetGain(int32_t handle, int32_t gain) {
    record("LumoSetGain", handle, gain);
    return camera(handle) ? success : failure;
}

int MAKER_CALL LumoDbgBeginLive(int32_t handle) {
    record("LumoDbgBeginLive", handle);
    ArdenCamera* c = camera(handle);
    if (!c) return failure;
    c->live = true;
    // The first frame falls due one frame time after this moment; calling it again while live
    // restarts that wait.
    c->lastFrame = simbus_now();
    return success;
}

int MAKER_CALL LumoDbgStopLive(int32_t handle) {
    record("LumoDbgStopLive", handle);
    ArdenCamera* c = camera(handle);
    if (!c) return failure;
    c->live = false;
    return success;
}

// The length also selects the sample format in renderFrame(): for 1280 x 960 samples, 1,228,805
// bytes give 8-bit and 2,457,605 bytes 16-bit samples. Lengths under 5 are accepted here but yield
// no frames.
int MAKER_CALL LumoDbgSetRawDataLength(int32_t handle, int32_t bytes) {
    record("LumoDbgSetRawDataLength", handle, bytes);
    ArdenCamera* c = camera(handle);
    if (!c || bytes < 0 || bytes > maxRawLength) return failure;
    c->rawLength = bytes;
    return success;
}

int MAKER_CALL LumoDbgGetRawData(int32_t handle, uint8_t* buffer, int32_t* received) {
    record("LumoDbgGetRawData", handle);
    ArdenCamera* c = camera(handle);
    if (!c || !buffer || !c->live || c->rawLength < 5 || simbus_stalled() ||
        simbus_fault_active(SIMBUS_FAULT_ENDLESS_EXPOSURE))
        return failure;
    const double now = simbus_now();
    if (now < c->lastFrame + simlumo::frameTime(*c)) return failure;
    if (!simbus_transfer_known(static_cast<size_t>(c->rawLength))) simlumo::renderFrame(*c, buffer, now);
    simbus_apply_transfer(buffer, static_cast<size_t>(c->rawLength));
    c->lastFrame = now;
    const bool shortTransfer = simbus_fault_active(SIMBUS_FAULT_SHORT_TRANSFER);
    if (received) *received = shortTransfer ? c->rawLength / 2 : c->rawLength;
    if (!shortTransfer) simbus_frame_delivered();
    return success;
}

int MAKER_CALL LumoDbgVendorReqWrite(int32_t handle, int32_t request, int32_t value, int32_t index, uint8_t* data,
                                     int32_t length) {
    // A null pointer or negative length is journalled as an empty buffer and refused afterwards.
    const bool readable = data && length >= 0;
    record("LumoDbgVendorReqWrite", handle, request, value, index,
           simjournal::Buffer{readable ? data : nullptr, readable ? static_cast<size_t>(length) : 0});
    ArdenCamera* c = camera(handle);
    if (!c || !readable) return failure;
    applyVendorRequest(*c, request, value, index, data, length);
    return success;
}

int MAKER_CALL LumoDbgI2CWrite(int32_t handle, uint16_t reg, uint16_t value) {
    record("LumoDbgI2CWrite", handle, reg, value);
    ArdenCamera* c = camera(handle);
    if (!c) return failure;
    c->write(reg, value);
    return success;
}

uint16_t MAKER_CALL LumoDbgI2CRead(int32_t handle, uint16_t reg) {
    record("LumoDbgI2CRead", handle, reg);
    ArdenCamera* c = camera(handle);
    return c && !simbus_fault_active(SIMBUS_FAULT_REGISTER_READ) ? c->readSensor(reg) : 0;
}

uint16_t MAKER_CALL LumoDbgI2CCacheRead(int32_t handle, uint16_t reg) {
    record("LumoDbgI2CCacheRead", handle, reg);
    ArdenCamera* c = camera(handle);
    return c && !simbus_fault_active(SIMBUS_FAULT_REGISTER_READ) ? c->readCache(reg) : 0;
}

int MAKER_CALL LumoDbgI2CBatchWrite(int32_t handle, uint8_t reg, uint8_t* data, int32_t length) {
    const bool readable = data && length >= 0;
    record("LumoDbgI2CBatchWrite", handle, reg,
           simjournal::Buffer{readable ? data : nullptr, readable ? static_cast<size_t>(length) : 0});
    ArdenCamera* c = camera(handle);
    // Exactly two bytes are accepted, and the second is not used.
    if (!c || !data || length != 2) return failure;
    c->write(reg, data[0]);  // an 8-bit register: the value comes first
    return success;
}

// Present in the library, never called by Kelvarin: they answer failure and are journalled.
#define SIM_LUMO_UNUSED(name)                \
    MAKER_EXPORT int MAKER_CALL name(void) { \
        record(#name);                       \
        return failure;                      \
    }
LUMO_UNUSED_ENTRY_POINTS(SIM_LUMO_UNUSED)
#undef SIM_LUMO_UNUSED

// Test access to a camera's sensor register, without a journal entry.
MAKER_EXPORT int MAKER_CALL SimLumoSensorRegister(int32_t handle, uint16_t reg) {
    ArdenCamera* c = camera(handle);
    if (!c) return -1;
    // Searches the map without inserting and leaves the cache alone, so a test can look without
    // changing what the camera does. An unknown handle gives -1, which no 16-bit register value
    // can equal.
    const auto found = c->sensor.find(reg);
    return found == c->sensor.end() ? 0 : found->second;
}

}  // extern "C"
