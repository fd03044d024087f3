// Placeholder until live capture lands.
#include "live_capture.h"

namespace kelvarin {

void beginLive() {}
void stopLive() {}
uintptr_t sampleFunc() { return 0; }

}  // namespace kelvarin
