// ARDEN gains of codes 52, 54 and 55: a table index, a two-stage register pair, a single byte.
#include <algorithm>

#include "gain.h"
#include "lumo_access.h"
#include "truncation.h"

namespace kelvarin {
namespace {

// gain52Table: each index range holds index + offset.
struct Gain52Range {
    int firstIndex;
    int lastIndex;
    uint16_t offset;
};
constexpr Gain52Range gain52Ranges[] = {
    {0, 27, 0x04},    // 0x04 ... 0x1F
    {28, 42, 0x35},   // 0x51 ... 0x5F
    {43, 68, 0x6A3},  // 0x6CE ... 0x6E7
    {69, 72, 0x6B7},  // 0x6FC ... 0x6FF
};

constexpr std::array<uint16_t, 73> buildGain52Table() {
    std::array<uint16_t, 73> table{};
    for (const Gain52Range& range : gain52Ranges)
        for (int index = range.firstIndex; index <= range.lastIndex; ++index)
            table[static_cast<size_t>(index)] = static_cast<uint16_t>(index + range.offset);
    return table;
}

constexpr uint16_t gain52Register = 0x35;

// Code 54: two lower ranges with a linear code, and a high range with a coarse code in the high byte.
struct LinearGain54Range {
    double upperD;       // the range holds d up to and including this
    double stepsPerD;    // h = trunc(d x stepsPerD / 2.25)
    uint16_t greenBase;  // G = h + greenBase
    int redBase;         // R = (h + redBase) modulo 65536
};
constexpr LinearGain54Range linearGain54Ranges[] = {
    {17.71875, 8, 0x0A00, -2048},
    {35.4375, 4, 0x0A40, -1984},
};
constexpr double gain54StepWidth = 2.25;
constexpr uint16_t highGreenLow = 0x5F;  // G = h x 256 + 0x5F in the high range
constexpr uint16_t highRedLow = 0x40;    // R = h x 256 + 0x40
constexpr uint16_t gain54GreenRegisters[] = {0x2B, 0x2E};
constexpr uint16_t gain54RedRegisters[] = {0x2D, 0x2C};

constexpr uint8_t gain55Register = 0x01;

}  // namespace

const std::array<uint16_t, 73> gain52Table = buildGain52Table();

int32_t setGain52(uint16_t gain) {
    // A gain of 1014 or more gives an index past 72: the last entry is the sound value there.
    const size_t index = std::min<size_t>(gain * 72u / 1000u, gain52Table.size() - 1);
    return writeLumoRegister(gain52Register, gain52Table[index]);
}

int32_t setGain54(uint16_t gain) {
    const double d = static_cast<double>(gain) * 1260 / 1000 / 10;
    uint16_t green = 0;
    uint16_t red = 0;
    const LinearGain54Range* linear = nullptr;
    for (const LinearGain54Range& range : linearGain54Ranges)
        if (!linear && d <= range.upperD) linear = &range;
    if (linear) {
        const int h = truncateTowardZero<int32_t>(d * linear->stepsPerD / gain54StepWidth);
        green = static_cast<uint16_t>(h + linear->greenBase);
        red = static_cast<uint16_t>(h + linear->redBase);
    } else {
        const int h = truncateTowardZero<int32_t>((d * 4 / 31 - 1) * 8);
        green = static_cast<uint16_t>(h * 256 + highGreenLow);
        red = static_cast<uint16_t>(h * 256 + highRedLow);
    }
    int32_t result = 0;
    for (uint16_t reg : gain54GreenRegisters) result = writeLumoRegister(reg, green);
    for (uint16_t reg : gain54RedRegisters) result = writeLumoRegister(reg, red);
    return result;
}

int32_t setGain55(uint16_t gain) {
    return writeLumoByteRegister(gain55Register, static_cast<uint8_t>(truncateTowardZero<int32_t>(gain * 0.25) & 0xFF));
}

}  // namespace kelvarin
