/*
 * Runs a stage, a memcpy of the same number of bytes and any reference implementations in turn
 * within each iteration, and sums their times separately. Inputs are restored outside the timed
 * spans, and the stage's time alone goes to the benchmark as manual time. The sums become ratios
 * and per-run microseconds once the loop ends. The page-aligned buffers and the noise generator
 * supply the memory for the copy.
 */
#include "beside_memcpy.h"

#include <chrono>
#include <cstdlib>
#include <cstring>

namespace kelvarin::bench {
namespace {

using Clock = std::chrono::steady_clock;

double secondsOf(const Step& step) {
    const Clock::time_point start = Clock::now();
    step();
    // Makes the compiler treat the step's writes as observed, so they are not dropped or moved
    // past the second clock reading.
    benchmark::ClobberMemory();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void restoreInput(const Restore& restore) {
    if (restore.target) std::memcpy(restore.target, restore.pristine, restore.bytes);
}

}  // namespace

void runBesideMemcpy(benchmark::State& state, size_t bytes, const Step& stage, Restore restore,
                     const std::vector<Reference>& references) {
    // The memcpy's source goes through the same untimed restore as the stage's input.
    const std::vector<uint8_t> pristine = noiseBytes(bytes, 7);
    PageAlignedBytes source(bytes), target(bytes);
    // A stage without a restore gives 0 bytes here, so neither side has its input freshly written
    // before its run.
    const Restore copyRestore{source.data(), pristine.data(), restore.target ? bytes : 0};
    std::memcpy(source.data(), pristine.data(), bytes);
    std::memset(target.data(), 0, bytes);

    double stageSeconds = 0, copySeconds = 0;
    std::vector<double> referenceSeconds(references.size(), 0);
    for (auto _ : state) {
        restoreInput(restore);
        const double seconds = secondsOf(stage);
        restoreInput(copyRestore);
        copySeconds += secondsOf([&] { std::memcpy(target.data(), source.data(), bytes); });
        for (size_t i = 0; i < references.size(); ++i) {
            restoreInput(restore);
            referenceSeconds[i] += secondsOf(references[i].run);
        }
        stageSeconds += seconds;
        state.SetIterationTime(seconds);
    }
    // With no iterations the averages below would divide by zero.
    if (state.iterations() == 0) return;
    const double runs = static_cast<double>(state.iterations());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
    state.counters["x_memcpy"] = stageSeconds / copySeconds;
    state.counters["memcpy_us"] = copySeconds / runs * 1e6;
    state.counters["bytes"] = static_cast<double>(bytes);
    for (size_t i = 0; i < references.size(); ++i) {
        // Above 1 the stage is slower than the reference: 3 ms against 2 ms gives 1.5.
        state.counters["x_" + references[i].name] = stageSeconds / referenceSeconds[i];
        state.counters[references[i].name + "_us"] = referenceSeconds[i] / runs * 1e6;
    }
}

// Rounds up to whole pages, as aligned_alloc wants a multiple of the alignment, and adds one more,
// so count 0 still gets a page. For 5000 bytes that is 8192 + 4096 = 12288.
PageAlignedBytes::PageAlignedBytes(size_t count)
    : storage(static_cast<uint8_t*>(std::aligned_alloc(4096, (count + 4095) / 4096 * 4096 + 4096))) {
    std::memset(storage.get(), 0, count);
}

void PageAlignedBytes::Free::operator()(uint8_t* bytes) const { std::free(bytes); }

std::vector<uint8_t> noiseBytes(size_t count, uint32_t seed) {
    std::vector<uint8_t> bytes(count);
    // The added 1 gives seed 0 the state 1; xorshift never leaves a state of zero.
    uint32_t x = seed * 2654435761u + 1;
    for (uint8_t& b : bytes) {
        x ^= x << 13, x ^= x >> 17, x ^= x << 5;  // xorshift32
        b = static_cast<uint8_t>(x >> 24);
    }
    return bytes;
}

}  // namespace kelvarin::bench
