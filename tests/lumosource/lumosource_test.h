// Helpers of the LumoSource tests: the module loaded as COM loads it, interface and reference
// checks, media-type construction, the simulated camera's journal, and a capture graph
// (LumoSource -> Sample Grabber -> Null Renderer) that records every sample it receives.
#pragma once

#include <dshow.h>
#include <qedit.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

// Releases a COM pointer at the end of a scope.
template <typename Interface>
class ComPtr {
public:
    ComPtr() = default;
    explicit ComPtr(Interface* pointer) : p(pointer) {}
    ComPtr(const ComPtr&) = delete;
    ComPtr(ComPtr&& other) noexcept : p(other.p) { other.p = nullptr; }
    ComPtr& operator=(const ComPtr&) = delete;
    ~ComPtr() { reset(); }
    void reset() {
        if (p) p->Release();
        p = nullptr;
    }
    Interface** out() {
        reset();
        return &p;
    }
    void** outVoid() { return reinterpret_cast<void**>(out()); }
    Interface* operator->() const { return p; }
    Interface* get() const { return p; }
    explicit operator bool() const { return p != nullptr; }

private:
    Interface* p = nullptr;
};

// COM on the test's thread for the whole program.
class ComEnvironment : public ::testing::Environment {
public:
    void SetUp() override;
    void TearDown() override;
};

// The module "LumoSource.ax" beside the test, loaded once.
HMODULE lumoSourceModule();
template <typename Function>
Function lumoSourceEntry(const char* name) {
    return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(lumoSourceModule(), name)));
}
// A new filter through the module's class object (no registration needed).
HRESULT createFilter(IBaseFilter** filter);
// A class object's instance of any of the module's classes.
HRESULT createObject(REFCLSID clsid, REFIID iid, void** object);

// The reference count, seen through AddRef and Release.
ULONG refCount(IUnknown* object);
// Whether QueryInterface answers iid (and gives back a pointer when it does).
void checkInterface(IUnknown* object, REFIID iid, bool supported, int line);
#define check_interface(object, iid, supported) checkInterface(object, iid, supported, __LINE__)

// The pin of the filter.
IPin* outputPin(IBaseFilter* filter);
// The pages an object lists through ISpecifyPropertyPages; empty when it has none or refuses.
std::vector<GUID> listedPages(IUnknown* object);

// The video-info header of a media type, or null.
const VIDEOINFOHEADER* videoInfo(const AM_MEDIA_TYPE* type);
// A VIDEOINFO proposal of width x height at bits with subtype, AvgTimePerFrame interval.
AM_MEDIA_TYPE* proposal(const GUID& subtype, LONG width, LONG height, WORD bits, REFERENCE_TIME interval);
void freeType(AM_MEDIA_TYPE* type);

// The simulated camera's journal from entry first on.
std::vector<std::string> journalFrom(int first);
int journalSize();

// What the Sample Grabber saw of one sample.
struct ReceivedSample {
    REFERENCE_TIME start = 0;
    REFERENCE_TIME end = 0;
    HRESULT timeResult = E_FAIL;
    long size = 0;
    long actual = 0;
    bool discontinuity = false;
    REFERENCE_TIME arrival = -1;  // the recorder's clock when the sample came, if it has one
    std::vector<BYTE> bytes;
};

class SampleRecorder : public ISampleGrabberCB {
public:
    STDMETHODIMP QueryInterface(REFIID iid, void** object) override;
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP SampleCB(double time, IMediaSample* sample) override;
    STDMETHODIMP BufferCB(double time, BYTE* buffer, long length) override;

    // Waits (bounded, as a guard against a hang) until count samples have arrived.
    bool waitFor(size_t count, DWORD timeoutMs = 60000);
    std::vector<ReceivedSample> take();
    void keepBytes(bool keep) { keepSampleBytes = keep; }
    // Notes each sample's arrival on clock (not counted; it must outlive the recording).
    void useClock(IReferenceClock* clock) { arrivalClock = clock; }

private:
    std::mutex lock;
    std::condition_variable arrived;
    std::vector<ReceivedSample> samples;
    bool keepSampleBytes = true;
    IReferenceClock* arrivalClock = nullptr;
};

// A graph LumoSource -> Sample Grabber -> Null Renderer without a clock, so samples go through
// as fast as the camera delivers them.
class CaptureGraph {
public:
    // Adds source (counted) and, when connect is set, connects it. The grabber takes any video
    // type, or only those of subtype when one is given.
    HRESULT build(IBaseFilter* source, bool connect = true, const GUID* subtype = nullptr);
    HRESULT connect();
    HRESULT run();
    HRESULT pause();
    HRESULT stop();
    IGraphBuilder* graph() const { return graphBuilder.get(); }
    IPin* sourcePin() const { return pin.get(); }
    SampleRecorder recorder;
    ~CaptureGraph();

private:
    ComPtr<IGraphBuilder> graphBuilder;
    ComPtr<IMediaControl> control;
    ComPtr<IBaseFilter> grabberFilter;
    ComPtr<IBaseFilter> renderer;
    ComPtr<IPin> pin;
    ComPtr<IPin> grabberInput;
    ComPtr<IPin> grabberOutput;
    ComPtr<IPin> rendererInput;
};

// Process handles and threads, for leak checks.
DWORD handleCount();
DWORD threadCount();
