// Buffers of exactly the size an export may write, placed so that the first byte past the end is
// caught: under AddressSanitizer by its redzone, elsewhere by an inaccessible page right after it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kelvarin::fuzz {

class GuardedBuffer {
public:
    explicit GuardedBuffer(size_t bytes);
    ~GuardedBuffer();
    GuardedBuffer(const GuardedBuffer&) = delete;
    GuardedBuffer& operator=(const GuardedBuffer&) = delete;

    uint8_t* data() const { return data_; }
    size_t size() const { return size_; }
    // Fills the buffer with a pattern, and whether it is still there (nothing was written).
    void fillPattern();
    bool patternIntact() const;

private:
    uint8_t* data_ = nullptr;
    size_t size_ = 0;
    [[maybe_unused]] void* mapping_ = nullptr;  // the pages, guard included (not under ASan)
    [[maybe_unused]] size_t mappingBytes_ = 0;
};

}  // namespace kelvarin::fuzz
