// The 8-bit tone curve from brightness, contrast and gamma, applied to every 8-bit frame.
#pragma once

#include <cstdint>

namespace kelvarin {

// Rebuilds toneLut from the brightness, contrast and gamma in CameraState.
void rebuildToneLut();
void setGamma(double gamma);
void setBrightness(int32_t brightness);
void setContrast(double contrast);

}  // namespace kelvarin
