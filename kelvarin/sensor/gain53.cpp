// Code 53: the gain is split into one of eight analog settings and a digital gain with 5 fraction
// bits, chosen to come closest to the target factor.
#include <algorithm>
#include <cmath>
#include <iterator>

#include "camera/camera_state.h"
#include "gain.h"
#include "lumo_access.h"
#include "sensor53_program.h"
#include "truncation.h"

namespace kelvarin {
namespace {

struct AnalogGain53 {
    double factor;        // K
    uint16_t columnGain;  // bits 4-5 of 0x30B0
    uint16_t reg3EE4;
};
constexpr AnalogGain53 gain53Candidates[] = {
    {10, 3, 0xD308},  {8, 3, 0xD208}, {5, 2, 0xD308},    {4, 2, 0xD208},
    {2.5, 1, 0xD308}, {2, 1, 0xD208}, {1.25, 0, 0xD308}, {1, 0, 0xD208},
};

constexpr uint16_t gainModeNormal = 0;
constexpr uint16_t gainModeHigh = 4;  // gain 1000
constexpr uint16_t columnGainBase = 0x1300;
constexpr uint16_t columnGainBaseLongExposure = 0x5300;
constexpr uint16_t greenGainRegisters[] = {reg53::greenGain1, reg53::greenGain2};

constexpr int fractionSteps = 32;  // B counts 1/32 of the analog factor
constexpr int monoAnalogLimit = 7;
constexpr int colourAnalogLimit = 3;
constexpr uint16_t colourMinimumGain = 26;

// A candidate's digital gain A + B / 32 for the target, and how far the product lands from it.
struct DigitalSplit {
    int whole;     // A
    int fraction;  // B
    double error;  // E
};

DigitalSplit splitFor(double target, double factor, int whole, int fraction) {
    return {whole, fraction, std::fabs((fraction * 0.03125 + whole) * factor - target)};
}

}  // namespace

// A candidate with A = 0 or A > analogLimit is rejected. When every one is (targets below 1, or
// beyond 10 x (analogLimit + 31/32)), each candidate is clamped into its range instead: A = 1, B = 0
// below, A = analogLimit, B = 31 above. The closest of those is programmed, that is factor 1 with
// Q = 32 for tiny targets and factor 10 with Q = analogLimit x 32 + 31 for large ones, rather than
// a digital gain built from a rejection marker.
Gain53Setting decomposeGain53(double target, int analogLimit) {
    int chosen = -1;
    DigitalSplit best{};
    for (bool clampRejected : {false, true}) {
        for (int i = 0; i < static_cast<int>(std::size(gain53Candidates)); ++i) {
            const double factor = gain53Candidates[i].factor;
            const double ratio = target / factor;
            int whole = truncateTowardZero<int32_t>(ratio);
            int fraction = truncateTowardZero<int32_t>((ratio - whole) * fractionSteps);
            if (whole == 0 || whole > analogLimit) {
                if (!clampRejected) continue;
                const bool below = whole < 1;
                whole = below ? 1 : analogLimit;
                fraction = below ? 0 : fractionSteps - 1;
            }
            const DigitalSplit split = splitFor(target, factor, whole, fraction);
            if (chosen < 0 || split.error < best.error) {  // equal errors keep the lower index
                chosen = i;
                best = split;
            }
        }
        if (chosen >= 0) break;
    }
    const AnalogGain53& candidate = gain53Candidates[chosen];
    const uint16_t base = cameraState().longExposureMode == 1 ? columnGainBaseLongExposure : columnGainBase;
    writeLumoRegister(reg53::columnGain, static_cast<uint16_t>(base | candidate.columnGain << 4));
    writeLumoRegister(reg53::analogSetting, candidate.reg3EE4);
    return {chosen, static_cast<uint16_t>(best.whole * fractionSteps + best.fraction)};
}

int32_t setGain53(uint16_t gain) {
    const CameraState& state = cameraState();
    if (gain == 1000) return writeLumoRegister(reg53::highGain, gainModeHigh);
    writeLumoRegister(reg53::highGain, gainModeNormal);
    if (state.isColor) return setGain53Colour(gain, state.wbRed / 100.0, state.wbBlue / 100.0);
    return setGain53Mono(gain);
}

int32_t setGain53Mono(uint16_t gain) {
    const double target = static_cast<double>(gain) * 796 / 1000 / 10;
    const Gain53Setting setting = decomposeGain53(target, monoAnalogLimit);
    return writeLumoRegister(reg53::digitalGain, setting.digital);
}

int32_t setGain53Colour(uint16_t gain, double redRatio, double blueRatio) {
    const double target = static_cast<double>(std::max(gain, colourMinimumGain)) * 398 / 1000 / 10;
    const uint16_t digital = decomposeGain53(target, colourAnalogLimit).digital;
    // Ratios outside the control range saturate into the 16-bit registers.
    writeLumoRegister(reg53::blueGain, truncateTowardZero<uint16_t>(digital * blueRatio));
    writeLumoRegister(reg53::redGain, truncateTowardZero<uint16_t>(digital * redRatio));
    int32_t result = 0;
    for (uint16_t reg : greenGainRegisters) result = writeLumoRegister(reg, digital);
    return result;
}

}  // namespace kelvarin
