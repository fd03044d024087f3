// Guide pulses: the ARDEN types 52 and 53 switch the output on, wait and switch it off through the
// Lumo library; HALVIX times the pulse itself from one interrupt command.
#include "guide_port.h"

#include <array>

#include "camera/camera_state.h"
#include "platform.h"

namespace kelvarin {
namespace {

// What each direction code sends.
struct GuideDirection {
    int32_t ardenValue;    // value argument of both ARDEN requests
    int32_t ardenOnIndex;  // index argument that switches the output on (0 switches it off)
    uint8_t halvixBit;     // direction bit of the HALVIX command
};

constexpr std::array<GuideDirection, 4> guideDirections{{
    {1, 0x80, 0x01},
    {2, 0x40, 0x02},
    {2, 0x20, 0x04},
    {1, 0x10, 0x08},
}};

constexpr int32_t guideRequest = 0xC0;
constexpr int32_t guideOffIndex = 0;
constexpr uint8_t halvixGuideCommand = 9;

void pulseArden(const GuideDirection& row, int32_t direction, int32_t duration) {
    const CameraState& state = cameraState();
    // The request's two data bytes are the first two bytes of the direction slot (little-endian).
    uint8_t data[2] = {static_cast<uint8_t>(direction), static_cast<uint8_t>(direction >> 8)};
    callIfBound(state.lumo.LumoDbgVendorReqWrite, state.lumoHandle, guideRequest, row.ardenValue, row.ardenOnIndex,
                data, 2);
    platform::waitMilliseconds(static_cast<uint16_t>(duration));
    callIfBound(state.lumo.LumoDbgVendorReqWrite, state.lumoHandle, guideRequest, row.ardenValue, guideOffIndex, data,
                2);
}

void pulseHalvix(const GuideDirection& row, int32_t duration) {
    const CameraState& state = cameraState();
    // Tenths of a millisecond in 16 bits, big-endian; unsigned so that large durations wrap defined.
    const auto tenths = static_cast<uint16_t>(static_cast<uint32_t>(duration) * 10u);
    uint8_t command[4] = {halvixGuideCommand, row.halvixBit, static_cast<uint8_t>(tenths >> 8),
                          static_cast<uint8_t>(tenths)};
    callIfBound(state.vorncam.sendInterrupt, state.legacy.deviceName, 4, command);
}

}  // namespace

void guideControl(int32_t direction, int32_t duration) {
    const uint8_t code = static_cast<uint8_t>(direction);
    if (code >= guideDirections.size()) return;
    const GuideDirection& row = guideDirections[code];
    switch (cameraState().typeCode) {
        case type::arden1:
        case type::arden6:
            pulseArden(row, direction, duration);
            break;
        case type::halvix:
            pulseHalvix(row, duration);
            break;
        default:
            break;
    }
}

}  // namespace kelvarin
