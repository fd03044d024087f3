// The 8-bit tone curve: gamma first, then brightness added, then contrast multiplied.
#include "tone_curve.h"

#include <cmath>
#include <limits>

#include "camera/camera_state.h"

namespace kelvarin {
namespace {

// Single-precision power of step 2. A value beyond the float range becomes infinity (a plain
// conversion would be undefined there); rounding it to the largest float instead would give the
// same entry, 0, in the next step.
float singlePrecisionPower(float x, double gamma) {
    const double power = std::pow(static_cast<double>(x), gamma);
    if (power > std::numeric_limits<float>::max()) return std::numeric_limits<float>::infinity();
    return static_cast<float>(power);
}

// Step 3: the low 8 bits of trunc(p * 256 - 0.5). fmod of the truncated value is exact for every
// finite value, so a huge p (negative gamma) keeps its true low byte without an out-of-range
// integer conversion; NaN and infinity give 0.
int lowByteOfScaledPower(float p) {
    const double k = std::trunc(static_cast<double>(p) * 256.0 - 0.5);
    if (!std::isfinite(k)) return 0;
    double lowByte = std::fmod(k, 256.0);  // in (-256, 256), as exact as k
    if (lowByte < 0.0) lowByte += 256.0;   // two's-complement low byte of a negative k
    return static_cast<int>(lowByte);
}

// Step 5: limited to 0..255 before the conversion; NaN (such as 0 times an infinite contrast) gives 0.
uint8_t clampToByte(double c) {
    if (c >= 255.0) return 255;
    if (c > 0.0) return static_cast<uint8_t>(c);
    return 0;
}

}  // namespace

void rebuildToneLut() {
    CameraState& state = cameraState();
    for (int i = 0; i < 256; ++i) {
        const float x = static_cast<float>((i + 0.5) / 256.0);
        const int k = lowByteOfScaledPower(singlePrecisionPower(x, state.gamma));
        // Brightness is added in double, so no 32-bit sum can wrap.
        const double c = (static_cast<double>(k) + state.brightness) * state.contrast;
        state.toneLut[i] = clampToByte(c);
    }
}

void setGamma(double gamma) {
    cameraState().gamma = gamma;
    rebuildToneLut();
}

void setBrightness(int32_t brightness) {
    cameraState().brightness = brightness;
    rebuildToneLut();
}

void setContrast(double contrast) {
    cameraState().contrast = contrast;
    rebuildToneLut();
}

}  // namespace kelvarin
