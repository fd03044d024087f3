// Placeholder until the tone curve lands.
#include "tone_curve.h"
namespace kelvarin {
void rebuildToneLut() {}
void setGamma(double) {}
void setBrightness(int32_t) {}
void setContrast(double) {}
}  // namespace kelvarin
