// libFuzzer target: each input is one API call sequence (call_sequence.h).
#include <dlfcn.h>

#include <cstddef>
#include <cstdint>

#include "call_bound.h"
#include "call_sequence.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // libFuzzer keeps reading the coverage counters of every instrumented module: the maker's
    // libraries stay mapped when Kelvarin (or the per-input reset) unloads them.
    dlopen("libVORNCAM.so", RTLD_NOW | RTLD_NODELETE);
    dlopen("libLumo.so", RTLD_NOW | RTLD_NODELETE);
    kelvarin::fuzz::prepareCampaign();
    kelvarin::fuzz::setRealTimeBound(20000);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kelvarin::fuzz::CampaignCounts counts;
    kelvarin::fuzz::runCallSequence(data, size, {}, counts);
    return 0;
}
