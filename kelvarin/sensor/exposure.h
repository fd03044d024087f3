// Exposure control: milliseconds into each family's commands and registers.
#pragma once

#include <cstdint>

namespace kelvarin {

// Stores ms in exposureTime and programs the open camera; the result of its last library call.
int32_t setExposeTime(double ms);

// Long-exposure count and shutter lines of a legacy CCD exposure of x ms.
struct LegacyExposureSplit {
    uint32_t longCount;    // q
    int32_t shutterLines;  // p
};
// d rows, e ms per line, b and c the short and long overheads (ms).
LegacyExposureSplit splitLegacyExposure(double x, double d, double e, double b, double c);

int32_t setLegacyExposure(uint32_t microseconds);
int32_t setExposure52(uint32_t microseconds);
int32_t setExposure53(uint32_t microseconds);
int32_t setExposure54(uint32_t microseconds);
int32_t setExposure55(int32_t microseconds);
// Programs HALVIX for ms; the result of the last vendTXD. programmedMs (if given) receives the
// exposure actually programmed.
int32_t setHalvixExposure(double ms, double* programmedMs = nullptr);
// The device name of every HALVIX command.
inline constexpr const char* halvixDeviceName = "HALVI-0";
// vendTXD("HALVI-0", 0xB8, 19, {0, reg, value, 0...}).
int32_t writeHalvixRegister(uint8_t reg, uint8_t value);

}  // namespace kelvarin
