// Frame geometry, binning, readout speed, bit depth and the code-52/53 line controls.
#pragma once

#include <cstdint>

namespace kelvarin {

int32_t setResolution(int32_t width, int32_t height);
int32_t setBin(int32_t horizontal, int32_t vertical);
int32_t setSpeed(int32_t speed);
int32_t setTransferBit(int32_t bits);
int32_t rowNoiseRe(int32_t flag);
int32_t hdrMode(int32_t flag);
int32_t usbTraffic(int32_t traffic);
int32_t applyUsbTraffic(uint8_t traffic);

// Legacy CCD model groups of the mode table.
enum class LegacyModelGroup { cirmaDelvo, fenro, eskar, galdiIrvel };
// Writes the mode row of the group with this mode width (if any) and sends the legacy parameters.
int32_t setLegacyMode(LegacyModelGroup group, int32_t modeWidth);

}  // namespace kelvarin
