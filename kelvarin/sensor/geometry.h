// Frame geometry, binning, readout speed, bit depth and the code-52/53 line controls.
#pragma once

#include <cstdint>
#include <optional>

#include "camera/type_codes.h"

namespace kelvarin {

// Picks the family's mode for the request, programs it, stores the size in width and height and
// re-applies exposure, gain and (colour cameras) colour balance; the result of the last call.
int32_t setResolution(int32_t width, int32_t height);
int32_t setBin(int32_t horizontal, int32_t vertical);
int32_t setSpeed(int32_t speed);
// The speed setting alone, without re-applying the exposure (the open's own sequence).
int32_t programSpeed(int32_t speed);
int32_t setTransferBit(int32_t bits);
int32_t rowNoiseRe(int32_t flag);
int32_t hdrMode(int32_t flag);
int32_t usbTraffic(int32_t traffic);
// Writes the line padding of codes 52 and 53 for a traffic value; other codes: nothing, 0.
int32_t applyUsbTraffic(uint8_t traffic);

// Legacy CCD model groups of the mode table.
enum class LegacyModelGroup { cirmaDelvo, fenro, eskar, galdiIrvel };
// Writes the mode row of the group with this mode width (if any) and sends the legacy parameters.
int32_t setLegacyMode(LegacyModelGroup group, int32_t modeWidth);
// The group of a legacy CCD code; empty for any other code.
std::optional<LegacyModelGroup> legacyModelGroup(CameraTypeCode code);

}  // namespace kelvarin
