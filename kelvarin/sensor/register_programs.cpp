// Walks the code-53 and code-55 register programs, one library call per step.
#include "register_programs.h"

#include "lumo_access.h"

#include "camera/camera_state.h"
#include "platform.h"
#include "sensor53_program.h"
#include "sensor55_image.h"
#include "sensor_program.h"

namespace kelvarin {

namespace {

constexpr uint16_t gainModeNormal = 0x1330;
constexpr uint16_t gainModeLongExposure = 0x5330;
constexpr uint16_t streamStart = 0x10DC;
// An unknown clock variant writes nothing and reports the factor of every known one, so that the
// exposure arithmetic never divides by zero.
constexpr int32_t defaultClockFactor = 1;

}  // namespace

int32_t runSensorProgram(std::span<const SensorStep> steps) {
    int32_t result = 0;
    for (const SensorStep& step : steps) {
        if (step.kind == SensorStep::Kind::wait)
            platform::waitMilliseconds(step.value);
        else
            result = writeLumoRegister(step.reg, step.value);
    }
    return result;
}

void programSensor53Base() { runSensorProgram(sensor53BaseProgram); }

int32_t programClock53(int variant) {
    if (variant < 0 || variant >= static_cast<int>(clock53Variants.size())) return defaultClockFactor;
    const Clock53Variant& clock = clock53Variants[static_cast<size_t>(variant)];
    const bool longExposure = cameraState().longExposureMode == 1;
    const SensorStep steps[] = {
        writeStep(0x302A, 14),
        writeStep(0x302C, 1),
        writeStep(0x302E, 3),
        writeStep(reg53::clockMultiplier, clock.multiplier),
        writeStep(reg53::operationMode, 0x29),
        writeStep(reg53::columnGain, longExposure ? gainModeLongExposure : gainModeNormal),
        writeStep(reg53::digitalGain, 0xFF),
        writeStep(reg53::integrationRows, 0x20),
        writeStep(0x3064, 0x1802),
    };
    runSensorProgram(steps);
    return clock.clockFactor;
}

void programWindow53(int32_t width, int32_t height) {
    // Only the five sizes of the mode table have a program; any other size changes nothing.
    const Window53Mode* mode = findWindow53Mode(width, height);
    if (!mode) return;
    CameraState& state = cameraState();
    state.rawWidth = state.cropWidth = mode->width;
    state.rawHeight = state.cropHeight = mode->height;
    state.cropLeft = state.cropTop = 0;
    programSensor53Base();
    state.cmosClockFactor = programClock53(mode->clockVariant);
    const SensorStep window[] = {
        writeStep(reg53::firstRow, mode->firstRow),   writeStep(reg53::firstColumn, mode->firstColumn),
        writeStep(reg53::lastRow, mode->lastRow),     writeStep(reg53::lastColumn, mode->lastColumn),
        writeStep(reg53::totalRows, mode->totalRows), writeStep(reg53::lineLength, mode->lineLength),
        writeStep(reg53::resetControl, streamStart),
    };
    runSensorProgram(window);
}

void loadRegisterImage55() {
    for (size_t reg = 0; reg < sensor55RegisterImage.size(); ++reg)
        writeLumoByteRegister(static_cast<uint8_t>(reg), sensor55RegisterImage[reg]);
}

}  // namespace kelvarin
