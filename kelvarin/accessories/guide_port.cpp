// Placeholder until the guide port lands.
#include "guide_port.h"

namespace kelvarin {

void guideControl(int32_t, int32_t) {}

}  // namespace kelvarin
