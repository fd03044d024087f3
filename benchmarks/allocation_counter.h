// Counts heap allocations of the whole process: operator new, and the C allocator that OpenCV's
// own buffers come from.
#pragma once

#include <cstdint>

namespace kelvarin::bench {

struct AllocationCounts {
    uint64_t news;     // operator new
    uint64_t mallocs;  // malloc, calloc, realloc and the aligned forms (operator new's included)
};

AllocationCounts allocationCounts();

}  // namespace kelvarin::bench
