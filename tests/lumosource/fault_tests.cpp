// Capture graphs while the camera fails: an exposure that never ends, the camera unplugged
// mid-stream. The stream keeps its time stamps, a frame that does not come is delivered as the
// previous one (black before the first), Stop returns within the frame wait, and frames come again
// once the camera does.
#include <gtest/gtest.h>

#include <kelvarin/kelvarin.h>

#include <algorithm>

#include "lumosource_test.h"
#include "simbus.h"

namespace {

constexpr LONG kOneSecondStep = 0;  // 2^0 s: bright enough for every frame to differ by its noise
constexpr double kExposureMs = 1000;
constexpr LONG kFullGain = 100;
constexpr int kRow320 = 9;  // 320 x 240 RGB8
constexpr REFERENCE_TIME kInterval320 = 208333;
// Kelvarin gives up on a frame after the exposure plus its margin, counted on the real clock; the
// slack covers a loaded machine.
constexpr double kFrameBoundMs = kExposureMs + KELVARIN_FRAME_WAIT_MARGIN_MS;
constexpr double kSlackMs = 3000;

class Faults : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(createFilter(filter.out()), S_OK);
        ComPtr<IAMCameraControl> camera;
        ComPtr<IAMVideoProcAmp> amplifier;
        ComPtr<IAMStreamConfig> config;
        ASSERT_EQ(filter->QueryInterface(IID_IAMCameraControl, camera.outVoid()), S_OK);
        ASSERT_EQ(filter->QueryInterface(IID_IAMVideoProcAmp, amplifier.outVoid()), S_OK);
        ASSERT_EQ(filter->QueryInterface(IID_IAMStreamConfig, config.outVoid()), S_OK);
        ASSERT_EQ(camera->Set(CameraControl_Exposure, kOneSecondStep, 0), S_OK);
        ASSERT_EQ(amplifier->Set(VideoProcAmp_Gain, kFullGain, 0), S_OK);
        ASSERT_EQ(graph.build(filter.get(), false), S_OK);
        AM_MEDIA_TYPE* type = nullptr;
        VIDEO_STREAM_CONFIG_CAPS caps;
        ASSERT_EQ(config->GetStreamCaps(kRow320, &type, reinterpret_cast<BYTE*>(&caps)), S_OK);
        ASSERT_EQ(config->SetFormat(type), S_OK);
        freeType(type);
        ASSERT_EQ(graph.connect(), S_OK);
    }
    void TearDown() override {
        for (int fault = 0; fault < SIMBUS_FAULT_COUNT; ++fault) simbus_set_fault(fault, -1);
    }
    // Stops the graph and returns how long Stop took, in milliseconds.
    double timedStop() {
        ULONGLONG before = GetTickCount64();
        EXPECT_EQ(graph.stop(), S_OK);
        return static_cast<double>(GetTickCount64() - before);
    }

    ComPtr<IBaseFilter> filter;
    CaptureGraph graph;
};

void expectContiguousTimeStamps(const std::vector<ReceivedSample>& samples) {
    for (size_t k = 0; k < samples.size(); ++k) {
        EXPECT_EQ(samples[k].timeResult, S_OK) << k;
        EXPECT_EQ(samples[k].start, static_cast<REFERENCE_TIME>(k) * kInterval320) << k;
        EXPECT_EQ(samples[k].end, static_cast<REFERENCE_TIME>(k + 1) * kInterval320) << k;
        EXPECT_EQ(samples[k].actual, 320 * 240) << k;
    }
}

// Three frames, then one exposure that never ends: the fourth sample repeats the third, time stamps
// run on, and the exposure in flight ends as soon as the camera answers again.
TEST_F(Faults, AFrameThatDoesNotComeRepeatsThePreviousOne) {
    simbus_set_fault(SIMBUS_FAULT_ENDLESS_EXPOSURE, 3);
    ASSERT_TRUE(SUCCEEDED(graph.run()));
    ASSERT_TRUE(graph.recorder.waitFor(4));
    simbus_set_fault(SIMBUS_FAULT_ENDLESS_EXPOSURE, -1);
    ASSERT_TRUE(graph.recorder.waitFor(6));
    EXPECT_EQ(graph.stop(), S_OK);
    std::vector<ReceivedSample> samples = graph.recorder.take();
    ASSERT_GE(samples.size(), 6u);

    expectContiguousTimeStamps(samples);
    EXPECT_NE(samples[1].bytes, samples[0].bytes);  // frames differ by their noise
    EXPECT_NE(samples[2].bytes, samples[1].bytes);
    EXPECT_EQ(samples[3].bytes, samples[2].bytes);
    EXPECT_NE(samples[4].bytes, samples[3].bytes);
    EXPECT_NE(samples[5].bytes, samples[4].bytes);
}

// A camera that delivers nothing from the start: the first sample is black, not the allocation's
// leftovers; the first frame that comes replaces it.
TEST_F(Faults, BeforeTheFirstFrameTheSampleIsBlack) {
    simbus_set_fault(SIMBUS_FAULT_ENDLESS_EXPOSURE, 0);
    ASSERT_TRUE(SUCCEEDED(graph.run()));
    ASSERT_TRUE(graph.recorder.waitFor(1));
    simbus_set_fault(SIMBUS_FAULT_ENDLESS_EXPOSURE, -1);
    ASSERT_TRUE(graph.recorder.waitFor(2));
    EXPECT_EQ(graph.stop(), S_OK);
    std::vector<ReceivedSample> samples = graph.recorder.take();
    ASSERT_GE(samples.size(), 2u);

    expectContiguousTimeStamps(samples);
    const std::vector<BYTE>& first = samples[0].bytes;
    ASSERT_EQ(first.size(), 320u * 240u);
    EXPECT_TRUE(std::all_of(first.begin(), first.end(), [](BYTE b) { return b == 0; }));
    // The sky's background lies well above black.
    const std::vector<BYTE>& second = samples[1].bytes;
    EXPECT_GT(std::count_if(second.begin(), second.end(), [](BYTE b) { return b != 0; }), 320 * 240 / 2);
}

// Unplugged after two frames: the stream repeats the second, Stop during the next frame wait
// returns once Kelvarin gives up on it, and after plugging back in the camera streams again
// without being opened anew (each frame programs it).
TEST_F(Faults, UnpluggedCameraStopsWithinTheFrameWaitAndStreamsOncePluggedBack) {
    simbus_set_fault(SIMBUS_FAULT_UNPLUGGED, 2);
    ASSERT_TRUE(SUCCEEDED(graph.run()));
    ASSERT_TRUE(graph.recorder.waitFor(3));
    // The thread is now waiting for the fourth frame.
    const int journalStart = journalSize();
    EXPECT_LT(timedStop(), kFrameBoundMs + kSlackMs);
    std::vector<std::string> journal = journalFrom(journalStart);
    ASSERT_FALSE(journal.empty());
    EXPECT_EQ(journal.back(), "CancelExposure()");
    std::vector<ReceivedSample> samples = graph.recorder.take();
    ASSERT_GE(samples.size(), 3u);
    expectContiguousTimeStamps(samples);
    EXPECT_NE(samples[1].bytes, samples[0].bytes);
    EXPECT_EQ(samples[2].bytes, samples[1].bytes);

    simbus_set_fault(SIMBUS_FAULT_UNPLUGGED, -1);
    ASSERT_TRUE(SUCCEEDED(graph.run()));
    ASSERT_TRUE(graph.recorder.waitFor(2));
    EXPECT_EQ(graph.stop(), S_OK);
    std::vector<ReceivedSample> again = graph.recorder.take();
    ASSERT_GE(again.size(), 2u);
    expectContiguousTimeStamps(again);
    EXPECT_NE(again[0].bytes, samples[2].bytes);
    EXPECT_NE(again[1].bytes, again[0].bytes);
}

}  // namespace
