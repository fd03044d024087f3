// Code-53 (ARDEN sub-type 6) sensor: register names, the base program, the clock variants and the
// window modes, as data.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "sensor_program.h"

namespace kelvarin {

namespace reg53 {
constexpr uint16_t firstRow = 0x3002;
constexpr uint16_t firstColumn = 0x3004;
constexpr uint16_t lastRow = 0x3006;
constexpr uint16_t lastColumn = 0x3008;
constexpr uint16_t totalRows = 0x300A;
constexpr uint16_t lineLength = 0x300C;       // pixel clocks per row; enters the row time
constexpr uint16_t integrationRows = 0x3012;  // exposure in rows
constexpr uint16_t resetControl = 0x301A;     // reset, stream stop (0x10D8) and start (0x10DC)
constexpr uint16_t clockMultiplier = 0x3030;  // the one value in which the clock variants differ
constexpr uint16_t digitalGain = 0x305E;  // mono; colour cameras use the four below
constexpr uint16_t blueGain = 0x3058;
constexpr uint16_t redGain = 0x305A;
constexpr uint16_t greenGain1 = 0x305C;
constexpr uint16_t greenGain2 = 0x3056;
constexpr uint16_t highGain = 0x3100;  // 4 at gain 1000, else 0
constexpr uint16_t operationMode = 0x3082;  // linear / high-dynamic-range operation
constexpr uint16_t sequencerData = 0x3086;  // one sequencer word per write
constexpr uint16_t sequencerAddress = 0x3088;
constexpr uint16_t columnGain = 0x30B0;  // column gain in bits 4-5; bit 14 set in long-exposure mode
constexpr uint16_t analogSetting = 0x3EE4;
}  // namespace reg53

// Reset, sequencer load, analog settings, clock and full-size window, with 300 ms of waits.
constexpr std::size_t sensor53BaseStepCount = 317;
constexpr std::size_t sensor53SequencerWordCount = 276;
extern const std::array<SensorStep, sensor53BaseStepCount> sensor53BaseProgram;

// A clock variant: the 0x3030 value and the pixel-clock factor the exposure arithmetic uses.
struct Clock53Variant {
    uint16_t multiplier;
    int32_t clockFactor;
};
extern const std::array<Clock53Variant, 3> clock53Variants;

// One code-53 size: its clock variant and window registers.
struct Window53Mode {
    int32_t width, height;
    int clockVariant;
    uint16_t firstRow, firstColumn, lastRow, lastColumn, totalRows, lineLength;
};
extern const std::array<Window53Mode, 5> window53Modes;
// The mode of exactly this size, or nullptr.
const Window53Mode* findWindow53Mode(int32_t width, int32_t height);

}  // namespace kelvarin
