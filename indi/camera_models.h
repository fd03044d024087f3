// What the driver knows of each model beyond the library's answers: sample depth, the frames the
// camera delivers and the accessories INDI exposes. Names and pixel sizes come from the tools' one
// table of models.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace kelvarin_indi {

// A binned mode and the frame the camera delivers in it.
struct BinnedMode {
    int binning;  // 0: no such mode
    int width, height;
};

struct CameraModel {
    int32_t typeCode;
    int startBits;             // depth after opening
    bool switchesTo16Bits;     // SetTransferBit(16) is honoured
    bool softwareBinning;      // SetBin(2, 2) acts
    bool cooler;               // CB118 cooler and temperature
    bool guidePort;            // GuideControl acts
    bool streams;              // CMOS camera: video streaming
    bool settingsNextFrame;    // exposure and gain apply from the next programming (SetResolution)
    bool cancelsExposure;      // StopLive ends a running exposure at once
    bool cutsFrames;           // frames cut from a raw frame: rows padded to 4 bytes
    const char* bayerPattern;  // mosaic of the colour variant, nullptr when mono
    int32_t frameWidth;        // the whole frame the camera delivers
    int32_t frameHeight;
    std::array<BinnedMode, 3> chipModes;  // on-chip binned modes (SetResolution picks them by size)

    const char* name() const;
    double pixelMicrons() const;
    // The mode of a binning factor (1: the whole frame), none when the model has no such mode.
    std::optional<BinnedMode> mode(int binning) const;
};

// The model of a type code, nullptr for codes outside the catalogue.
const CameraModel* findCameraModel(int32_t typeCode);

}  // namespace kelvarin_indi
