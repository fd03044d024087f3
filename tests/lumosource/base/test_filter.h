// A small filter built on the base layer alone: one output pin offering two 8-bit video types,
// whose worker thread delivers numbered samples while the filter is active.
#pragma once

#include <dshow_base/am_thread.h>
#include <dshow_base/base_filter.h>
#include <dshow_base/base_output_pin.h>

#include <atomic>

class TestFilter;

class TestPin : public CBaseOutputPin, public CAMThread {
public:
    TestPin(TestFilter* filter, CCritSec* lock, HRESULT* result);
    ~TestPin() override;

    HRESULT CheckMediaType(const CMediaType* type) override;
    HRESULT GetMediaType(int position, CMediaType* type) override;
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;
    HRESULT Active() override;
    HRESULT Inactive() override;
    DWORD ThreadProc() override;

    // width x 2 pixels, 8 bits, at position 0 (width 8) and 1 (width 16).
    static void BuildType(int position, CMediaType* type);

    std::atomic<int> activeCalls{0};
    std::atomic<int> inactiveCalls{0};
    std::atomic<int> bufferSizeCalls{0};
    ALLOCATOR_PROPERTIES decided = {};
    std::atomic<int> delivered{0};
};

class TestFilter : public CBaseFilter {
public:
    explicit TestFilter(HRESULT* result);
    ~TestFilter() override;
    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int index) override { return index == 0 ? pin : nullptr; }
    TestPin* pin = nullptr;

private:
    CCritSec lock;
};

// The class identifier the test filter reports.
extern const CLSID kTestFilterClass;
