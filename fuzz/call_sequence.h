// The API sequence decoder shared by the libFuzzer target and the seeded random driver: the input
// bytes become a sequence of export calls with their arguments, interleaved with changes of the
// connected cameras, device faults and missing library pieces. Every call is checked against its
// documented results, its time bound and, for frame calls, the bytes it may write.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kelvarin::fuzz {

struct CampaignLimits {
    // Frame calls are made only while no exposure longer than this was set in the input: a longer
    // one is a documented wait of its own length, which a campaign cannot afford. Opening again
    // does not end it: HALVIX keeps its exposure registers, BALOR the exposure programmed last.
    double longestFrameExposureMs = 2000;
    // Results larger than this are requested with a null buffer (refused by contract) instead.
    size_t largestResultBytes = size_t{8} << 20;
};

struct CampaignCounts {
    uint64_t calls = 0;
    uint64_t frameCalls = 0;
    uint64_t framesDelivered = 0;
    uint64_t skippedFrameCalls = 0;
};

// Once per process: the virtual clock, no display, no journal file.
void prepareCampaign();
// Runs one input from a fresh state (nothing open, default cameras, no fault); adds to counts.
void runCallSequence(const uint8_t* data, size_t size, const CampaignLimits& limits, CampaignCounts& counts);
// Called before the process ends on a failed check, so that a driver can keep the input.
using FailureHook = void (*)();
void setFailureHook(FailureHook hook);

}  // namespace kelvarin::fuzz
