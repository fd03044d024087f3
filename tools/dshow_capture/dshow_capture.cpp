// dshow_capture: finds the video input device "BALOR(Native WDM)" the way any DirectShow
// application does, lists its formats, captures frames through a Sample Grabber graph into PNG
// files and prints their time stamps.
//
//   dshow_capture [--list] [--format N] [--frames N] [--output DIR] [--exposure STEP] [--gain G]
// STEP is the camera control's exposure (2^STEP seconds, -10..6), G the amplifier's gain (0..100).
#include <dshow.h>
#include <qedit.h>
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "png_writer.h"

namespace {

// Compared with wcscmp in findDevice, so case and spacing must match the registered friendly name
// exactly.
const wchar_t* const kDeviceName = L"BALOR(Native WDM)";
// qedit's Sample Grabber and Null Renderer.
constexpr CLSID kSampleGrabber = {0xc1f400a0, 0x3f08, 0x11d3, {0x9f, 0x0b, 0x00, 0x60, 0x08, 0x03, 0x9e, 0x37}};
constexpr CLSID kNullRenderer = {0xc1f400a4, 0x3f08, 0x11d3, {0x9f, 0x0b, 0x00, 0x60, 0x08, 0x03, 0x9e, 0x37}};
// Covers the whole capture, not each frame: three frames of 32 s need about 96 s and fit.
constexpr DWORD kFrameTimeoutMs = 120000;

struct Options {
    bool listOnly = false;
    int format = 0;
    int frames = 3;
    std::string output = ".";
    // Separate flags, because 0 is a valid exposure step and a valid gain and so cannot mean "not
    // given".
    bool setExposure = false;
    long exposureStep = 0;
    bool setGain = false;
    long gain = 0;
};

bool parseOptions(int argc, char** argv, Options* options) {
    for (int i = 1; i < argc; ++i) {
        std::string argument = argv[i];
        // An option that needs a value but stands last matches no branch below and is refused like
        // an unknown one.
        bool hasValue = i + 1 < argc;
        if (argument == "--list") {
            options->listOnly = true;
        } else if (argument == "--format" && hasValue) {
            options->format = atoi(argv[++i]);
        } else if (argument == "--frames" && hasValue) {
            // atoi gives 0 for text that is not a number, which the final test on frames refuses.
            options->frames = atoi(argv[++i]);
        } else if (argument == "--output" && hasValue) {
            options->output = argv[++i];
        } else if (argument == "--exposure" && hasValue) {
            options->setExposure = true;
            options->exposureStep = atol(argv[++i]);
        } else if (argument == "--gain" && hasValue) {
            options->setGain = true;
            options->gain = atol(argv[++i]);
        } else {
            return false;
        }
    }
    return options->frames > 0;
}

// Takes the pointer by reference and clears it, so null pointers and repeated calls do no harm.
// Cleanup code can therefore release everything, however far the setup got.
template <typename Interface>
void release(Interface*& pointer) {
    if (pointer) pointer->Release();
    pointer = nullptr;
}

// For types allocated by COM, as GetStreamCaps returns them: frees the format block, the optional
// object and then the structure itself. A type on the stack must not be passed here.
void freeType(AM_MEDIA_TYPE* type) {
    if (!type) return;
    CoTaskMemFree(type->pbFormat);
    if (type->pUnk) type->pUnk->Release();
    CoTaskMemFree(type);
}

// The first device of the video input category with that friendly name.
IBaseFilter* findDevice(const wchar_t* name) {
    ICreateDevEnum* devices = nullptr;
    if (FAILED(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum,
                                reinterpret_cast<void**>(&devices))))
        return nullptr;
    IEnumMoniker* monikers = nullptr;
    IBaseFilter* filter = nullptr;
    // An empty category returns S_FALSE, which SUCCEEDED would accept although there is no
    // enumerator; hence the comparison with S_OK.
    if (devices->CreateClassEnumerator(CLSID_VideoInputDeviceCategory, &monikers, 0) == S_OK) {
        IMoniker* moniker = nullptr;
        // Ends at the first device that could be opened. If a matching one fails to bind, filter
        // stays null and the search goes on.
        while (!filter && monikers->Next(1, &moniker, nullptr) == S_OK) {
            IPropertyBag* bag = nullptr;
            VARIANT friendlyName;
            VariantInit(&friendlyName);
            // The order of the tests matters: bag is valid only after the bind succeeds, and
            // bstrVal may be read only once vt says it is a string.
            if (SUCCEEDED(moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag, reinterpret_cast<void**>(&bag))) &&
                SUCCEEDED(bag->Read(L"FriendlyName", &friendlyName, nullptr)) && friendlyName.vt == VT_BSTR &&
                wcscmp(friendlyName.bstrVal, name) == 0) {
                moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter, reinterpret_cast<void**>(&filter));
            }
            // Frees the string that Read allocated; needed on each pass, whether the name matched
            // or not.
            VariantClear(&friendlyName);
            release(bag);
            release(moniker);
        }
        release(monikers);
    }
    release(devices);
    return filter;
}

// Returns the first pin of that direction, connected or not, or null. The caller owns the
// reference and must release it.
IPin* firstPin(IBaseFilter* filter, PIN_DIRECTION wanted) {
    IEnumPins* pins = nullptr;
    if (FAILED(filter->EnumPins(&pins))) return nullptr;
    IPin* pin = nullptr;
    while (pins->Next(1, &pin, nullptr) == S_OK) {
        PIN_DIRECTION direction;
        // Leaving the loop here keeps the reference for the caller. Pins of the other direction
        // are released and cleared, so running out of pins returns null.
        if (SUCCEEDED(pin->QueryDirection(&direction)) && direction == wanted) break;
        release(pin);
    }
    release(pins);
    return pin;
}

std::string subtypeName(const AM_MEDIA_TYPE& type, const BITMAPINFOHEADER& header) {
    if (type.subtype == MEDIASUBTYPE_RGB8) return "RGB8";
    if (type.subtype == MEDIASUBTYPE_RGB24) return "RGB24";
    // Other subtypes are named by the four characters in biCompression, such as YUY2; the fifth
    // byte stays zero and ends the string.
    char fourcc[5] = {};
    memcpy(fourcc, &header.biCompression, 4);
    return fourcc;
}

// Checks the format's kind and size before the cast. The result points into the type's own format
// block, so it must not be used after the type is freed.
const VIDEOINFOHEADER* videoInfo(const AM_MEDIA_TYPE* type) {
    if (type->formattype != FORMAT_VideoInfo || type->cbFormat < sizeof(VIDEOINFOHEADER)) return nullptr;
    return reinterpret_cast<const VIDEOINFOHEADER*>(type->pbFormat);
}

void listFormats(IAMStreamConfig* config) {
    int count = 0;
    int size = 0;
    config->GetNumberOfCapabilities(&count, &size);
    printf("%d formats:\n", count);
    // The index printed here is the number that --format takes.
    for (int i = 0; i < count; ++i) {
        AM_MEDIA_TYPE* type = nullptr;
        VIDEO_STREAM_CONFIG_CAPS caps;
        if (FAILED(config->GetStreamCaps(i, &type, reinterpret_cast<BYTE*>(&caps)))) continue;
        // Types without a VIDEOINFOHEADER are not printed but still have to be freed below.
        if (const VIDEOINFOHEADER* info = videoInfo(type)) {
            printf("  %d: %s %ld x %ld, %d bits, %lld per frame (100 ns), %lu bytes\n", i,
                   subtypeName(*type, info->bmiHeader).c_str(), info->bmiHeader.biWidth, info->bmiHeader.biHeight,
                   info->bmiHeader.biBitCount, static_cast<long long>(info->AvgTimePerFrame),
                   info->bmiHeader.biSizeImage);
        }
        freeType(type);
    }
}

// One copied sample. Both times are in units of 100 ns, so 10000000 is one second.
struct Frame {
    REFERENCE_TIME start = 0;
    REFERENCE_TIME end = 0;
    std::vector<BYTE> bytes;
};

// Keeps a copy of every sample the grabber passes on, up to the number wanted.
class FrameCollector : public ISampleGrabberCB {
public:
    // The graph's streaming thread fills frames through SampleCB while the thread in capture()
    // sleeps in wait().
    explicit FrameCollector(size_t count) : wanted(count) {}
    STDMETHODIMP QueryInterface(REFIID iid, void** object) override {
        if (iid == IID_IUnknown || iid == IID_ISampleGrabberCB) {
            *object = static_cast<ISampleGrabberCB*>(this);
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    // Fixed counts, because the collector lives on the stack of capture() and must not be deleted
    // through a reference count. capture() removes the callback before the object goes out of
    // scope.
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP SampleCB(double, IMediaSample* sample) override {
        Frame frame;
        sample->GetTime(&frame.start, &frame.end);
        BYTE* data = nullptr;
        // The buffer belongs to the sample and may be reused after the callback returns, so its
        // bytes are copied. This happens before the lock is taken, to hold it only for the push.
        if (SUCCEEDED(sample->GetPointer(&data))) frame.bytes.assign(data, data + sample->GetActualDataLength());
        std::lock_guard<std::mutex> guard(lock);
        // Samples beyond the number wanted are dropped, so the vector stops growing even though
        // the graph runs on until Stop.
        if (frames.size() < wanted) frames.push_back(std::move(frame));
        if (frames.size() == wanted) done.notify_all();
        return S_OK;
    }
    STDMETHODIMP BufferCB(double, BYTE*, long) override { return E_NOTIMPL; }
    bool wait(DWORD timeoutMs) {
        std::unique_lock<std::mutex> guard(lock);
        // The predicate also covers frames that arrived before the wait began and spurious
        // wake-ups; false means the time ran out first.
        return done.wait_for(guard, std::chrono::milliseconds(timeoutMs), [&] { return frames.size() >= wanted; });
    }
    // capture() reads this without the lock, which relies on the graph being stopped and the
    // callback removed beforehand.
    std::vector<Frame> frames;

private:
    size_t wanted;
    std::mutex lock;
    std::condition_variable done;
};

// Captures options.frames frames of the current format into PNG files.
int capture(IBaseFilter* source, IPin* sourcePin, const Options& options) {
    IGraphBuilder* graph = nullptr;
    IBaseFilter* grabberFilter = nullptr;
    IBaseFilter* renderer = nullptr;
    ISampleGrabber* grabber = nullptr;
    IMediaControl* control = nullptr;
    IMediaFilter* graphFilter = nullptr;
    IPin* grabberIn = nullptr;
    IPin* grabberOut = nullptr;
    IPin* rendererIn = nullptr;
    FrameCollector collector(static_cast<size_t>(options.frames));
    // Becomes 0 only when the wanted number of frames arrived in a readable format, and goes back
    // to 1 if a file could not be written.
    int status = 1;
    // result carries the first failure through the whole setup: each later step runs only while it
    // is a success, and pointers not reached stay null for the cleanup at the end.
    HRESULT result = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                      reinterpret_cast<void**>(&graph));
    if (SUCCEEDED(result))
        result = CoCreateInstance(kSampleGrabber, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                  reinterpret_cast<void**>(&grabberFilter));
    if (SUCCEEDED(result))
        result = CoCreateInstance(kNullRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                  reinterpret_cast<void**>(&renderer));
    if (SUCCEEDED(result)) result = graph->AddFilter(source, kDeviceName);
    if (SUCCEEDED(result)) result = graph->AddFilter(grabberFilter, L"Sample Grabber");
    if (SUCCEEDED(result)) result = graph->AddFilter(renderer, L"Null Renderer");
    if (SUCCEEDED(result))
        result = grabberFilter->QueryInterface(IID_ISampleGrabber, reinterpret_cast<void**>(&grabber));
    if (SUCCEEDED(result)) {
        // Only the major type is set, which leaves the subtype and size open to whatever run()
        // chose on the source.
        AM_MEDIA_TYPE video = {};
        video.majortype = MEDIATYPE_Video;
        grabber->SetMediaType(&video);
        // 0 selects SampleCB, whose IMediaSample carries the time stamps; 1 would select BufferCB.
        grabber->SetCallback(&collector, 0);
        grabberIn = firstPin(grabberFilter, PINDIR_INPUT);
        grabberOut = firstPin(grabberFilter, PINDIR_OUTPUT);
        rendererIn = firstPin(renderer, PINDIR_INPUT);
        result = grabberIn && grabberOut && rendererIn ? S_OK : E_FAIL;
    }
    // ConnectDirect adds no converting filters in between, so the grabber receives the source's
    // own format or the connection fails.
    if (SUCCEEDED(result)) result = graph->ConnectDirect(sourcePin, grabberIn, nullptr);
    if (SUCCEEDED(result)) result = graph->ConnectDirect(grabberOut, rendererIn, nullptr);
    if (SUCCEEDED(result)) result = graph->QueryInterface(IID_IMediaFilter, reinterpret_cast<void**>(&graphFilter));
    // No clock: frames go through as the camera delivers them.
    if (SUCCEEDED(result)) result = graphFilter->SetSyncSource(nullptr);
    if (SUCCEEDED(result)) result = graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control));
    if (SUCCEEDED(result)) result = control->Run();
    if (FAILED(result)) {
        fprintf(stderr, "dshow_capture: building or running the graph failed: 0x%08lx\n", result);
    } else {
        bool complete = collector.wait(kFrameTimeoutMs);
        // Stopping the graph and removing the callback come before the frames are read below, so
        // nothing is still adding to them.
        control->Stop();
        grabber->SetCallback(nullptr, 0);
        // Zeroed, so that if the query fails videoInfo finds no match and the cleanup has only
        // null pointers.
        AM_MEDIA_TYPE connected = {};
        sourcePin->ConnectionMediaType(&connected);
        const VIDEOINFOHEADER* info = videoInfo(&connected);
        if (!complete || !info) {
            fprintf(stderr, "dshow_capture: %zu of %d frames arrived\n", collector.frames.size(), options.frames);
        } else {
            const int width = info->bmiHeader.biWidth;
            const int height = info->bmiHeader.biHeight;
            // Rows of a Windows bitmap are padded to 4 bytes: 1001 pixels of 8 bits are 8008 bits,
            // which makes 251 words of 32 bits, or 1004 bytes.
            const int stride = ((width * info->bmiHeader.biBitCount + 31) / 32) * 4;
            status = 0;
            for (size_t i = 0; i < collector.frames.size(); ++i) {
                const Frame& frame = collector.frames[i];
                char name[32];
                snprintf(name, sizeof(name), "frame_%03zu.png", i);
                std::string path = options.output + "/" + name;
                // writeGreyPng gets only a pointer and dimensions, so a sample shorter than the
                // full picture is kept from it here.
                bool whole = frame.bytes.size() >= static_cast<size_t>(stride) * height;
                bool written = whole && writeGreyPng(path, frame.bytes.data(), width, height, stride);
                printf("frame %zu: %lld %lld -> %s%s\n", i, static_cast<long long>(frame.start),
                       static_cast<long long>(frame.end), path.c_str(), written ? "" : " (not written)");
                // One failed file makes the exit status 1, but the remaining frames are still
                // written.
                if (!written) status = 1;
            }
        }
        // Frees the contents only: the structure itself is on the stack, so freeType would not
        // fit.
        CoTaskMemFree(connected.pbFormat);
        if (connected.pUnk) connected.pUnk->Release();
    }
    release(rendererIn);
    release(grabberOut);
    release(grabberIn);
    release(control);
    release(graphFilter);
    release(grabber);
    // The source is taken out of the graph but not released, since run() owns that reference.
    if (graph) {
        graph->RemoveFilter(renderer);
        graph->RemoveFilter(grabberFilter);
        graph->RemoveFilter(source);
    }
    release(renderer);
    release(grabberFilter);
    release(graph);
    return status;
}

// Exposure and gain through the device's standard control interfaces.
void applyControls(IBaseFilter* source, const Options& options) {
    IAMCameraControl* camera = nullptr;
    // A device without the interface skips the setting, and the run goes on with its current
    // value.
    if (options.setExposure &&
        SUCCEEDED(source->QueryInterface(IID_IAMCameraControl, reinterpret_cast<void**>(&camera)))) {
        // The value is an exponent of two: -3 asks for 1/8 s. The manual flag takes the property
        // out of automatic control.
        camera->Set(CameraControl_Exposure, options.exposureStep, CameraControl_Flags_Manual);
    }
    release(camera);
    IAMVideoProcAmp* amplifier = nullptr;
    if (options.setGain &&
        SUCCEEDED(source->QueryInterface(IID_IAMVideoProcAmp, reinterpret_cast<void**>(&amplifier)))) {
        amplifier->Set(VideoProcAmp_Gain, options.gain, VideoProcAmp_Flags_Manual);
    }
    release(amplifier);
}

// Returns the exit status: 2 when the device is missing, otherwise 1 until a listing or a capture
// succeeds.
int run(const Options& options) {
    IBaseFilter* source = findDevice(kDeviceName);
    if (!source) {
        fprintf(stderr, "dshow_capture: no video input device \"%ls\" (is LumoSource.ax registered?)\n", kDeviceName);
        return 2;
    }
    printf("device: %ls\n", kDeviceName);
    // Set before the graph is built, so the first frame is already taken with these values; with
    // --list they are applied too.
    applyControls(source, options);
    IPin* pin = firstPin(source, PINDIR_OUTPUT);
    IAMStreamConfig* config = nullptr;
    int status = 1;
    if (pin && SUCCEEDED(pin->QueryInterface(IID_IAMStreamConfig, reinterpret_cast<void**>(&config)))) {
        listFormats(config);
        if (options.listOnly) {
            status = 0;
        } else {
            AM_MEDIA_TYPE* type = nullptr;
            VIDEO_STREAM_CONFIG_CAPS caps;
            HRESULT result = config->GetStreamCaps(options.format, &type, reinterpret_cast<BYTE*>(&caps));
            // The format has to be chosen before capture() connects the pin, because the
            // connection is made with it.
            if (SUCCEEDED(result)) result = config->SetFormat(type);
            // Needed after success and failure alike; a type that was never allocated is null,
            // which freeType accepts.
            freeType(type);
            if (FAILED(result)) {
                fprintf(stderr, "dshow_capture: format %d refused: 0x%08lx\n", options.format, result);
            } else {
                printf("capturing %d frames of format %d\n", options.frames, options.format);
                status = capture(source, pin, options);
            }
        }
    }
    // Released here, after capture() has taken its graph apart, because the graph used both the
    // pin and the filter.
    release(config);
    release(pin);
    release(source);
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!parseOptions(argc, argv, &options)) {
        fprintf(
            stderr,
            "usage: dshow_capture [--list] [--format N] [--frames N] [--output DIR] [--exposure STEP] [--gain G]\n");
        return 2;
    }
    // COM must be ready before findDevice creates the first object, and run() releases its
    // interfaces before CoUninitialize.
    if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) return 1;
    int status = run(options);
    CoUninitialize();
    return status;
}
