// Endurance in one process: run/stop cycles and filter creations leave no thread or handle
// behind and never hang.
#include <gtest/gtest.h>

#include "lumosource_test.h"

namespace {

constexpr LONG kShortestStep = -10;
constexpr DWORD kRuntimeSlack = 3;

TEST(Endurance, HundredRunStopCyclesLeaveNoThreadOrHandle) {
    ComPtr<IBaseFilter> filter;
    ASSERT_EQ(createFilter(filter.out()), S_OK);
    ComPtr<IAMCameraControl> camera;
    ASSERT_EQ(filter->QueryInterface(IID_IAMCameraControl, camera.outVoid()), S_OK);
    ASSERT_EQ(camera->Set(CameraControl_Exposure, kShortestStep, 0), S_OK);
    ComPtr<IAMStreamConfig> config;
    ASSERT_EQ(filter->QueryInterface(IID_IAMStreamConfig, config.outVoid()), S_OK);
    AM_MEDIA_TYPE* smallest = proposal(MEDIASUBTYPE_RGB8, 320, 240, 8, 0);
    ASSERT_EQ(config->SetFormat(smallest), S_OK);
    freeType(smallest);

    CaptureGraph graph;
    ASSERT_EQ(graph.build(filter.get()), S_OK);
    graph.recorder.keepBytes(false);
    auto cycle = [&] {
        ASSERT_TRUE(SUCCEEDED(graph.run()));
        ASSERT_TRUE(graph.recorder.waitFor(1));
        ASSERT_EQ(graph.stop(), S_OK);
        std::vector<ReceivedSample> samples = graph.recorder.take();
        ASSERT_FALSE(samples.empty());
        EXPECT_EQ(samples[0].start, 0);
    };
    // The first runs let the runtime start the threads it keeps.
    cycle();
    cycle();
    DWORD handles = handleCount();
    DWORD threads = threadCount();
    for (int i = 0; i < 100; ++i) {
        SCOPED_TRACE(::testing::Message() << "cycle " << i);
        cycle();
        if (HasFatalFailure()) return;
    }
    // The runtime's thread pool may keep a worker or two more; a thread or handle left per cycle
    // would add a hundred.
    EXPECT_LE(threadCount(), threads + kRuntimeSlack);
    EXPECT_LE(handleCount(), handles + kRuntimeSlack);
}

TEST(Endurance, TwentyCreationsAndReleasesLeaveNoThreadOrHandle) {
    auto createAndRelease = [] {
        ComPtr<IBaseFilter> filter;
        ASSERT_EQ(createFilter(filter.out()), S_OK);
        ComPtr<IAMStreamConfig> config;
        ComPtr<IAMCameraControl> camera;
        ASSERT_EQ(filter->QueryInterface(IID_IAMStreamConfig, config.outVoid()), S_OK);
        ASSERT_EQ(filter->QueryInterface(IID_IAMCameraControl, camera.outVoid()), S_OK);
        ComPtr<IPin> pin(outputPin(filter.get()));
        ASSERT_TRUE(pin);
    };
    createAndRelease();
    DWORD handles = handleCount();
    DWORD threads = threadCount();
    for (int i = 0; i < 20; ++i) createAndRelease();
    EXPECT_LE(threadCount(), threads + kRuntimeSlack);
    EXPECT_LE(handleCount(), handles + kRuntimeSlack);
    auto canUnloadNow = lumoSourceEntry<HRESULT(WINAPI*)()>("DllCanUnloadNow");
    EXPECT_EQ(canUnloadNow(), S_OK);
}

}  // namespace
