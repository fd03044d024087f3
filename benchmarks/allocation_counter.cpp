// Replaces operator new and interposes glibc's allocator entry points; each one counts, then
// hands the request to glibc's own implementation.
#include "allocation_counter.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <new>

extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* block, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
}

namespace {

std::atomic<uint64_t> newCount{0};
std::atomic<uint64_t> mallocCount{0};

// Counts the attempt even when the block is null, so a failed request still adds one. The
// increment is atomic but relaxed, because it orders no other memory.
void* counted(void* block) {
    mallocCount.fetch_add(1, std::memory_order_relaxed);
    return block;
}

}  // namespace

namespace kelvarin::bench {

AllocationCounts allocationCounts() {
    // The two loads are separate, so an allocation on another thread between them can show in one
    // count and not the other.
    return {newCount.load(std::memory_order_relaxed), mallocCount.load(std::memory_order_relaxed)};
}

}  // namespace kelvarin::bench

// The request goes through the malloc below, so one call here raises both counts. A size of 0 is
// asked for as 1 byte, which leaves null to mean failure alone.
void* operator new(size_t size) {
    newCount.fetch_add(1, std::memory_order_relaxed);
    if (void* block = std::malloc(size ? size : 1)) return block;
    throw std::bad_alloc();
}

extern "C" {
void* malloc(size_t size) noexcept { return counted(__libc_malloc(size)); }
void* calloc(size_t count, size_t size) noexcept { return counted(__libc_calloc(count, size)); }
void* realloc(void* block, size_t size) noexcept { return counted(__libc_realloc(block, size)); }
void* memalign(size_t alignment, size_t size) noexcept { return counted(__libc_memalign(alignment, size)); }
void* aligned_alloc(size_t alignment, size_t size) noexcept { return counted(__libc_memalign(alignment, size)); }
int posix_memalign(void** block, size_t alignment, size_t size) noexcept {
    void* allocated = counted(__libc_memalign(alignment, size));
    // Null counts as failure for a nonzero size; for size 0 it is stored and reported as success.
    if (!allocated && size) return ENOMEM;
    *block = allocated;
    return 0;
}
}
