// HALVIX: the sensor reprogrammed for a new size before the first frame after SetResolution.
#pragma once

#include <cstdint>

namespace kelvarin {

constexpr uint32_t halvixPauseMs = 300;

// Sets the 1280 x 1024 raw and crop geometry, resets and reprograms the sensor with a pause after
// each block, starts the video and re-applies exposure, gain and colour balance.
void runHalvixModeSwitch();

}  // namespace kelvarin
