// The size ladders of SetResolution: ordered rules that map a requested size to a mode.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "camera/type_codes.h"

namespace kelvarin {

struct FrameSize {
    int32_t width, height;
};

// One rule of a ladder: it holds a request w x h when w <= maxWidth (w < maxWidth when strictWidth)
// and h <= maxHeight.
struct SizeRule {
    int32_t maxWidth, maxHeight;
    bool strictWidth;
    constexpr bool holds(int32_t w, int32_t h) const {
        return (strictWidth ? w < maxWidth : w <= maxWidth) && h <= maxHeight;
    }
};

// The rule of a last row that takes every request.
constexpr SizeRule otherwise{INT32_MAX, INT32_MAX, false};

// The first of rows (not empty) whose rule holds the request; the last row when none holds.
template <typename Row, std::size_t count>
const Row& pickRow(const std::array<Row, count>& rows, int32_t w, int32_t h) {
    static_assert(count > 0);
    for (const Row& row : rows)
        if (row.rule.holds(w, h)) return row;
    return rows.back();
}

// BALOR and code 52.
struct StandardSize {
    SizeRule rule;
    FrameSize size;
    int32_t rowNoiseCropLeft;  // code 52: cropLeft inside the 1312-column row-noise window
};
extern const std::array<StandardSize, 9> standardSizeLadder;

// Code 53: the last size takes every larger request.
struct Size53 {
    SizeRule rule;
    FrameSize size;
};
extern const std::array<Size53, 5> size53Ladder;

// A register-block CCD mode: the ccd fields and transfer size it writes. Empty optionals are not written.
struct RegisterBlockMode {
    SizeRule rule;
    FrameSize size;
    uint8_t hBin, vBin;
    uint16_t lineSize, verticalSize;
    std::optional<uint16_t> lineOffset;
    uint32_t transferChunkSize;
    std::optional<uint8_t> byte34;
};
// The mode a register-block model picks for a request; nullptr for any other code.
const RegisterBlockMode* pickRegisterBlockMode(CameraTypeCode code, int32_t w, int32_t h);

}  // namespace kelvarin
