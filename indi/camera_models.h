// What the driver knows of each model beyond the library's answers: name, pixel size, sample
// depth and the accessories INDI exposes.
#pragma once

#include <cstdint>

namespace kelvarin_indi {

struct CameraModel {
    int32_t typeCode;
    const char* name;
    double pixelMicrons;       // square pixels
    int startBits;             // depth after opening
    bool switchesTo16Bits;     // SetTransferBit(16) is honoured
    bool softwareBinning;      // SetBin(2, 2) acts
    bool cooler;               // CB118 cooler and temperature
    bool guidePort;            // GuideControl acts
    bool streams;              // CMOS camera: video streaming
    bool settingsNextFrame;    // exposure and gain apply from the frame after the one running
    const char* bayerPattern;  // mosaic of the colour variant, nullptr when mono
    int32_t fallbackWidth;     // size for the models GetImageFormat does not answer
    int32_t fallbackHeight;
};

// The model of a type code, nullptr for codes outside the catalogue.
const CameraModel* findCameraModel(int32_t typeCode);

}  // namespace kelvarin_indi
