// libFuzzer target: each input is a KELVARIN_SIM_CONFIG file (configuration_input.h).
#include <cstddef>
#include <cstdint>

#include "call_sequence.h"
#include "configuration_input.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    kelvarin::fuzz::prepareCampaign();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kelvarin::fuzz::readConfiguration(data, size);
    return 0;
}
