// The numbered controls the driver shows as number properties: gain and offset where capture
// suites and guiders look for them (CCD_GAIN, CCD_OFFSET), the others as CCD_CONTROLS.
#pragma once

#include <cstdint>

namespace kelvarin_indi {

struct ControlKind {
    int32_t id;  // Kelvarin's control number
    const char* property;
    const char* element;
    const char* label;
    const char* format;
    double step;
};

constexpr const char* gainProperty = "CCD_GAIN";
constexpr const char* offsetProperty = "CCD_OFFSET";
constexpr const char* controlsProperty = "CCD_CONTROLS";
constexpr const char* controlProperties[] = {gainProperty, offsetProperty, controlsProperty};

// The controls in the order shown; exposure, bit depth (CCD_CAPTURE_FORMAT), temperature and cooler
// have properties of their own.
// clang-format off
constexpr ControlKind controlKinds[] = {
    {6,  gainProperty,     "GAIN",        "Gain",              "%.0f", 1},
    {7,  offsetProperty,   "OFFSET",      "Offset",            "%.0f", 1},
    {9,  controlsProperty, "HIGH_SPEED",  "Fast readout",      "%.0f", 1},
    {11, controlsProperty, "USB_TRAFFIC", "USB traffic",       "%.0f", 1},
    {12, controlsProperty, "ROW_NOISE",   "Row-noise removal", "%.0f", 1},
    {13, controlsProperty, "HDR",         "High dynamic range","%.0f", 1},
    {0,  controlsProperty, "BRIGHTNESS",  "Brightness",        "%.0f", 1},
    {1,  controlsProperty, "CONTRAST",    "Contrast",          "%.2f", 0.01},
    {5,  controlsProperty, "GAMMA",       "Gamma",             "%.2f", 0.01},
    {2,  controlsProperty, "WB_R",        "Red balance",       "%.0f", 1},
    {3,  controlsProperty, "WB_B",        "Blue balance",      "%.0f", 1},
    {4,  controlsProperty, "WB_G",        "Green balance",     "%.0f", 1},
};
// clang-format on

constexpr int32_t redBalanceControl = 2, blueBalanceControl = 3, greenBalanceControl = 4;
constexpr int32_t gainControl = 6, offsetControl = 7, highSpeedControl = 9, bitDepthControl = 10;

// A control the open camera has, with its range.
struct ControlElement {
    const ControlKind* kind;
    double minimum, maximum, value;
};

}  // namespace kelvarin_indi
