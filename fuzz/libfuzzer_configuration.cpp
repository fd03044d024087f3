// libFuzzer target: each input is a KELVARIN_SIM_CONFIG file (configuration_input.h).
#include <dlfcn.h>

#include <cstddef>
#include <cstdint>

#include "call_sequence.h"
#include "configuration_input.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Listing the cameras loads and unloads VORNCAM; libFuzzer keeps reading its coverage counters.
    dlopen("libVORNCAM.so", RTLD_NOW | RTLD_NODELETE);
    dlopen("libLumo.so", RTLD_NOW | RTLD_NODELETE);
    kelvarin::fuzz::prepareCampaign();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kelvarin::fuzz::readConfiguration(data, size);
    return 0;
}
