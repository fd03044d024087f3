// Guide pulses through the guide port of ARDEN types 52 and 53 and of HALVIX.
#pragma once

#include <cstdint>

namespace kelvarin {

void guideControl(int32_t direction, int32_t duration);

}  // namespace kelvarin
