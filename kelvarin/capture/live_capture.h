// Starting and stopping continuous frame production, and the sample worker thread.
#pragma once

#include <cstdint>

namespace kelvarin {

void beginLive();
void stopLive();
// Starts a thread that frees its argument and ends with exit code 0; its handle, owned by the caller.
uintptr_t sampleFunc();

}  // namespace kelvarin
