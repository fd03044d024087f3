// Model catalogue: the probe order and the per-model defaults that opening writes.
#pragma once

#include <cstdint>

#include "type_codes.h"

namespace kelvarin {

// Model identifiers in probe order, terminated by "END".
extern const char* const modelProbeTable[14];

// Open defaults of a legacy CCD model (raw frame, crop rectangle and legacy parameters).
struct LegacyModelDefaults {
    CameraTypeCode code;
    const char* deviceName;
    uint16_t lineLength;
    uint16_t padWords;
    int32_t rawWidth, rawHeight;
    int32_t cropWidth, cropHeight, cropLeft, cropTop;
    uint8_t readoutMode;
};
// The row of a legacy CCD code, or nullptr for any other code.
const LegacyModelDefaults* findLegacyModelDefaults(CameraTypeCode code);

// Writes the CcdRegisterBlock default row of a register-block model; other codes change nothing.
void applyRegisterBlockDefaults(CameraTypeCode code);

// Packs CameraState::legacy into the 64-byte request 0xB5 and sends it with vendTXD.
int sendLegacyCcdParams();

}  // namespace kelvarin
