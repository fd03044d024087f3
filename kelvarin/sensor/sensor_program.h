// A sensor register program: an ordered list of register writes and fixed waits, walked in order.
#pragma once

#include <cstdint>
#include <span>

namespace kelvarin {

struct SensorStep {
    enum class Kind : uint8_t { write, wait };
    Kind kind;
    uint16_t reg;    // write: the 16-bit register address
    uint16_t value;  // write: the value; wait: milliseconds
};

constexpr SensorStep writeStep(uint16_t reg, uint16_t value) { return {SensorStep::Kind::write, reg, value}; }
constexpr SensorStep waitStep(uint16_t ms) { return {SensorStep::Kind::wait, 0, ms}; }

// Issues every step in order: writes with LumoDbgI2CWrite on lumoHandle, waits through the platform
// clock. The result is that of the last write (0 when there is none); a failing write does not stop it.
int32_t runSensorProgram(std::span<const SensorStep> steps);

}  // namespace kelvarin
