// libFuzzer target: each input is one API call sequence (call_sequence.h).
#include <cstddef>
#include <cstdint>

#include "call_bound.h"
#include "call_sequence.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    kelvarin::fuzz::prepareCampaign();
    kelvarin::fuzz::setRealTimeBound(20000);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kelvarin::fuzz::CampaignCounts counts;
    kelvarin::fuzz::runCallSequence(data, size, {}, counts);
    return 0;
}
