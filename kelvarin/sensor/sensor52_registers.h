// Code-52 (ARDEN sub-type 1) sensor registers that Kelvarin writes for the frame window and row time.
#pragma once

#include <cstdint>

namespace kelvarin::reg52 {

constexpr uint16_t firstRow = 0x01;
constexpr uint16_t firstColumn = 0x02;
constexpr uint16_t rowsMinusOne = 0x03;
constexpr uint16_t columnsMinusOne = 0x04;
constexpr uint16_t horizontalBlank = 0x05;  // USB traffic padding; enters the row time
constexpr uint16_t shutterWidth = 0x09;     // exposure in rows
constexpr uint16_t shutterDelay = 0x0C;     // enters the shortest and longest shutter times
constexpr uint16_t rowMode = 0x22;
constexpr uint16_t columnMode = 0x23;

}  // namespace kelvarin::reg52
