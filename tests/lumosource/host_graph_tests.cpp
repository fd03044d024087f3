// LumoSource in graphs as applications build them: through ICaptureGraphBuilder2::RenderStream
// (which puts a Smart Tee behind a capture pin), two filters streaming at once, and control calls
// made while a frame is in flight. The simulated camera counts its callers in flight.
#include <gtest/gtest.h>

#include <kelvarin/kelvarin.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "frame_checks.h"
#include "page_image.h"
#include "lumosource_test.h"
#include "simbus.h"

namespace {

constexpr CLSID kSampleGrabber = {0xc1f400a0, 0x3f08, 0x11d3, {0x9f, 0x0b, 0x00, 0x60, 0x08, 0x03, 0x9e, 0x37}};
constexpr CLSID kNullRenderer = {0xc1f400a4, 0x3f08, 0x11d3, {0x9f, 0x0b, 0x00, 0x60, 0x08, 0x03, 0x9e, 0x37}};
constexpr CLSID kSmartTee = {0xcc58e280, 0x8aa1, 0x11d1, {0xb3, 0xf1, 0x00, 0xaa, 0x00, 0x37, 0x61, 0xc5}};

constexpr LONG kOneSecondStep = 0;  // 2^0 s
constexpr LONG kLongestStep = 6;    // 2^6 s = 64000 ms
constexpr LONG kFullGain = 100;

double timeScale() {
    const char* text = getenv("KELVARIN_SIM_TIME_SCALE");
    return text ? atof(text) : 1.0;
}

// How long one frame may take in real milliseconds: its exposure and Kelvarin's frame margin,
// plus slack for a loaded machine.
double frameBoundMs(double exposureMs) { return (exposureMs + KELVARIN_FRAME_WAIT_MARGIN_MS) * timeScale() + 2000.0; }

double millisecondsSince(ULONGLONG start) { return static_cast<double>(GetTickCount64() - start); }

// Exposure and gain that show the star field.
void brightSettings(IBaseFilter* filter) {
    ComPtr<IAMCameraControl> camera;
    ComPtr<IAMVideoProcAmp> amplifier;
    ASSERT_EQ(filter->QueryInterface(IID_IAMCameraControl, camera.outVoid()), S_OK);
    ASSERT_EQ(filter->QueryInterface(IID_IAMVideoProcAmp, amplifier.outVoid()), S_OK);
    ASSERT_EQ(camera->Set(CameraControl_Exposure, kOneSecondStep, 0), S_OK);
    ASSERT_EQ(amplifier->Set(VideoProcAmp_Gain, kFullGain, 0), S_OK);
}

void fixRow(IBaseFilter* filter, int row) {
    ComPtr<IAMStreamConfig> config;
    ASSERT_EQ(filter->QueryInterface(IID_IAMStreamConfig, config.outVoid()), S_OK);
    AM_MEDIA_TYPE* type = nullptr;
    VIDEO_STREAM_CONFIG_CAPS caps;
    ASSERT_EQ(config->GetStreamCaps(row, &type, reinterpret_cast<BYTE*>(&caps)), S_OK);
    ASSERT_EQ(config->SetFormat(type), S_OK);
    freeType(type);
}

bool graphHolds(IGraphBuilder* graph, REFCLSID clsid) {
    ComPtr<IEnumFilters> filters;
    if (FAILED(graph->EnumFilters(filters.out()))) return false;
    for (ComPtr<IBaseFilter> filter; filters->Next(1, filter.out(), nullptr) == S_OK;) {
        CLSID own = CLSID_NULL;
        if (SUCCEEDED(filter->GetClassID(&own)) && IsEqualGUID(own, clsid)) return true;
    }
    return false;
}

// A graph built as capture applications build theirs: the source, a Sample Grabber that records
// the samples and a renderer, joined by the capture graph builder for one pin category.
class BuiltGraph {
public:
    // grabberSubtype: the only subtype the grabber takes (GUID_NULL: any).
    HRESULT build(IBaseFilter* source, const GUID& category, REFCLSID rendererClass,
                  const GUID& grabberSubtype = GUID_NULL) {
        HRESULT result =
            CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, graph.outVoid());
        if (FAILED(result)) return result;
        if (FAILED(result = CoCreateInstance(CLSID_CaptureGraphBuilder2, nullptr, CLSCTX_INPROC_SERVER,
                                             IID_ICaptureGraphBuilder2, builder.outVoid())))
            return result;
        builder->SetFiltergraph(graph.get());
        graph->QueryInterface(IID_IMediaControl, control.outVoid());
        if (FAILED(result = graph->AddFilter(source, L"BALOR(Native WDM)"))) return result;
        if (FAILED(result = CoCreateInstance(kSampleGrabber, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                             grabberFilter.outVoid())))
            return result;
        if (FAILED(result = CoCreateInstance(rendererClass, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                             renderer.outVoid())))
            return result;
        graph->AddFilter(grabberFilter.get(), L"grabber");
        graph->AddFilter(renderer.get(), L"renderer");
        ComPtr<ISampleGrabber> grabber;
        grabberFilter->QueryInterface(IID_ISampleGrabber, grabber.outVoid());
        AM_MEDIA_TYPE video = {};
        video.majortype = MEDIATYPE_Video;
        video.subtype = grabberSubtype;
        grabber->SetMediaType(&video);
        grabber->SetCallback(&recorder, 0);
        return builder->RenderStream(&category, &MEDIATYPE_Video, source, grabberFilter.get(), renderer.get());
    }
    ~BuiltGraph() {
        if (control) control->Stop();
        ComPtr<ISampleGrabber> grabber;
        if (grabberFilter && SUCCEEDED(grabberFilter->QueryInterface(IID_ISampleGrabber, grabber.outVoid())))
            grabber->SetCallback(nullptr, 0);
    }
    ComPtr<IGraphBuilder> graph;
    ComPtr<ICaptureGraphBuilder2> builder;
    ComPtr<IMediaControl> control;
    ComPtr<IBaseFilter> grabberFilter;
    ComPtr<IBaseFilter> renderer;
    SampleRecorder recorder;
};

// Runs the graph until count samples came, stops it within the frame bound and checks that the
// samples carry the camera's frames at the connected size.
void streamAndStop(BuiltGraph& built, IPin* sourcePin, size_t count) {
    AM_MEDIA_TYPE connected = {};
    ASSERT_EQ(sourcePin->ConnectionMediaType(&connected), S_OK);
    const LONG width = videoInfo(&connected)->bmiHeader.biWidth;
    const LONG height = videoInfo(&connected)->bmiHeader.biHeight;
    CoTaskMemFree(connected.pbFormat);

    ASSERT_TRUE(SUCCEEDED(built.control->Run()));
    EXPECT_TRUE(built.recorder.waitFor(count));
    OAFilterState state = State_Stopped;
    EXPECT_EQ(built.control->GetState(static_cast<LONG>(frameBoundMs(1000.0)), &state), S_OK);
    EXPECT_EQ(state, State_Running);
    const ULONGLONG before = GetTickCount64();
    EXPECT_EQ(built.control->Stop(), S_OK);
    EXPECT_LT(millisecondsSince(before), frameBoundMs(1000.0));
    std::vector<ReceivedSample> samples = built.recorder.take();
    ASSERT_GE(samples.size(), count);
    for (size_t k = 0; k < count; ++k) EXPECT_EQ(samples[k].size, width * height) << k;
    expect_sky_frame(samples[count - 1].bytes.data(), width, height);
}

class RenderStream : public ::testing::TestWithParam<const GUID*> {};

TEST_P(RenderStream, SmartTeeGraphStreamsTheCameraAndStops) {
    ComPtr<IBaseFilter> source;
    ASSERT_EQ(createFilter(source.out()), S_OK);
    brightSettings(source.get());
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(::testing::Message() << "graph " << run);
        BuiltGraph built;
        // Preview from a capture pin answers VFW_S_NOPREVIEWPIN: the builder put a Smart Tee in.
        ASSERT_TRUE(SUCCEEDED(built.build(source.get(), *GetParam(), kNullRenderer)));
        EXPECT_TRUE(graphHolds(built.graph.get(), kSmartTee));
        ComPtr<IPin> pin(outputPin(source.get()));
        streamAndStop(built, pin.get(), 3);
        // And once more in the same graph.
        streamAndStop(built, pin.get(), 3);
    }
}

// The size a pin's connection carries.
void expectConnectedSize(IPin* pin, LONG width, LONG height) {
    AM_MEDIA_TYPE connected = {};
    ASSERT_EQ(pin->ConnectionMediaType(&connected), S_OK);
    EXPECT_EQ(videoInfo(&connected)->bmiHeader.biWidth, width);
    EXPECT_EQ(videoInfo(&connected)->bmiHeader.biHeight, height);
    CoTaskMemFree(connected.pbFormat);
}

IPin* grabberInput(BuiltGraph& built) {
    ComPtr<IEnumPins> pins;
    if (FAILED(built.grabberFilter->EnumPins(pins.out()))) return nullptr;
    for (IPin* pin = nullptr; pins->Next(1, &pin, nullptr) == S_OK; pin->Release()) {
        PIN_DIRECTION direction = PINDIR_OUTPUT;
        if (SUCCEEDED(pin->QueryDirection(&direction)) && direction == PINDIR_INPUT) return pin;
    }
    return nullptr;
}

constexpr int kY800At640 = 3;  // rows: Y800 at 1280 x 1024 ... 320 x 240, then RGB8 at the same sizes
constexpr int kRgb8At640 = 8;

// SetFormat on a stopped graph that streamed: the tee, the grabber and the renderer behind the
// source are connected again with the new size, and the next run delivers frames of it.
TEST_P(RenderStream, SetFormatOnTheStoppedGraphReachesTheGrabber) {
    ComPtr<IBaseFilter> source;
    ASSERT_EQ(createFilter(source.out()), S_OK);
    brightSettings(source.get());
    BuiltGraph built;
    ASSERT_TRUE(SUCCEEDED(built.build(source.get(), *GetParam(), kNullRenderer)));
    ComPtr<IPin> pin(outputPin(source.get()));
    ComPtr<IPin> grabbed(grabberInput(built));
    ASSERT_TRUE(grabbed);
    expectConnectedSize(grabbed.get(), 1280, 1024);
    streamAndStop(built, pin.get(), 1);
    fixRow(source.get(), kRgb8At640);
    expectConnectedSize(pin.get(), 640, 480);
    expectConnectedSize(grabbed.get(), 640, 480);
    streamAndStop(built, pin.get(), 2);
}

// A format the graph behind the source cannot take (a grabber that takes RGB8 only, offered Y800
// through the tee, which takes any type) fails SetFormat, and the graph streams as before.
TEST_P(RenderStream, SetFormatTheGraphCannotFollowFailsAndKeepsTheGraph) {
    ComPtr<IBaseFilter> source;
    ASSERT_EQ(createFilter(source.out()), S_OK);
    brightSettings(source.get());
    BuiltGraph built;
    ASSERT_TRUE(SUCCEEDED(built.build(source.get(), *GetParam(), kNullRenderer, MEDIASUBTYPE_RGB8)));
    ComPtr<IPin> pin(outputPin(source.get()));
    ComPtr<IPin> grabbed(grabberInput(built));
    ASSERT_TRUE(grabbed);
    ComPtr<IAMStreamConfig> config;
    ASSERT_EQ(source->QueryInterface(IID_IAMStreamConfig, config.outVoid()), S_OK);
    AM_MEDIA_TYPE* type = nullptr;
    VIDEO_STREAM_CONFIG_CAPS caps;
    ASSERT_EQ(config->GetStreamCaps(kY800At640, &type, reinterpret_cast<BYTE*>(&caps)), S_OK);
    const HRESULT result = config->SetFormat(type);
    freeType(type);
    EXPECT_TRUE(FAILED(result)) << std::hex << result;
    AM_MEDIA_TYPE* current = nullptr;
    ASSERT_EQ(config->GetFormat(&current), S_OK);
    EXPECT_TRUE(IsEqualGUID(current->subtype, MEDIASUBTYPE_RGB8));
    EXPECT_EQ(videoInfo(current)->bmiHeader.biWidth, 1280);
    freeType(current);
    expectConnectedSize(pin.get(), 1280, 1024);
    expectConnectedSize(grabbed.get(), 1280, 1024);
    streamAndStop(built, pin.get(), 2);
}

INSTANTIATE_TEST_SUITE_P(Categories, RenderStream, ::testing::Values(&PIN_CATEGORY_CAPTURE, &PIN_CATEGORY_PREVIEW),
                         [](const ::testing::TestParamInfo<const GUID*>& category) {
                             return std::string(IsEqualGUID(*category.param, PIN_CATEGORY_CAPTURE) ? "Capture"
                                                                                                   : "Preview");
                         });

// The preview rendered into a window by the Video Renderer (needs a display).
TEST(VideoRenderer, PreviewGraphStreamsTheCameraAndStops) {
    ComPtr<IBaseFilter> source;
    ASSERT_EQ(createFilter(source.out()), S_OK);
    brightSettings(source.get());
    fixRow(source.get(), 8);  // 640 x 480 RGB8: the renderer draws palette images
    BuiltGraph built;
    ASSERT_EQ(built.build(source.get(), PIN_CATEGORY_PREVIEW, CLSID_VideoRenderer), VFW_S_NOPREVIEWPIN);
    EXPECT_TRUE(graphHolds(built.graph.get(), kSmartTee));
    ComPtr<IPin> pin(outputPin(source.get()));
    streamAndStop(built, pin.get(), 5);
}

// The preview graph simple capture applications build: RenderStream for the preview category with
// no renderer named. The builder puts a Smart Tee in and the graph picks the renderer; it connects
// with a type the Video Renderer draws (RGB8) and streams. A picture of the window goes to
// preview_images/ in the test's folder.
TEST(VideoRenderer, DefaultPreviewGraphConnectsAndShowsTheSky) {
    ComPtr<IBaseFilter> source;
    ASSERT_EQ(createFilter(source.out()), S_OK);
    brightSettings(source.get());
    ComPtr<IGraphBuilder> graph;
    ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, graph.outVoid()),
              S_OK);
    ComPtr<ICaptureGraphBuilder2> builder;
    ASSERT_EQ(CoCreateInstance(CLSID_CaptureGraphBuilder2, nullptr, CLSCTX_INPROC_SERVER, IID_ICaptureGraphBuilder2,
                               builder.outVoid()),
              S_OK);
    ASSERT_EQ(builder->SetFiltergraph(graph.get()), S_OK);
    ASSERT_EQ(graph->AddFilter(source.get(), L"BALOR(Native WDM)"), S_OK);
    EXPECT_EQ(builder->RenderStream(&PIN_CATEGORY_PREVIEW, &MEDIATYPE_Video, source.get(), nullptr, nullptr),
              VFW_S_NOPREVIEWPIN);
    EXPECT_TRUE(graphHolds(graph.get(), kSmartTee));
    ComPtr<IPin> pin(outputPin(source.get()));
    AM_MEDIA_TYPE connected = {};
    ASSERT_EQ(pin->ConnectionMediaType(&connected), S_OK);
    EXPECT_TRUE(IsEqualGUID(connected.subtype, MEDIASUBTYPE_RGB8));
    CoTaskMemFree(connected.pbFormat);

    ComPtr<IMediaControl> control;
    ASSERT_EQ(graph->QueryInterface(IID_IMediaControl, control.outVoid()), S_OK);
    ASSERT_TRUE(SUCCEEDED(control->Run()));
    OAFilterState state = State_Stopped;
    EXPECT_EQ(control->GetState(static_cast<LONG>(frameBoundMs(1000.0)), &state), S_OK);
    EXPECT_EQ(state, State_Running);
    // Frames go downstream (the pin counts them), and the renderer's window shows them.
    ComPtr<IAMDroppedFrames> frames;
    ASSERT_EQ(pin->QueryInterface(IID_IAMDroppedFrames, frames.outVoid()), S_OK);
    long delivered = 0;
    for (int attempt = 0; attempt < 200 && delivered < 5; ++attempt) {
        Sleep(20);  // the pin gives no notice of a delivery
        frames->GetNumNotDropped(&delivered);
    }
    EXPECT_GE(delivered, 5);
    long dropped = -1;
    EXPECT_EQ(frames->GetNumDropped(&dropped), S_OK);
    EXPECT_EQ(dropped, 0);
    // The renderer's window, as a picture.
    HWND shown = FindWindowW(nullptr, L"ActiveMovie Window");
    EXPECT_NE(shown, nullptr);
    if (shown) {
        CreateDirectoryA("preview_images", nullptr);
        EXPECT_TRUE(saveWindowPng(shown, "preview_images/default_preview.png"));
    }
    const ULONGLONG before = GetTickCount64();
    EXPECT_EQ(control->Stop(), S_OK);
    EXPECT_LT(millisecondsSince(before), frameBoundMs(1000.0));
}

class TakingTurns : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(createFilter(first.out()), S_OK);
        ASSERT_EQ(createFilter(second.out()), S_OK);
        brightSettings(first.get());
    }
    ComPtr<IBaseFilter> first;
    ComPtr<IBaseFilter> second;
};

TEST_F(TakingTurns, TwoFiltersStreamAtOnceEachAtItsOwnSizeWithOneCameraCallAtATime) {
    CaptureGraph large;
    CaptureGraph small;
    ASSERT_EQ(large.build(first.get(), false), S_OK);
    ASSERT_EQ(small.build(second.get(), false), S_OK);
    fixRow(first.get(), 2);   // 800 x 600 Y800
    fixRow(second.get(), 8);  // 640 x 480 RGB8
    ASSERT_EQ(large.connect(), S_OK);
    ASSERT_EQ(small.connect(), S_OK);

    // Controls changed all the while, from a thread of the application's.
    std::atomic<bool> streaming{true};
    std::thread controls([&] {
        ComPtr<IAMVideoProcAmp> amplifier;
        ComPtr<IAMCameraControl> camera;
        second->QueryInterface(IID_IAMVideoProcAmp, amplifier.outVoid());
        first->QueryInterface(IID_IAMCameraControl, camera.outVoid());
        for (LONG k = 0; streaming; ++k) {
            amplifier->Set(VideoProcAmp_Gain, kFullGain - k % 2, 0);
            camera->Set(CameraControl_Exposure, kOneSecondStep, 0);
            Sleep(1);
        }
    });
    simbus_reset_most_callers();
    ASSERT_TRUE(SUCCEEDED(large.run()));
    ASSERT_TRUE(SUCCEEDED(small.run()));
    EXPECT_TRUE(large.recorder.waitFor(6));
    EXPECT_TRUE(small.recorder.waitFor(6));
    EXPECT_EQ(large.stop(), S_OK);
    std::vector<ReceivedSample> smallSamples = small.recorder.take();
    // The other filter streams on after the first one stopped.
    EXPECT_TRUE(small.recorder.waitFor(2));
    EXPECT_EQ(small.stop(), S_OK);
    streaming = false;
    controls.join();
    EXPECT_EQ(simbus_most_callers(), 1);
    EXPECT_GE(small.recorder.take().size(), 2u);

    std::vector<ReceivedSample> largeSamples = large.recorder.take();
    ASSERT_GE(largeSamples.size(), 6u);
    ASSERT_GE(smallSamples.size(), 6u);
    for (size_t k = 0; k < 6; ++k) {
        EXPECT_EQ(largeSamples[k].size, 480000) << k;
        EXPECT_EQ(smallSamples[k].size, 307200) << k;
    }
    // Each stream's frames are the sky at its own size.
    expect_sky_frame(largeSamples[5].bytes.data(), 800, 600);
    expect_sky_frame(smallSamples[5].bytes.data(), 640, 480);
}

TEST_F(TakingTurns, AControlCallWaitsForTheFrameInFlightAndTakesEffectFromTheNext) {
    CaptureGraph graph;
    ASSERT_EQ(graph.build(first.get(), false), S_OK);
    fixRow(first.get(), 9);  // 320 x 240
    ASSERT_EQ(graph.connect(), S_OK);
    ComPtr<IAMCameraControl> camera;
    ComPtr<IAMVideoProcAmp> amplifier;
    ASSERT_EQ(first->QueryInterface(IID_IAMCameraControl, camera.outVoid()), S_OK);
    ASSERT_EQ(first->QueryInterface(IID_IAMVideoProcAmp, amplifier.outVoid()), S_OK);
    ASSERT_EQ(camera->Set(CameraControl_Exposure, kLongestStep, 0), S_OK);

    simbus_reset_most_callers();
    ASSERT_TRUE(SUCCEEDED(graph.run()));
    ASSERT_TRUE(graph.recorder.waitFor(1));
    // The streaming thread is now inside the next exposure; the call waits for that frame only.
    const ULONGLONG before = GetTickCount64();
    ASSERT_EQ(amplifier->Set(VideoProcAmp_Gain, 37, 0), S_OK);
    EXPECT_LT(millisecondsSince(before), frameBoundMs(64000.0));
    const int journalStart = journalSize();
    ASSERT_TRUE(graph.recorder.waitFor(3));
    EXPECT_EQ(graph.stop(), S_OK);
    EXPECT_EQ(simbus_most_callers(), 1);

    // The next frame the camera is programmed for carries the new gain (10 x 37).
    bool programmed = false;
    for (const std::string& entry : journalFrom(journalStart)) {
        if (entry.rfind("ProgramCamera(", 0) != 0) continue;
        EXPECT_EQ(entry, "ProgramCamera(64000, 0, 0, 320, 240, 370, 370, 370, 370)");
        programmed = true;
        break;
    }
    EXPECT_TRUE(programmed);
    camera->Set(CameraControl_Exposure, kOneSecondStep, 0);
}

// Two filters streaming 64 s exposures (640 ms at the tests' time scale): right after a sample of
// the first came, the second filter's frame is in flight and the first's thread waits for its
// turn. A control call then waits for that frame only, and so does the first filter's Stop (its
// waiting read gives up its turn), not for the first filter's next frame too.
TEST_F(TakingTurns, WithTwoFiltersStreamingACallWaitsOnlyForTheFrameInFlight) {
    CaptureGraph one;
    CaptureGraph other;
    ASSERT_EQ(one.build(first.get(), false), S_OK);
    ASSERT_EQ(other.build(second.get(), false), S_OK);
    fixRow(first.get(), 9);
    fixRow(second.get(), 9);
    ASSERT_EQ(one.connect(), S_OK);
    ASSERT_EQ(other.connect(), S_OK);
    one.recorder.keepBytes(false);
    other.recorder.keepBytes(false);
    ComPtr<IAMCameraControl> camera;
    ComPtr<IAMVideoProcAmp> amplifier;
    ASSERT_EQ(first->QueryInterface(IID_IAMCameraControl, camera.outVoid()), S_OK);
    ASSERT_EQ(second->QueryInterface(IID_IAMVideoProcAmp, amplifier.outVoid()), S_OK);
    ASSERT_EQ(camera->Set(CameraControl_Exposure, kLongestStep, 0), S_OK);
    const double frameMs = 64000.0 * timeScale();

    ASSERT_TRUE(SUCCEEDED(one.run()));
    ASSERT_TRUE(SUCCEEDED(other.run()));
    ASSERT_TRUE(other.recorder.waitFor(1));
    // A sample of the first filter came: the second filter's frame is in flight now.
    one.recorder.take();
    ASSERT_TRUE(one.recorder.waitFor(1));
    ULONGLONG before = GetTickCount64();
    ASSERT_EQ(amplifier->Set(VideoProcAmp_Gain, 37, 0), S_OK);
    const double controlMs = millisecondsSince(before);
    // One frame, with half a frame of slack; waiting for two frames takes twice as long.
    EXPECT_LT(controlMs, frameMs * 1.5);

    one.recorder.take();
    ASSERT_TRUE(one.recorder.waitFor(1));
    before = GetTickCount64();
    EXPECT_EQ(one.stop(), S_OK);
    const double stopMs = millisecondsSince(before);
    EXPECT_LT(stopMs, frameMs * 1.5);
    EXPECT_EQ(other.stop(), S_OK);
    camera->Set(CameraControl_Exposure, kOneSecondStep, 0);
}

}  // namespace
