// The numbered controls the driver shows as one number property, CCD_CONTROLS.
#pragma once

#include <cstdint>

namespace kelvarin_indi {

struct ControlKind {
    int32_t id;  // Kelvarin's control number
    const char* element;
    const char* label;
    const char* format;
    double step;
};

// The controls in the order shown; exposure, temperature and cooler have properties of their own.
// clang-format off
constexpr ControlKind controlKinds[] = {
    {6,  "GAIN",        "Gain",              "%.0f", 1},
    {7,  "OFFSET",      "Offset",            "%.0f", 1},
    {10, "BIT_DEPTH",   "Bits per sample",   "%.0f", 8},
    {9,  "HIGH_SPEED",  "Fast readout",      "%.0f", 1},
    {11, "USB_TRAFFIC", "USB traffic",       "%.0f", 1},
    {12, "ROW_NOISE",   "Row-noise removal", "%.0f", 1},
    {13, "HDR",         "High dynamic range","%.0f", 1},
    {0,  "BRIGHTNESS",  "Brightness",        "%.0f", 1},
    {1,  "CONTRAST",    "Contrast",          "%.2f", 0.01},
    {5,  "GAMMA",       "Gamma",             "%.2f", 0.01},
    {2,  "WB_R",        "Red balance",       "%.0f", 1},
    {3,  "WB_B",        "Blue balance",      "%.0f", 1},
    {4,  "WB_G",        "Green balance",     "%.0f", 1},
};
// clang-format on

constexpr int32_t gainControl = 6, offsetControl = 7, bitDepthControl = 10;

// A control the open camera has, with its range.
struct ControlElement {
    const ControlKind* kind;
    double minimum, maximum, value;
};

}  // namespace kelvarin_indi
