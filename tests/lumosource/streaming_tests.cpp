// Capture graphs LumoSource -> Sample Grabber -> Null Renderer at several formats: sample sizes,
// time stamps, the camera's bytes, row 0 taking the streamed size, and Stop during an exposure.
#include <gtest/gtest.h>

#include <kelvarin/kelvarin.h>
#include <math.h>

#include <algorithm>
#include <memory>

#include "frame_checks.h"
#include "lumosource_ids.h"
#include "lumosource_test.h"

namespace {

constexpr LONG kOneSecondStep = 0;  // 2^0 s: bright enough to show the star field
constexpr LONG kLongestStep = 6;    // 2^6 s = 64000 ms
constexpr LONG kFullGain = 100;

class Streaming : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(createFilter(filter.out()), S_OK);
        ASSERT_EQ(filter->QueryInterface(IID_IAMStreamConfig, config.outVoid()), S_OK);
        ASSERT_EQ(filter->QueryInterface(IID_IAMCameraControl, camera.outVoid()), S_OK);
        ComPtr<IAMVideoProcAmp> amplifier;
        ASSERT_EQ(filter->QueryInterface(IID_IAMVideoProcAmp, amplifier.outVoid()), S_OK);
        ASSERT_EQ(camera->Set(CameraControl_Exposure, kOneSecondStep, 0), S_OK);
        ASSERT_EQ(amplifier->Set(VideoProcAmp_Gain, kFullGain, 0), S_OK);
    }
    void fixRow(int row) {
        AM_MEDIA_TYPE* type = nullptr;
        VIDEO_STREAM_CONFIG_CAPS caps;
        ASSERT_EQ(config->GetStreamCaps(row, &type, reinterpret_cast<BYTE*>(&caps)), S_OK);
        ASSERT_EQ(config->SetFormat(type), S_OK);
        freeType(type);
    }
    // Runs until count samples arrived, stops, and returns them.
    std::vector<ReceivedSample> capture(CaptureGraph& graph, size_t count) {
        EXPECT_TRUE(SUCCEEDED(graph.run()));
        EXPECT_TRUE(graph.recorder.waitFor(count));
        EXPECT_EQ(graph.stop(), S_OK);
        return graph.recorder.take();
    }
    ComPtr<IBaseFilter> filter;
    ComPtr<IAMStreamConfig> config;
    ComPtr<IAMCameraControl> camera;
};

TEST_F(Streaming, RunsStopsAndRunsAgainAtSeveralFormats) {
    // Rows other than 0, whose size does not follow the streamed one.
    struct Case {
        int row;
        LONG width;
        LONG height;
        REFERENCE_TIME interval;  // 10,000,000 / fps
        long sampleSize;          // width x height, rows of whole 32-bit words
    };
    const Case cases[] = {
        {3, 640, 480, 500000, 307200},
        {9, 320, 240, 208333, 76800},
        {1, 1024, 768, 909090, 786432},
        {5, 1280, 1024, 1250000, 1310720},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "row " << c.row);
        CaptureGraph graph;
        ASSERT_EQ(graph.build(filter.get(), false), S_OK);
        fixRow(c.row);
        ASSERT_EQ(graph.connect(), S_OK);
        AM_MEDIA_TYPE connected = {};
        ASSERT_EQ(graph.sourcePin()->ConnectionMediaType(&connected), S_OK);
        EXPECT_EQ(videoInfo(&connected)->bmiHeader.biWidth, c.width);
        EXPECT_EQ(videoInfo(&connected)->bmiHeader.biHeight, c.height);
        CoTaskMemFree(connected.pbFormat);

        for (int run = 0; run < 2; ++run) {
            int journalStart = journalSize();
            std::vector<ReceivedSample> samples = capture(graph, 3);
            ASSERT_GE(samples.size(), 3u);
            for (size_t k = 0; k < samples.size(); ++k) {
                EXPECT_EQ(samples[k].timeResult, S_OK) << k;
                EXPECT_EQ(samples[k].start, static_cast<REFERENCE_TIME>(k) * c.interval) << k;
                EXPECT_EQ(samples[k].end, static_cast<REFERENCE_TIME>(k + 1) * c.interval) << k;
                EXPECT_EQ(samples[k].size, c.sampleSize) << k;
                EXPECT_EQ(samples[k].actual, c.sampleSize) << k;
            }
            // Live mode ends with the thread: StopLive is the last camera call, and comes once.
            std::vector<std::string> journal = journalFrom(journalStart);
            ASSERT_FALSE(journal.empty());
            EXPECT_EQ(journal.back(), "CancelExposure()");
            EXPECT_EQ(std::count(journal.begin(), journal.end(), "CancelExposure()"), 1);

            // The rows as the camera delivers them: the star field of a frame read directly, in the
            // same row order.
            SCOPED_TRACE(::testing::Message() << "run " << run);
            expect_sky_frame(samples[1].bytes.data(), c.width, c.height);
        }
    }
}

TEST_F(Streaming, SetFormatOnAConnectedPinReconnectsItWithTheNewType) {
    CaptureGraph graph;
    ASSERT_EQ(graph.build(filter.get(), false), S_OK);
    fixRow(3);
    ASSERT_EQ(graph.connect(), S_OK);
    fixRow(9);  // 320 x 240 RGB8, 208333 per frame
    AM_MEDIA_TYPE connected = {};
    ASSERT_EQ(graph.sourcePin()->ConnectionMediaType(&connected), S_OK);
    const VIDEOINFOHEADER* info = videoInfo(&connected);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->bmiHeader.biWidth, 320);
    EXPECT_EQ(info->bmiHeader.biHeight, 240);
    EXPECT_TRUE(IsEqualGUID(connected.subtype, MEDIASUBTYPE_RGB8));
    CoTaskMemFree(connected.pbFormat);
    std::vector<ReceivedSample> samples = capture(graph, 2);
    ASSERT_GE(samples.size(), 2u);
    EXPECT_EQ(samples[1].size, 76800);
    EXPECT_EQ(samples[1].start, 208333);
    EXPECT_EQ(samples[1].end, 416666);
}

TEST_F(Streaming, SetFormatIsRefusedUnlessStopped) {
    CaptureGraph graph;
    ASSERT_EQ(graph.build(filter.get(), false), S_OK);
    fixRow(3);  // 640 x 480 Y800
    ASSERT_EQ(graph.connect(), S_OK);
    AM_MEDIA_TYPE* other = proposal(MEDIASUBTYPE_RGB8, 320, 240, 8, 0);
    ASSERT_TRUE(SUCCEEDED(graph.run()));
    ASSERT_TRUE(graph.recorder.waitFor(1));
    EXPECT_EQ(config->SetFormat(other), VFW_E_NOT_STOPPED);
    EXPECT_EQ(config->SetFormat(nullptr), VFW_E_NOT_STOPPED);
    ASSERT_TRUE(SUCCEEDED(graph.pause()));
    EXPECT_EQ(config->SetFormat(other), VFW_E_NOT_STOPPED);
    ASSERT_EQ(graph.stop(), S_OK);
    graph.recorder.take();

    // The stream kept the connected type: whole 640 x 480 frames in 640 x 480 samples.
    std::vector<ReceivedSample> samples = capture(graph, 2);
    ASSERT_GE(samples.size(), 2u);
    EXPECT_EQ(samples[1].size, 307200);
    expect_sky_frame(samples[1].bytes.data(), 640, 480);
    // Stopped, the change is taken.
    EXPECT_EQ(config->SetFormat(other), S_OK);
    freeType(other);
}

TEST_F(Streaming, SetFormatThatTheConnectedPinRefusesChangesNothing) {
    CaptureGraph graph;
    ASSERT_EQ(graph.build(filter.get(), false, &kSubtypeY800), S_OK);  // the grabber takes Y800 only
    fixRow(3);
    ASSERT_EQ(graph.connect(), S_OK);
    AM_MEDIA_TYPE* rgb8 = proposal(MEDIASUBTYPE_RGB8, 320, 240, 8, 0);
    EXPECT_EQ(config->SetFormat(rgb8), VFW_E_TYPE_NOT_ACCEPTED);
    freeType(rgb8);

    ComPtr<IPin> connectedTo;
    EXPECT_EQ(graph.sourcePin()->ConnectedTo(connectedTo.out()), S_OK);
    AM_MEDIA_TYPE connected = {};
    ASSERT_EQ(graph.sourcePin()->ConnectionMediaType(&connected), S_OK);
    EXPECT_TRUE(IsEqualGUID(connected.subtype, kSubtypeY800));
    EXPECT_EQ(videoInfo(&connected)->bmiHeader.biWidth, 640);
    CoTaskMemFree(connected.pbFormat);
    AM_MEDIA_TYPE* current = nullptr;
    ASSERT_EQ(config->GetFormat(&current), S_OK);
    EXPECT_TRUE(IsEqualGUID(current->subtype, kSubtypeY800));
    EXPECT_EQ(videoInfo(current)->bmiHeader.biWidth, 640);
    freeType(current);
    // Still one format fixed, and the graph streams it.
    ComPtr<IEnumMediaTypes> types;
    ASSERT_EQ(graph.sourcePin()->EnumMediaTypes(types.out()), S_OK);
    EXPECT_EQ(types->Skip(1), S_OK);
    EXPECT_EQ(types->Skip(1), S_FALSE);
    std::vector<ReceivedSample> samples = capture(graph, 2);
    ASSERT_GE(samples.size(), 2u);
    EXPECT_EQ(samples[1].size, 307200);

    // A type the grabber takes is still a change that reconnects the pin.
    AM_MEDIA_TYPE* y800 = proposal(kSubtypeY800, 320, 240, 8, 0);
    EXPECT_EQ(config->SetFormat(y800), S_OK);
    freeType(y800);
    ASSERT_EQ(graph.sourcePin()->ConnectionMediaType(&connected), S_OK);
    EXPECT_EQ(videoInfo(&connected)->bmiHeader.biWidth, 320);
    CoTaskMemFree(connected.pbFormat);
}

// While the pin that streamed stays connected, row 0 carries the streamed size; once it is
// disconnected, row 0 is 1280 x 1024 again, so that every size is offered to the next host.
TEST_F(Streaming, RowZeroTakesTheStreamedSizeWhileTheConnectionHoldsIt) {
    auto graph = std::make_unique<CaptureGraph>();
    ASSERT_EQ(graph->build(filter.get(), false), S_OK);
    fixRow(8);  // 640 x 480 RGB8
    ASSERT_EQ(graph->connect(), S_OK);
    capture(*graph, 1);
    AM_MEDIA_TYPE* type = nullptr;
    VIDEO_STREAM_CONFIG_CAPS caps;
    ASSERT_EQ(config->GetStreamCaps(0, &type, reinterpret_cast<BYTE*>(&caps)), S_OK);
    const VIDEOINFOHEADER* info = videoInfo(type);
    ASSERT_NE(info, nullptr);
    // Row 0 keeps its Y800 code and 8 frames per second.
    EXPECT_EQ(info->bmiHeader.biWidth, 640);
    EXPECT_EQ(info->bmiHeader.biHeight, 480);
    EXPECT_EQ(info->bmiHeader.biCompression, 0x30303859u);
    EXPECT_EQ(info->AvgTimePerFrame, 1250000);
    EXPECT_EQ(info->bmiHeader.biSizeImage, 307200u);
    EXPECT_EQ(caps.InputSize.cx, 640);
    EXPECT_EQ(caps.InputSize.cy, 480);
    freeType(type);

    // Stopped but connected: still held. Disconnected: given back.
    ASSERT_EQ(config->GetStreamCaps(0, &type, reinterpret_cast<BYTE*>(&caps)), S_OK);
    EXPECT_EQ(videoInfo(type)->bmiHeader.biWidth, 640);
    freeType(type);
    ASSERT_EQ(graph->graph()->Disconnect(graph->sourcePin()), S_OK);
    ASSERT_EQ(config->GetStreamCaps(0, &type, reinterpret_cast<BYTE*>(&caps)), S_OK);
    EXPECT_EQ(videoInfo(type)->bmiHeader.biWidth, 1280);
    EXPECT_EQ(videoInfo(type)->bmiHeader.biHeight, 1024);
    EXPECT_EQ(videoInfo(type)->bmiHeader.biSizeImage, 1310720u);
    EXPECT_EQ(caps.InputSize.cx, 1280);
    freeType(type);
    graph.reset();
}

TEST_F(Streaming, StopDuringALongExposureReturnsWithinThatExposure) {
    CaptureGraph graph;
    ASSERT_EQ(graph.build(filter.get(), false), S_OK);
    fixRow(9);
    ASSERT_EQ(graph.connect(), S_OK);
    ASSERT_EQ(camera->Set(CameraControl_Exposure, kLongestStep, 0), S_OK);
    // The device clock runs KELVARIN_SIM_TIME_SCALE times real time.
    const char* scaleText = getenv("KELVARIN_SIM_TIME_SCALE");
    const double scale = scaleText ? atof(scaleText) : 1.0;
    const double exposureMs = 64000.0 * scale;
    const double boundMs = exposureMs + KELVARIN_FRAME_WAIT_MARGIN_MS * scale;

    ASSERT_TRUE(SUCCEEDED(graph.run()));
    ASSERT_TRUE(graph.recorder.waitFor(1));
    // The thread is now inside the next exposure.
    int journalStart = journalSize();
    ULONGLONG before = GetTickCount64();
    EXPECT_EQ(graph.stop(), S_OK);
    double stopMs = static_cast<double>(GetTickCount64() - before);
    EXPECT_LT(stopMs, boundMs + 2000.0);
    // The thread's last frame call ends before live mode is stopped.
    std::vector<std::string> journal = journalFrom(journalStart);
    ASSERT_FALSE(journal.empty());
    EXPECT_EQ(journal.back(), "CancelExposure()");
    EXPECT_EQ(std::count(journal.begin(), journal.end(), "CancelExposure()"), 1);
    camera->Set(CameraControl_Exposure, kOneSecondStep, 0);
}

// With a clock, each sample is stamped with the stream time its frame came at: stamps advance as
// the frames arrive (here every 80 ms of real time at an 8 s exposure), not by the row's nominal
// 20.8 ms. The first sample after each Run is a discontinuity, and no frame is dropped.
TEST_F(Streaming, WithAClockSamplesCarryTheStreamTimeTheirFramesCameAt) {
    CaptureGraph graph;
    ASSERT_EQ(graph.build(filter.get(), false), S_OK);
    fixRow(9);  // 320 x 240, nominal 208333 per frame
    ASSERT_EQ(graph.connect(), S_OK);
    ComPtr<IReferenceClock> clock;
    ASSERT_EQ(CoCreateInstance(CLSID_SystemClock, nullptr, CLSCTX_INPROC_SERVER, IID_IReferenceClock,
                               clock.outVoid()),
              S_OK);
    ComPtr<IMediaFilter> graphFilter;
    ASSERT_EQ(graph.graph()->QueryInterface(IID_IMediaFilter, graphFilter.outVoid()), S_OK);
    ASSERT_EQ(graphFilter->SetSyncSource(clock.get()), S_OK);
    graph.recorder.useClock(clock.get());
    graph.recorder.keepBytes(false);
    constexpr LONG kEightSecondStep = 3;
    ASSERT_EQ(camera->Set(CameraControl_Exposure, kEightSecondStep, 0), S_OK);
    const char* scaleText = getenv("KELVARIN_SIM_TIME_SCALE");
    const double scale = scaleText ? atof(scaleText) : 1.0;
    const REFERENCE_TIME exposure = static_cast<REFERENCE_TIME>(8000.0 * scale * 10000.0);  // 100 ns
    constexpr REFERENCE_TIME kNominal = 208333;
    constexpr REFERENCE_TIME kTolerance = 200000;  // 20 ms between a frame's arrival and its delivery

    ComPtr<IPin> pin(outputPin(filter.get()));
    ComPtr<IAMDroppedFrames> dropped;
    ASSERT_EQ(pin->QueryInterface(IID_IAMDroppedFrames, dropped.outVoid()), S_OK);
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(::testing::Message() << "run " << run);
        ASSERT_TRUE(SUCCEEDED(graph.run()));
        ASSERT_TRUE(graph.recorder.waitFor(6));
        long delivered = 0;
        long lost = -1;
        EXPECT_EQ(dropped->GetNumNotDropped(&delivered), S_OK);
        EXPECT_EQ(dropped->GetNumDropped(&lost), S_OK);
        EXPECT_GE(delivered, 5);
        EXPECT_EQ(lost, 0);
        long average = 0;
        EXPECT_EQ(dropped->GetAverageFrameSize(&average), S_OK);
        EXPECT_EQ(average, 76800);
        long numbers[4] = {};
        long copied = -1;
        EXPECT_EQ(dropped->GetDroppedInfo(4, numbers, &copied), S_OK);
        EXPECT_EQ(copied, 0);
        ASSERT_EQ(graph.stop(), S_OK);
        std::vector<ReceivedSample> samples = graph.recorder.take();
        // Samples taken while the graph was still paused (the pin starts then) carry no time; the
        // first of the run is a discontinuity.
        size_t first = 0;
        while (first < samples.size() && samples[first].timeResult == VFW_E_SAMPLE_TIME_NOT_SET) ++first;
        EXPECT_LE(first, 1u);
        ASSERT_GE(samples.size(), first + 4);
        for (size_t k = first; k < samples.size(); ++k) {
            EXPECT_EQ(samples[k].timeResult, S_OK) << k;
            EXPECT_EQ(samples[k].discontinuity, k == first) << k;
            EXPECT_EQ(samples[k].end - samples[k].start, kNominal) << k;
            if (k == first) continue;
            const REFERENCE_TIME stamped = samples[k].start - samples[k - 1].start;
            const REFERENCE_TIME arrived = samples[k].arrival - samples[k - 1].arrival;
            EXPECT_GE(stamped, exposure) << k;
            EXPECT_LT(stamped > arrived ? stamped - arrived : arrived - stamped, kTolerance) << k;
        }
    }
    camera->Set(CameraControl_Exposure, kOneSecondStep, 0);
}

// A type the pin does not offer is refused as one, whichever way it is proposed.
TEST_F(Streaming, ATypeThePinDoesNotTakeIsNotAccepted) {
    CaptureGraph graph;
    ASSERT_EQ(graph.build(filter.get(), false), S_OK);
    ComPtr<IEnumPins> pins;
    ComPtr<IBaseFilter> grabber;
    ASSERT_EQ(graph.graph()->FindFilterByName(L"grabber", grabber.out()), S_OK);
    ASSERT_EQ(grabber->EnumPins(pins.out()), S_OK);
    ComPtr<IPin> grabberInput;
    ASSERT_EQ(pins->Next(1, grabberInput.out(), nullptr), S_OK);
    // 640 x 480 RGB8 at another frame rate than row 8's.
    AM_MEDIA_TYPE* otherRate = proposal(MEDIASUBTYPE_RGB8, 640, 480, 8, 333333);
    EXPECT_EQ(graph.graph()->ConnectDirect(graph.sourcePin(), grabberInput.get(), otherRate), VFW_E_TYPE_NOT_ACCEPTED);
    EXPECT_EQ(graph.sourcePin()->Connect(grabberInput.get(), otherRate), VFW_E_TYPE_NOT_ACCEPTED);
    freeType(otherRate);
    ComPtr<IPin> connected;
    EXPECT_EQ(graph.sourcePin()->ConnectedTo(connected.out()), VFW_E_NOT_CONNECTED);
}

}  // namespace
