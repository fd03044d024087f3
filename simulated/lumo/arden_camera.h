// One simulated ARDEN camera: its sensor register file (uncached reads see the sensor, cached reads
// the library's copy of what was last written or read), its EEPROM with the sub-type and colour
// bytes at 0x10, its firmware state (long-exposure timer, speed, transfer bits, guide port) and the
// live stream.
#pragma once

#include <array>
#include <cstdint>
#include <unordered_map>

#include "guiding.h"
#include "sky.h"

namespace simlumo {

struct ArdenCamera {
    int subtype = 0;
    int colour = 0;
    std::unordered_map<uint16_t, uint16_t> sensor;  // what the sensor holds
    std::unordered_map<uint16_t, uint16_t> cache;   // the library's copy
    std::array<uint8_t, 256> eeprom{};
    bool live = false;
    int32_t rawLength = 0;
    double lastFrame = 0;                                   // device time of live start or of the last frame delivered
    uint32_t longExposureMs = 0;                            // firmware long-exposure timer (request 0xC1)
    uint8_t speedCode = 0;                                  // request 0xC8
    bool transfer16 = false;                                // request 0xCD
    int32_t resolutionWidth = 640, resolutionHeight = 480;  // LumoSetResolution
    simsky::GuidedMount mount;
    simsky::Sky sky;

    void powerOn();
    uint16_t readSensor(uint16_t reg);
    uint16_t readCache(uint16_t reg);
    void write(uint16_t reg, uint16_t value) { sensor[reg] = cache[reg] = value; }
    // What the sensor holds, without touching the library's copy.
    uint16_t value(uint16_t reg) const {
        const auto found = sensor.find(reg);
        return found == sensor.end() ? 0 : found->second;
    }
};

// Time from one frame to the next at the programmed exposure, ms.
double frameTime(const ArdenCamera& camera);
// Fills rawLength bytes of buffer with a frame: five header bytes, then the window the sensor
// registers describe, 8-bit or (when the length holds two bytes per sample) 16-bit.
void renderFrame(ArdenCamera& camera, uint8_t* buffer, double now);

}  // namespace simlumo
