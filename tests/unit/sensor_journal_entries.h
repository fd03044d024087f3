// Journal entries the sensor setters make, shared by the exposure and gain tests.
#pragma once

#include <cstdint>
#include <string>

#include "kelvarin_test.h"

namespace kelvarin::test {

// LumoDbgI2CWrite on the first ARDEN camera (handle 1).
inline std::string lumoWrite(uint16_t reg, uint16_t value) { return call("LumoDbgI2CWrite", 1, reg, value); }
// LumoDbgI2CBatchWrite of an 8-bit register on handle 1: the buffer {value, 0}.
inline std::string lumoByteWrite(uint8_t reg, uint8_t value) {
    return call("LumoDbgI2CBatchWrite", 1, reg, Bytes{value, 0});
}

// A HALVIX register write: vendTXD request 0xB8 with 19 bytes, 0x00, register, value, then zeros.
inline std::string halvixWrite(uint8_t reg, uint8_t value) {
    Bytes buffer(19, 0);
    buffer[1] = reg;
    buffer[2] = value;
    return call("vendTXD", "HALVI-0", 0xB8, 19, buffer);
}

}  // namespace kelvarin::test
