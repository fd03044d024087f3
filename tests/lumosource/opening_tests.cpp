// The first filter of a process opens the camera, sets its exposure and gain, and builds the
// format table; later filters make no camera call, however many threads create them at once.
#include <gtest/gtest.h>

#include <kelvarin/kelvarin.h>

#include <algorithm>
#include <thread>

#include "lumosource_test.h"

namespace {

constexpr int kExposureControl = 8;
constexpr int kGainControl = 6;

int countEntries(const std::vector<std::string>& journal, const std::string& entry) {
    return static_cast<int>(std::count(journal.begin(), journal.end(), entry));
}

int formatCount(IBaseFilter* filter) {
    ComPtr<IAMStreamConfig> config;
    if (FAILED(filter->QueryInterface(IID_IAMStreamConfig, config.outVoid()))) return -1;
    int count = 0;
    int size = 0;
    config->GetNumberOfCapabilities(&count, &size);
    return count;
}

TEST(Opening, FirstFilterOpensTheBalorCameraWithExposure3AndGain3) {
    ASSERT_EQ(journalSize(), 0);
    ComPtr<IBaseFilter> first;
    ASSERT_EQ(createFilter(first.out()), S_OK);
    // OpenCameraById(51) reaches BALORDLL as openUSB(0); exposure and gain are kept for the next frame.
    std::vector<std::string> journal = journalFrom(0);
    ASSERT_FALSE(journal.empty());
    EXPECT_EQ(journal.front(), "openUSB(0)");
    EXPECT_EQ(countEntries(journal, "openUSB(0)"), 1);
    EXPECT_EQ(GetValue(kExposureControl), 3.0);
    EXPECT_EQ(GetValue(kGainControl), 3.0);
    EXPECT_EQ(formatCount(first.get()), 10);

    int before = journalSize();
    ComPtr<IBaseFilter> second;
    ASSERT_EQ(createFilter(second.out()), S_OK);
    EXPECT_EQ(journalSize(), before);
    EXPECT_EQ(formatCount(second.get()), 10);
}

TEST(ConcurrentOpening, FiltersCreatedOnManyThreadsAtOnceOpenTheCameraOnce) {
    ASSERT_EQ(journalSize(), 0);
    constexpr int kThreads = 8;
    HANDLE start = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    IBaseFilter* filters[kThreads] = {};
    HRESULT results[kThreads] = {};
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            CoInitializeEx(nullptr, COINIT_MULTITHREADED);
            WaitForSingleObject(start, INFINITE);
            results[i] = createFilter(&filters[i]);
            CoUninitialize();
        });
    }
    SetEvent(start);
    for (std::thread& thread : threads) thread.join();
    CloseHandle(start);

    EXPECT_EQ(countEntries(journalFrom(0), "openUSB(0)"), 1);
    for (int i = 0; i < kThreads; ++i) {
        ASSERT_EQ(results[i], S_OK) << i;
        EXPECT_EQ(formatCount(filters[i]), 10) << i;
        filters[i]->Release();
    }
}

}  // namespace
