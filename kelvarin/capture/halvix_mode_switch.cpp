/*
 * Brings the sensor from reset to running video in one fixed, blocking sequence. A small table
 * drives the first part: runStep turns each entry into byte-wide register writes or a 64-byte
 * request block, and two five-byte commands and the closing writes follow. Five pauses hold the
 * calling thread for at least 1.5 seconds in all. The frame reader runs this while a mode switch
 * is pending, then clears that flag, so later frames skip it.
 */
#include "halvix_mode_switch.h"

#include <array>

#include "camera/camera_state.h"
#include "platform.h"
#include "sensor/exposure.h"
#include "sensor/gain.h"

namespace kelvarin {
namespace {

constexpr int32_t halvixWidth = 1280;
constexpr int32_t halvixHeight = 1024;

constexpr uint8_t windowXHighRegister = 0x7F;
constexpr uint8_t windowXLowRegister = 0x7E;
constexpr uint8_t windowYHighRegister = 0x7D;
constexpr uint8_t windowYLowRegister = 0x7C;

// One step of the sensor program: a register write, or the 64-byte frame request F(a, b).
struct HalvixStep {
    enum Kind : uint8_t { registerWrite, windowX, windowY, frameRequest } kind;
    // The meaning depends on kind: register and value for a register write, the value alone for a
    // window step, a and b for a frame request.
    uint16_t first;
    uint16_t second;
};

constexpr std::array<HalvixStep, 4> sensorProgram{{
    {HalvixStep::registerWrite, 0x01, 0x00},
    {HalvixStep::windowX, 1500, 0},
    {HalvixStep::windowY, 1064, 0},
    {HalvixStep::frameRequest, 1481, 1050},
}};

constexpr std::array<uint8_t, 5> modeCommand{4, 10, 0, 0, 0};
constexpr std::array<uint8_t, 5> levelCommand{3, 64, 64, 64, 64};
constexpr std::array<std::array<uint8_t, 2>, 2> closingWrites{{{0x1F, 0x11}, {0x20, 0x00}}};

void pause() { platform::waitMilliseconds(halvixPauseMs); }

// Both values go high byte first: 1481 is 0x05C9, so bytes 3 and 4 hold 0x05 and 0xC9. Bytes not
// set here stay zero.
void sendFrameRequest(uint16_t a, uint16_t b) {
    std::array<uint8_t, 64> block{};
    block[2] = 0xC9;
    block[3] = static_cast<uint8_t>(a >> 8);
    block[4] = static_cast<uint8_t>(a);
    block[6] = 0x1A;
    block[7] = static_cast<uint8_t>(b >> 8);
    block[8] = static_cast<uint8_t>(b);
    callIfBound(cameraState().vorncam.vendTXD, halvixDeviceName, 0xB5, 64, block.data());
}

void runStep(const HalvixStep& step) {
    switch (step.kind) {
        case HalvixStep::registerWrite:
            writeHalvixRegister(static_cast<uint8_t>(step.first), static_cast<uint8_t>(step.second));
            break;
        case HalvixStep::windowX: {
            // 1500 * 16 is 24000, or 0x5DC0: 0x5D goes to the high register and 0xC0 to the low
            // one. From 4096 upwards the product would lose its top bits.
            const uint16_t scaled = static_cast<uint16_t>(step.first * 16);
            writeHalvixRegister(windowXHighRegister, static_cast<uint8_t>(scaled >> 8));
            writeHalvixRegister(windowXLowRegister, static_cast<uint8_t>(scaled));
            break;
        }
        case HalvixStep::windowY:
            writeHalvixRegister(windowYHighRegister, static_cast<uint8_t>(step.first >> 8));
            writeHalvixRegister(windowYLowRegister, static_cast<uint8_t>(step.first));
            break;
        case HalvixStep::frameRequest:
            sendFrameRequest(step.first, step.second);
            break;
    }
}

// Taken by value because data() must yield a writable pointer, which the constexpr tables cannot
// give.
void sendCommand(std::array<uint8_t, 5> command) {
    callIfBound(cameraState().vorncam.sendInterrupt, halvixDeviceName, 5, command.data());
}

}  // namespace

void runHalvixModeSwitch() {
    CameraState& state = cameraState();
    const VorncamApi& vorncam = state.vorncam;
    // The crop equals the raw frame, so the later cut keeps every pixel.
    state.rawWidth = state.cropWidth = halvixWidth;
    state.rawHeight = state.cropHeight = halvixHeight;
    state.cropLeft = state.cropTop = 0;

    callIfBound(vorncam.cmosReset, halvixDeviceName);
    pause();
    for (const HalvixStep& step : sensorProgram) runStep(step);
    pause();
    sendCommand(modeCommand);
    pause();
    sendCommand(levelCommand);
    pause();
    for (const auto& [reg, value] : closingWrites) writeHalvixRegister(reg, value);
    pause();
    callIfBound(vorncam.beginVideo, halvixDeviceName);

    // These follow the reset, so it cannot undo them; the values come from the stored state.
    setExposeTime(state.exposureTime);
    setGain(state.gain & 0xFFFF);
    for (int i = 0; i < 3; ++i) applyColourBalance();
}

}  // namespace kelvarin
