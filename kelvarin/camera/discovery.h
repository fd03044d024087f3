// Discovery and opening: probing the models in catalogue order and the open initialisation.
#pragma once

#include <cstdint>

#include "type_codes.h"

namespace kelvarin {

// Opens the first camera that answers in probe order; its type code, or -1.
CameraTypeCode openCamera();
// Opens a camera of this type code; the code, or -1 when none answered.
CameraTypeCode openCameraById(CameraTypeCode code);
// Opens the camera at this position of the last discovery list; -1 for an index outside 0..15.
CameraTypeCode openCameraAtIndex(int32_t index);
// Probes every model and records the answers in detectedTypes; the number found.
int32_t countCameras();

// Resets the settings and brings the camera of typeCode to its start-up configuration.
void initialiseOpenedCamera();
// Writes the legacy defaults of typeCode, sends them and the start command 0xFD.
void openLegacyCcd();

}  // namespace kelvarin
