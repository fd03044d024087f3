/*
 * Provides a byte buffer that exposes writes past its end and unwanted writes inside it. With
 * AddressSanitizer it is a plain heap block whose bounds the sanitizer watches; otherwise the
 * block is pushed up against an inaccessible page, so an overrun faults at once. fillPattern
 * before a call and patternIntact after it show whether the contents changed.
 */
#include "guarded_buffer.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KELVARIN_FUZZ_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define KELVARIN_FUZZ_ASAN 1
#endif

namespace kelvarin::fuzz {
namespace {

constexpr uint8_t pattern = 0xA5;

#if !defined(KELVARIN_FUZZ_ASAN)
// Samples of 16 bits must stay aligned, so the end may lie up to 15 bytes before the guard page.
constexpr size_t alignment = 16;

size_t pageSize() {
#if defined(_WIN32)
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwPageSize;
#else
    return static_cast<size_t>(sysconf(_SC_PAGESIZE));
#endif
}
#endif

}  // namespace

GuardedBuffer::GuardedBuffer(size_t bytes) : size_(bytes) {
#if defined(KELVARIN_FUZZ_ASAN)
    // At least one byte is requested, because malloc(0) may return null and would look like a
    // failed allocation.
    data_ = static_cast<uint8_t*>(std::malloc(bytes ? bytes : 1));
    if (!data_) throw std::bad_alloc();
#else
    const size_t page = pageSize();
    // With 4096-byte pages, 5000 bytes round up to 8192, and the guard page makes the mapping
    // 12288.
    const size_t usable = (bytes + page - 1) / page * page;
    mappingBytes_ = usable + page;
#if defined(_WIN32)
    mapping_ = VirtualAlloc(nullptr, mappingBytes_, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    if (!mapping_) throw std::bad_alloc();
    DWORD previous = 0;
    if (!VirtualProtect(static_cast<uint8_t*>(mapping_) + usable, page, PAGE_NOACCESS, &previous)) std::abort();
#else
    mapping_ = mmap(nullptr, mappingBytes_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapping_ == MAP_FAILED) throw std::bad_alloc();
    if (mprotect(static_cast<uint8_t*>(mapping_) + usable, page, PROT_NONE) != 0) std::abort();
#endif
    // Continuing that example, 3192 spare bytes round down to a start of 3184, so the data ends at
    // 8184, 8 bytes before the guard. For zero bytes the data pointer is the guard page itself.
    const size_t start = (usable - bytes) / alignment * alignment;
    data_ = static_cast<uint8_t*>(mapping_) + start;
#endif
}

GuardedBuffer::~GuardedBuffer() {
#if defined(KELVARIN_FUZZ_ASAN)
    std::free(data_);
#elif defined(_WIN32)
    // MEM_RELEASE requires size 0 and the base address of the reservation, hence mapping_ and not
    // data_.
    VirtualFree(mapping_, 0, MEM_RELEASE);
#else
    munmap(mapping_, mappingBytes_);
#endif
}

void GuardedBuffer::fillPattern() { std::memset(data_, pattern, size_); }

bool GuardedBuffer::patternIntact() const {
    // Looks at the requested bytes only; an empty buffer counts as intact.
    return std::all_of(data_, data_ + size_, [](uint8_t byte) { return byte == pattern; });
}

}  // namespace kelvarin::fuzz
