// Sensor registers and firmware requests of the open ARDEN camera, through the Lumo library with
// lumoHandle. An unbound entry point is skipped and yields 0.
#pragma once

#include <cstdint>

namespace kelvarin {

// LumoDbgI2CWrite of a 16-bit sensor register.
int32_t writeLumoRegister(uint16_t reg, uint16_t value);
// LumoDbgI2CCacheRead: the library's copy of the register.
uint16_t readLumoRegisterCached(uint16_t reg);
// LumoDbgI2CRead: the register as the sensor holds it.
uint16_t readLumoRegisterUncached(uint16_t reg);
// LumoDbgI2CBatchWrite of an 8-bit register (code 55): a two-byte buffer {value, 0}.
int32_t writeLumoByteRegister(uint8_t reg, uint8_t value);

// Request 0xC1: data 0x00 and the millisecond count as 24-bit big-endian starts the firmware's
// long-exposure timer; a count of 0 (four zero bytes) cancels a running long exposure.
int32_t sendLongExposureRequest(uint32_t milliseconds);
inline int32_t cancelLongExposure() { return sendLongExposureRequest(0); }

}  // namespace kelvarin
