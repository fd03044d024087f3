// Binning, readout speed, bit depth and the code-52/53 line controls.
#include "camera/camera_state.h"
#include "camera/model_catalogue.h"
#include "exposure.h"
#include "geometry.h"
#include "lumo_access.h"
#include "sensor52_registers.h"
#include "sensor53_program.h"
#include "sensor_program.h"

namespace kelvarin {

namespace {

constexpr int32_t noSoftwareBinning = 11;
constexpr int32_t softwareBinning2x2 = 22;

// Lumo firmware requests.
constexpr int32_t speedRequest = 0xC8;
constexpr int32_t depthRequest = 0xCD;

// Code-53 operation modes.
constexpr uint16_t operationModeLinear = 0x01;
constexpr uint16_t operationModeHdr = 0x28;

constexpr SensorStep hdrOn[] = {writeStep(reg53::operationMode, operationModeHdr)};
// Leaving the high-dynamic-range mode toggles through it once, each write settling for 1 ms.
constexpr SensorStep hdrOff[] = {
    writeStep(reg53::operationMode, operationModeLinear), waitStep(1),
    writeStep(reg53::operationMode, operationModeHdr),    waitStep(1),
    writeStep(reg53::operationMode, operationModeLinear), waitStep(1),
};

// USB traffic: each step adds 50 pixel clocks of padding to every line.
constexpr int32_t trafficPadding = 50;
constexpr int32_t horizontalBlankBase52 = 9;
constexpr int32_t lineLengthBase53FullWidth = 1650;  // the 1280-column window
constexpr int32_t lineLengthBase53 = 1388;           // every smaller window
constexpr int32_t fullWidth53 = 1280;

constexpr uint8_t lowByte(int32_t value) { return static_cast<uint8_t>(value & 0xFF); }

bool takesSoftwareBinning(CameraTypeCode code) {
    return isLegacyCcd(code) || code == type::balor || code == type::arden1 || code == type::arden6;
}

// Speed byte of request 0xC8 for codes 52 and 53: fast 8-bit 2, fast 16-bit 1, normal 8-bit 1,
// normal 16-bit 0. Any depth but 16 transfers 8 bits.
uint8_t lumoSpeedCode(bool fast, int32_t bitDepth) {
    const bool sixteenBit = bitDepth == 16;
    if (fast) return sixteenBit ? 1 : 2;
    return sixteenBit ? 0 : 1;
}

int32_t sendLumoByte(int32_t request, uint8_t byte) {
    const CameraState& state = cameraState();
    return callIfBound(state.lumo.LumoDbgVendorReqWrite, state.lumoHandle, request, 0, 0, &byte, 1);
}

}  // namespace

int32_t setBin(int32_t horizontal, int32_t vertical) {
    CameraState& state = cameraState();
    if (!takesSoftwareBinning(state.typeCode)) return 0;
    if (horizontal == 1 && vertical == 1) state.binMode = noSoftwareBinning;
    if (horizontal == 2 && vertical == 2) state.binMode = softwareBinning2x2;
    return 0;
}

int32_t programSpeed(int32_t speed) {
    CameraState& state = cameraState();
    const bool fast = lowByte(speed) != 0;
    state.highSpeed = fast ? 1 : 0;
    if (const std::optional<LegacyModelGroup> group = legacyModelGroup(state.typeCode)) {
        // Rewrites speedCode and resends the parameters; FENRO has its one 640 mode.
        return setLegacyMode(*group, *group == LegacyModelGroup::fenro ? 640 : state.width);
    }
    if (state.typeCode == type::arden1 || state.typeCode == type::arden6)
        return sendLumoByte(speedRequest, lumoSpeedCode(fast, state.bitDepth));
    return 0;
}

int32_t setSpeed(int32_t speed) {
    const int32_t result = programSpeed(speed);
    // Types 52 and 53 count their exposure in pixel clocks: a new clock needs the exposure again.
    const CameraState& state = cameraState();
    if (state.typeCode == type::arden1 || state.typeCode == type::arden6) setExposeTime(state.exposureTime);
    return result;
}

int32_t setTransferBit(int32_t bits) {
    CameraState& state = cameraState();
    const CameraTypeCode code = state.typeCode;
    if (isLegacyCcd(code)) {
        state.bitDepth = bits;  // any value; only 8 and 16 change the transfer fields
        setResolution(state.width, state.height);
        return sendLegacyCcdParams();
    }
    if (code == type::arden6) {
        state.bitDepth = bits;
        sendLumoByte(depthRequest, bits == 16 ? 1 : 0);
        programSpeed(state.highSpeed == 1 ? 1 : 0);  // SetResolution re-applies the exposure
        return setResolution(state.width, state.height);
    }
    state.bitDepth = isRegisterBlockCcd(code) ? 16 : 8;  // these families have one fixed depth
    return 0;
}

int32_t rowNoiseRe(int32_t flag) {
    CameraState& state = cameraState();
    if (state.typeCode != type::arden1) return 0;
    state.rowNoiseRemoval = lowByte(flag);
    return setResolution(state.width, state.height);  // widens or narrows the sensor window
}

int32_t hdrMode(int32_t flag) {
    if (cameraState().typeCode != type::arden6) return 0;
    return lowByte(flag) ? runSensorProgram(hdrOn) : runSensorProgram(hdrOff);
}

int32_t usbTraffic(int32_t traffic) {
    const CameraTypeCode code = cameraState().typeCode;
    if (code == type::arden1 || code == type::arden6) return applyUsbTraffic(lowByte(traffic));
    return code;
}

int32_t applyUsbTraffic(uint8_t traffic) {
    const CameraState& state = cameraState();
    const int32_t padding = traffic * trafficPadding;
    uint16_t reg = 0;
    int32_t base = 0;
    if (state.typeCode == type::arden1) {
        reg = reg52::horizontalBlank;
        base = horizontalBlankBase52;
    } else if (state.typeCode == type::arden6) {
        reg = reg53::lineLength;
        base = state.width == fullWidth53 ? lineLengthBase53FullWidth : lineLengthBase53;
    } else {
        return 0;
    }
    // Not stored: a code-53 window program writes the base line length back.
    return writeLumoRegister(reg, static_cast<uint16_t>(base + padding));
}

}  // namespace kelvarin
