// Code-55 (ARDEN sub-type 9) sensor: the register image sent once at open.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace kelvarin {

// Values of the 8-bit registers 0x00..0xAC, indexed by register.
constexpr std::size_t sensor55ImageSize = 0xAD;
extern const std::array<uint8_t, sensor55ImageSize> sensor55RegisterImage;

}  // namespace kelvarin
