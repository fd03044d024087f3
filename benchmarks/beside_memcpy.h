// Every stage is timed beside memcpy of as many bytes as it moves, in the same run and under the
// same cache conditions, so that its cost reads as a multiple of the memory traffic it cannot avoid.
#pragma once

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kelvarin::bench {

using Step = std::function<void()>;

// A stage's input restored before every run (untimed), for stages that change their input.
struct Restore {
    uint8_t* target = nullptr;
    const uint8_t* pristine = nullptr;
    size_t bytes = 0;
};

// Another implementation of the same work; its ratio is reported as counter "x_<name>".
struct Reference {
    std::string name;
    Step run;
};

// Times stage once per iteration (the benchmark's manual time), each followed by a memcpy of
// bytes and by every reference; reports "x_memcpy", "x_<reference>", "memcpy_us" and "bytes".
void runBesideMemcpy(benchmark::State& state, size_t bytes, const Step& stage, Restore restore = {},
                     const std::vector<Reference>& references = {});

// Page-aligned bytes for the memcpy reference: glibc's copy slows down many times over when the
// target starts a few bytes after the source modulo 4 KiB, as adjacent heap blocks often do.
class PageAlignedBytes {
public:
    explicit PageAlignedBytes(size_t count);
    uint8_t* data() { return storage.get(); }

private:
    struct Free {
        void operator()(uint8_t* bytes) const;
    };
    std::unique_ptr<uint8_t, Free> storage;
};

// Deterministic, incompressible test data.
std::vector<uint8_t> noiseBytes(size_t count, uint32_t seed = 1);

}  // namespace kelvarin::bench
