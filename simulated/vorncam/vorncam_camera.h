// One simulated camera behind the VORNCAM bridge and the frames it transfers.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "cooler.h"
#include "guiding.h"
#include "sky.h"
#include "vorncam.h"

namespace simvorncam {

// What request 0xB5 sets on a legacy camera.
struct LegacyParameters {
    uint8_t speedCode = 0;
    uint8_t eightBit = 0;
    uint8_t readoutMode = 0;
};

struct VorncamCamera {
    std::string model;  // "KELMO", "HALVIX", ...
    std::string name;   // probe string: "KELMO-0", "HALVI-0", ...
    LegacyParameters legacy;
    uint32_t longExposureCount = 0;
    uint16_t shutterLines = 0;
    uint8_t gainRange = 0;
    uint16_t gainValue = 0;
    std::array<uint8_t, 4> balance{};
    std::array<uint8_t, 256> halvixRegisters{};
    CcdRegisterBlock block{};
    bool blockSent = false;
    uint32_t chunkSize = 0;
    bool video = false;
    bool exposing = false;        // an exposure runs since exposureStart
    double exposureStart = 0;     // device time
    uint32_t exposureNumber = 0;  // counts the exposures stopped, so that a waiting read sees it
    int32_t triggerStatus = 0;
    Cooler cooler;
    simsky::GuidedMount mount;
    simsky::Sky sky;
    std::vector<uint16_t> line;

    bool isHalvix() const { return model == "HALVIX"; }
    bool hasRegisterBlock() const {
        return model == "JOSKA" || model == "KELMO" || model == "LORVA" || model == "MIRVA" || model == "NESTO";
    }
    // Starts the next exposure now, unless one runs already.
    void startExposure(double now) {
        if (exposing) return;
        exposing = true;
        exposureStart = now;
    }
    void stopExposure() {
        exposing = false;
        ++exposureNumber;
    }
};

// Exposure the camera was programmed with, ms.
double legacyExposureMs(const VorncamCamera& camera);
double halvixExposureMs(const VorncamCamera& camera);
inline double registerBlockExposureMs(const VorncamCamera& camera) {
    return camera.block.exposure > 0 ? camera.block.exposure : 0;
}

// Fill bytes of buffer with one transfer of the camera's family.
void renderLegacyTransfer(VorncamCamera& camera, uint8_t* buffer, size_t bytes);
void renderHalvixTransfer(VorncamCamera& camera, uint8_t* buffer, size_t bytes, double now);
void renderRegisterBlockTransfer(VorncamCamera& camera, uint8_t* buffer, size_t bytes, double now);

}  // namespace simvorncam
