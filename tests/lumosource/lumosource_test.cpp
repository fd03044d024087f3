/*
 * Gives the tests a way to load LumoSource.ax, create its filter and watch what it streams. A
 * capture graph puts the filter ahead of a Sample Grabber and a Null Renderer, and the grabber
 * hands each sample to a recorder. Samples arrive on a streaming thread while the test waits for
 * them and takes them out, so a mutex and a condition variable guard the shared list. A graph must
 * be built before it is connected and connected before it can stream; a format can be set between
 * the first two steps. The remaining helpers read reference counts, media types, the simulator's
 * journal and the process's handles and threads.
 */
#include "lumosource_test.h"

#include <tlhelp32.h>

#include <chrono>

#include "simbus.h"

namespace {

// qedit's Sample Grabber and Null Renderer.
constexpr CLSID kSampleGrabber = {0xc1f400a0, 0x3f08, 0x11d3, {0x9f, 0x0b, 0x00, 0x60, 0x08, 0x03, 0x9e, 0x37}};
constexpr CLSID kNullRenderer = {0xc1f400a4, 0x3f08, 0x11d3, {0x9f, 0x0b, 0x00, 0x60, 0x08, 0x03, 0x9e, 0x37}};

}  // namespace

// S_FALSE, for a thread that already joined this apartment, passes too, and like S_OK it needs the
// matching CoUninitialize in TearDown.
void ComEnvironment::SetUp() { ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))); }

void ComEnvironment::TearDown() { CoUninitialize(); }

HMODULE lumoSourceModule() {
    // The static loads the DLL on the first call only and nothing here frees it, so every later
    // call gets the same handle, or the same null if that load failed.
    static HMODULE module = LoadLibraryW(L"LumoSource.ax");
    return module;
}

// Asks the DLL's own DllGetClassObject for the factory rather than CoCreateInstance, so the class
// need not be registered.
HRESULT createObject(REFCLSID clsid, REFIID iid, void** object) {
    auto getClassObject = lumoSourceEntry<HRESULT(WINAPI*)(REFCLSID, REFIID, void**)>("DllGetClassObject");
    if (!getClassObject) return E_FAIL;
    ComPtr<IClassFactory> factory;
    HRESULT result = getClassObject(clsid, IID_IClassFactory, factory.outVoid());
    if (FAILED(result)) return result;
    return factory->CreateInstance(nullptr, iid, object);
}

HRESULT createFilter(IBaseFilter** filter) {
    static const CLSID filterClass = {0x3f1b7c20, 0x9a44, 0x4e0b, {0xb6, 0xd2, 0x71, 0xc5, 0xe0, 0x8a, 0x3d, 0x94}};
    return createObject(filterClass, IID_IBaseFilter, reinterpret_cast<void**>(filter));
}

// An empty result can mean no interface, a failed GetPages or no pages. The array GetPages
// allocated belongs to the caller, hence the copy and the CoTaskMemFree.
std::vector<GUID> listedPages(IUnknown* object) {
    ISpecifyPropertyPages* pages = nullptr;
    if (FAILED(object->QueryInterface(IID_ISpecifyPropertyPages, reinterpret_cast<void**>(&pages)))) return {};
    CAUUID list = {};
    const HRESULT result = pages->GetPages(&list);
    pages->Release();
    if (FAILED(result)) return {};
    std::vector<GUID> listed(list.pElems, list.pElems + list.cElems);
    CoTaskMemFree(list.pElems);
    return listed;
}

// The pair leaves the count as it was. The number is exact only while no other thread takes or
// drops references.
ULONG refCount(IUnknown* object) {
    object->AddRef();
    return object->Release();
}

void checkInterface(IUnknown* object, REFIID iid, bool supported, int line) {
    // Starts as a non-null marker, so a refusal that leaves the out pointer unwritten fails the
    // null check below.
    IUnknown* answer = reinterpret_cast<IUnknown*>(0x1);
    HRESULT result = object->QueryInterface(iid, reinterpret_cast<void**>(&answer));
    if (supported) {
        EXPECT_EQ(result, S_OK) << "line " << line;
        if (SUCCEEDED(result)) answer->Release();
    } else {
        EXPECT_EQ(result, E_NOINTERFACE) << "line " << line;
        EXPECT_EQ(answer, nullptr) << "line " << line;
    }
}

// Returns the first pin enumerated, without checking its direction; the caller owns the reference.
IPin* outputPin(IBaseFilter* filter) {
    ComPtr<IEnumPins> pins;
    if (FAILED(filter->EnumPins(pins.out()))) return nullptr;
    IPin* pin = nullptr;
    ULONG fetched = 0;
    return pins->Next(1, &pin, &fetched) == S_OK ? pin : nullptr;
}

// The result points into the type's own format block, so it is valid only until that type is
// freed.
const VIDEOINFOHEADER* videoInfo(const AM_MEDIA_TYPE* type) {
    if (!type || type->formattype != FORMAT_VideoInfo || type->cbFormat < sizeof(VIDEOINFOHEADER)) return nullptr;
    return reinterpret_cast<const VIDEOINFOHEADER*>(type->pbFormat);
}

// Fields not set here, biSizeImage and lSampleSize among them, stay zero. The caller releases the
// result with freeType.
AM_MEDIA_TYPE* proposal(const GUID& subtype, LONG width, LONG height, WORD bits, REFERENCE_TIME interval) {
    auto* type = static_cast<AM_MEDIA_TYPE*>(CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
    ZeroMemory(type, sizeof(*type));
    type->majortype = MEDIATYPE_Video;
    type->subtype = subtype;
    type->formattype = FORMAT_VideoInfo;
    type->cbFormat = sizeof(VIDEOINFOHEADER);
    type->pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(type->cbFormat));
    ZeroMemory(type->pbFormat, type->cbFormat);
    auto* info = reinterpret_cast<VIDEOINFOHEADER*>(type->pbFormat);
    info->AvgTimePerFrame = interval;
    info->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info->bmiHeader.biWidth = width;
    info->bmiHeader.biHeight = height;
    info->bmiHeader.biPlanes = 1;
    info->bmiHeader.biBitCount = bits;
    return type;
}

void freeType(AM_MEDIA_TYPE* type) {
    if (!type) return;
    if (type->pbFormat) CoTaskMemFree(type->pbFormat);
    if (type->pUnk) type->pUnk->Release();
    CoTaskMemFree(type);
}

int journalSize() { return simbus_journal_size(); }

std::vector<std::string> journalFrom(int first) {
    std::vector<std::string> entries;
    // The size is read again on each pass, so entries added during the loop are included.
    for (int i = first; i < simbus_journal_size(); ++i) {
        char text[512];
        if (simbus_journal_entry(i, text, sizeof(text)) >= 0) entries.emplace_back(text);
    }
    return entries;
}

STDMETHODIMP SampleRecorder::QueryInterface(REFIID iid, void** object) {
    if (!object) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_ISampleGrabberCB) {
        *object = static_cast<ISampleGrabberCB*>(this);
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

// Everything is copied before returning, since the sample goes back to its allocator for reuse.
// The copying is done outside the lock, which then covers only the push.
STDMETHODIMP SampleRecorder::SampleCB(double, IMediaSample* sample) {
    ReceivedSample received;
    if (arrivalClock) arrivalClock->GetTime(&received.arrival);
    received.timeResult = sample->GetTime(&received.start, &received.end);
    received.discontinuity = sample->IsDiscontinuity() == S_OK;
    received.size = sample->GetSize();
    received.actual = sample->GetActualDataLength();
    BYTE* data = nullptr;
    // Copies the whole buffer (GetSize), not just the actual data length; with keepSampleBytes
    // off, bytes stays empty.
    if (keepSampleBytes && SUCCEEDED(sample->GetPointer(&data))) received.bytes.assign(data, data + received.size);
    {
        std::lock_guard<std::mutex> guard(lock);
        samples.push_back(std::move(received));
    }
    arrived.notify_all();
    return S_OK;
}

STDMETHODIMP SampleRecorder::BufferCB(double, BYTE*, long) { return E_NOTIMPL; }

// Counts the samples held now, not those since the run began: with one held, waitFor(3) returns
// after two more, but after take() it needs three new ones. Returns false on timeout.
bool SampleRecorder::waitFor(size_t count, DWORD timeoutMs) {
    std::unique_lock<std::mutex> guard(lock);
    return arrived.wait_for(guard, std::chrono::milliseconds(timeoutMs), [&] { return samples.size() >= count; });
}

std::vector<ReceivedSample> SampleRecorder::take() {
    std::lock_guard<std::mutex> guard(lock);
    std::vector<ReceivedSample> taken;
    taken.swap(samples);
    return taken;
}

// With connectNow false the pins stay unconnected, so a test can choose a format before calling
// connect().
HRESULT CaptureGraph::build(IBaseFilter* source, bool connectNow, const GUID* subtype) {
    HRESULT result =
        CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, graphBuilder.outVoid());
    if (FAILED(result)) return result;
    ComPtr<IMediaFilter> graphFilter;
    graphBuilder->QueryInterface(IID_IMediaFilter, graphFilter.outVoid());
    graphBuilder->QueryInterface(IID_IMediaControl, control.outVoid());
    if (FAILED(result = graphBuilder->AddFilter(source, L"source"))) return result;
    if (FAILED(result = CoCreateInstance(kSampleGrabber, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                         grabberFilter.outVoid())))
        return result;
    if (FAILED(result =
                   CoCreateInstance(kNullRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, renderer.outVoid())))
        return result;
    if (FAILED(result = graphBuilder->AddFilter(grabberFilter.get(), L"grabber"))) return result;
    if (FAILED(result = graphBuilder->AddFilter(renderer.get(), L"renderer"))) return result;
    ComPtr<ISampleGrabber> grabber;
    grabberFilter->QueryInterface(IID_ISampleGrabber, grabber.outVoid());
    AM_MEDIA_TYPE video = {};
    video.majortype = MEDIATYPE_Video;
    // Without a subtype the field stays GUID_NULL, which lets the grabber accept any video
    // subtype.
    if (subtype) video.subtype = *subtype;
    grabber->SetMediaType(&video);
    // Mode 0 selects SampleCB, so BufferCB is not used.
    grabber->SetCallback(&recorder, 0);
    *pin.out() = outputPin(source);
    ComPtr<IEnumPins> pins;
    grabberFilter->EnumPins(pins.out());
    // Relies on the grabber listing its input pin before its output pin.
    pins->Next(1, grabberInput.out(), nullptr);
    pins->Next(1, grabberOutput.out(), nullptr);
    ComPtr<IEnumPins> rendererPins;
    renderer->EnumPins(rendererPins.out());
    rendererPins->Next(1, rendererInput.out(), nullptr);
    // No clock: the renderer takes every sample when it arrives.
    graphFilter->SetSyncSource(nullptr);
    return connectNow ? connect() : S_OK;
}

HRESULT CaptureGraph::connect() {
    HRESULT result = graphBuilder->ConnectDirect(pin.get(), grabberInput.get(), nullptr);
    if (FAILED(result)) return result;
    ComPtr<IPin> connected;
    // The grabber's output may still be joined to the renderer from an earlier connect, and
    // connecting a connected pin again would fail.
    if (grabberOutput->ConnectedTo(connected.out()) == S_OK) return S_OK;
    return graphBuilder->ConnectDirect(grabberOutput.get(), rendererInput.get(), nullptr);
}

// Can return S_FALSE while the filters are still changing state, so test it with SUCCEEDED rather
// than against S_OK.
HRESULT CaptureGraph::run() { return control->Run(); }

HRESULT CaptureGraph::pause() { return control->Pause(); }

HRESULT CaptureGraph::stop() { return control->Stop(); }

CaptureGraph::~CaptureGraph() {
    // Stopping comes first so that no sample is being delivered when the callback is withdrawn and
    // the recorder destroyed. The null checks cover a build that failed part way.
    if (control) control->Stop();
    if (grabberFilter) {
        ComPtr<ISampleGrabber> grabber;
        if (SUCCEEDED(grabberFilter->QueryInterface(IID_ISampleGrabber, grabber.outVoid())))
            grabber->SetCallback(nullptr, 0);
    }
}

DWORD handleCount() {
    // Every handle value that names an object, as GetProcessHandleCount may not count them.
    DWORD count = 0;
    DWORD flags = 0;
    // Handle values are multiples of four, so this probes 32767 candidates; handles at 0x20000 or
    // above are not counted.
    for (UINT_PTR value = 4; value < 0x20000; value += 4) {
        if (GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags)) ++count;
    }
    return count;
}

DWORD threadCount() {
    // A thread snapshot covers the whole system whatever process id is passed, hence the owner
    // check in the loop.
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return 0;
    THREADENTRY32 entry = {};
    // Thread32First fails unless dwSize is set beforehand.
    entry.dwSize = sizeof(entry);
    DWORD count = 0;
    DWORD process = GetCurrentProcessId();
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
        if (entry.th32OwnerProcessID == process) ++count;
    }
    CloseHandle(snapshot);
    return count;
}
