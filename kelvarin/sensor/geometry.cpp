// SetResolution: each family's mode for a requested size, then exposure, gain and balance again.
#include "geometry.h"

#include "balordll.h"
#include "camera/camera_state.h"
#include "exposure.h"
#include "gain.h"
#include "register_programs.h"
#include "sensor52_registers.h"
#include "sensor_program.h"
#include "size_ladders.h"
#include "truncation.h"

namespace kelvarin {

namespace {

// Code 52: the sensor array, the window's margins inside it and the row-noise window width.
constexpr int32_t sensor52Rows = 1024;
constexpr int32_t sensor52Columns = 1280;
constexpr int32_t sensor52RowMargin = 8;
constexpr int32_t sensor52ColumnMargin = 16;
constexpr int32_t rowNoiseWindowWidth = 1312;
constexpr uint16_t windowShutterWidth52 = 200;

// Header bytes that the Lumo library puts before every raw frame.
constexpr int32_t rawFrameHeaderBytes = 5;

constexpr FrameSize halvixSize{1280, 1024};
constexpr uint32_t halvixChunkSize = 1310720;

// A legacy ladder step: the mode width programmed and the size reported.
struct LegacyStep {
    SizeRule rule;
    int32_t modeWidth;
    FrameSize size;
};
constexpr std::array<LegacyStep, 2> eskarSteps{{{{640, 480, false}, 640, {640, 480}}, {otherwise, 1024, {1024, 768}}}};
constexpr std::array<LegacyStep, 2> cirmaDelvoSteps{
    {{{500, 300, false}, 500, {500, 300}}, {otherwise, 640, {640, 480}}}};
constexpr std::array<LegacyStep, 1> fenroSteps{{{otherwise, 640, {640, 480}}}};
constexpr std::array<LegacyStep, 2> galdiIrvelSteps{
    {{{640, 480, false}, 640, {640, 480}}, {otherwise, 1392, {1392, 1040}}}};

const LegacyStep& pickLegacyStep(LegacyModelGroup group, int32_t w, int32_t h) {
    switch (group) {
        case LegacyModelGroup::eskar:
            return pickRow(eskarSteps, w, h);
        case LegacyModelGroup::cirmaDelvo:
            return pickRow(cirmaDelvoSteps, w, h);
        case LegacyModelGroup::fenro:
            return pickRow(fenroSteps, w, h);
        case LegacyModelGroup::galdiIrvel:
            break;
    }
    return pickRow(galdiIrvelSteps, w, h);
}

FrameSize resolveLegacy(LegacyModelGroup group, int32_t w, int32_t h) {
    const LegacyStep& step = pickLegacyStep(group, w, h);
    setLegacyMode(group, step.modeWidth);
    return step.size;
}

// The standard ladder of BALOR and code 52. A request beyond every step (wider than 1280 or taller
// than 1024) snaps to the last step, 1280 x 1024: frame reading copies width x height bytes, which
// must stay within the BALOR frame buffer and the caller's buffer.
const StandardSize& pickStandardSize(int32_t w, int32_t h) { return pickRow(standardSizeLadder, w, h); }

// Whole milliseconds for ProgramCamera: negative times (and NaN) count as 0, and times beyond the
// int32 range saturate there.
int32_t balorExposureMs(double ms) { return truncateTowardZero<int32_t>(ms > 0 ? ms : 0); }

FrameSize resolveBalor(int32_t w, int32_t h) {
    CameraState& state = cameraState();
    const FrameSize size = pickStandardSize(w, h).size;
    const int32_t gain = state.gain;
    state.balorExposureMs = balorExposureMs(state.exposureTime);
    ProgramCamera(state.balorExposureMs, 0, 0, size.width, size.height, gain, gain, gain, gain);
    return size;
}

// Later Lumo frames: the header and one (8-bit) or two (16-bit) bytes per raw pixel.
void setLumoRawDataLength() {
    const CameraState& state = cameraState();
    const int32_t bytesPerPixel = state.bitDepth == 16 ? 2 : 1;
    callIfBound(state.lumo.LumoDbgSetRawDataLength, state.lumoHandle,
                bytesPerPixel * state.rawWidth * state.rawHeight + rawFrameHeaderBytes);
}

FrameSize resolve52(int32_t w, int32_t h) {
    CameraState& state = cameraState();
    const StandardSize& step = pickStandardSize(w, h);
    state.rawHeight = state.cropHeight = step.size.height;
    state.cropTop = 0;
    state.cropWidth = step.size.width;
    // Row-noise removal reads a wider window whose extra columns serve as the row reference.
    state.rawWidth = state.rowNoiseRemoval ? rowNoiseWindowWidth : step.size.width;
    state.cropLeft = state.rowNoiseRemoval ? step.rowNoiseCropLeft : 0;

    const auto value = [](int32_t v) { return static_cast<uint16_t>(v); };
    const SensorStep window[] = {
        writeStep(reg52::shutterWidth, windowShutterWidth52),
        writeStep(reg52::firstRow, value((sensor52Rows - state.rawHeight) / 2 + sensor52RowMargin)),
        writeStep(reg52::firstColumn, value((sensor52Columns - state.rawWidth) / 2 + sensor52ColumnMargin)),
        writeStep(reg52::rowsMinusOne, value(state.rawHeight - 1)),
        writeStep(reg52::columnsMinusOne, value(state.rawWidth - 1)),
        writeStep(reg52::rowMode, 0),
        writeStep(reg52::columnMode, 0),
    };
    runSensorProgram(window);
    setLumoRawDataLength();
    return step.size;
}

FrameSize resolve53(int32_t w, int32_t h) {
    const FrameSize size = pickRow(size53Ladder, w, h).size;
    programWindow53(size.width, size.height);
    setLumoRawDataLength();
    return size;
}

// HALVIX always reports its full frame; frame reading switches the sensor at the next frame.
FrameSize resolveHalvix() {
    CameraState& state = cameraState();
    state.modeSwitchPending = 1;
    state.transferChunkSize = halvixChunkSize;
    state.transferChunkCount = 1;
    return halvixSize;
}

// The register-block CCDs only update ccd; it reaches the camera at the next live start.
FrameSize resolveRegisterBlock(const RegisterBlockMode& mode) {
    CameraState& state = cameraState();
    CcdRegisterBlock& ccd = state.ccd;
    ccd.hBin = mode.hBin;
    ccd.vBin = mode.vBin;
    ccd.lineSize = mode.lineSize;
    ccd.verticalSize = mode.verticalSize;
    if (mode.lineOffset) ccd.lineOffset = *mode.lineOffset;
    if (mode.byte34) ccd.byte34 = *mode.byte34;
    state.transferChunkSize = mode.transferChunkSize;
    return mode.size;
}

FrameSize resolveSize(int32_t w, int32_t h) {
    const CameraTypeCode code = cameraState().typeCode;
    if (const std::optional<LegacyModelGroup> group = legacyModelGroup(code)) return resolveLegacy(*group, w, h);
    if (const RegisterBlockMode* mode = pickRegisterBlockMode(code, w, h)) return resolveRegisterBlock(*mode);
    switch (code) {
        case type::balor:
            return resolveBalor(w, h);
        case type::arden1:
            return resolve52(w, h);
        case type::arden6:
            return resolve53(w, h);
        case type::halvix:
            return resolveHalvix();
        default:
            return {w, h};  // codes 54, 55 and any other: the request as it is
    }
}

}  // namespace

int32_t setResolution(int32_t width, int32_t height) {
    CameraState& state = cameraState();
    const FrameSize size = resolveSize(width, height);
    state.width = size.width;
    state.height = size.height;
    state.frameSizeSet = 1;
    // Several families derive their exposure and gain registers from the geometry.
    setExposeTime(state.exposureTime);
    int32_t result = setGain(state.gain);
    if (state.isColor) {
        // Once each for red, blue and green; every run re-sends all three stored values.
        for (int channel = 0; channel < 3; ++channel) result = applyColourBalance();
    }
    return result;
}

}  // namespace kelvarin
