// The register programs Kelvarin sends to the code-53 and code-55 sensors, kept as data tables.
#pragma once

#include <cstdint>

namespace kelvarin {

// Sets the raw and crop geometry, runs the base, clock and window programs for one of the five
// code-53 sizes (1280x960, 1024x768, 800x600, 640x480, 320x240) and sets cmosClockFactor.
// Any other size changes nothing.
void programWindow53(int32_t width, int32_t height);
// The 317-step reset, sequencer, analog, clock and full-window program.
void programSensor53Base();
// The nine clock writes of a variant (0, 1, 2); returns the clock factor. Another variant writes
// nothing and returns 1.
int32_t programClock53(int variant);
// The 173-register image of code 55, registers 0x00..0xAC ascending.
void loadRegisterImage55();

}  // namespace kelvarin
