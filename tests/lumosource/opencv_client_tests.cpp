// OpenCV's DirectShow capture backend as the client: LumoSource registered as a video input
// device, opened as camera 0 with cv::CAP_DSHOW, set to 640 x 480, read and released, twice in
// one process, as applications built on OpenCV do.
#include <gtest/gtest.h>

#include <kelvarin/kelvarin.h>
#include <windows.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include "frame_checks.h"

namespace {

constexpr int kFrames = 5;
constexpr int kEarlierFrames = 3;
constexpr double kOneSecondStep = 0;  // exposure 2^0 s, through IAMCameraControl
constexpr double kFullGain = 100;     // through IAMVideoProcAmp

double timeScale() {
    const char* text = getenv("KELVARIN_SIM_TIME_SCALE");
    return text ? atof(text) : 1.0;
}

// Registers LumoSource.ax (beside the test) for the test's process, as regsvr32 does, and
// unregisters it at the end.
class Registered : public ::testing::Environment {
public:
    void SetUp() override { ASSERT_EQ(call("DllRegisterServer"), S_OK); }
    void TearDown() override { EXPECT_EQ(call("DllUnregisterServer"), S_OK); }

private:
    static HRESULT call(const char* entry) {
        HMODULE module = LoadLibraryW(L"LumoSource.ax");
        if (!module) return HRESULT_FROM_WIN32(GetLastError());
        auto function = reinterpret_cast<HRESULT(WINAPI*)()>(reinterpret_cast<void*>(GetProcAddress(module, entry)));
        const HRESULT result = function ? function() : E_FAIL;
        FreeLibrary(module);
        return result;
    }
};

TEST(OpenCvClient, OpensTheCameraReadsTheSkyAndReleasesTwice) {
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(::testing::Message() << "round " << round);
        cv::VideoCapture capture(0, cv::CAP_DSHOW);
        ASSERT_TRUE(capture.isOpened());
        EXPECT_TRUE(capture.set(cv::CAP_PROP_FRAME_WIDTH, 640));
        EXPECT_TRUE(capture.set(cv::CAP_PROP_FRAME_HEIGHT, 480));
        EXPECT_TRUE(capture.set(cv::CAP_PROP_EXPOSURE, kOneSecondStep));
        EXPECT_TRUE(capture.set(cv::CAP_PROP_GAIN, kFullGain));
        EXPECT_EQ(capture.get(cv::CAP_PROP_FRAME_WIDTH), 640);
        EXPECT_EQ(capture.get(cv::CAP_PROP_FRAME_HEIGHT), 480);

        // Frames taken before the settings changed: the one OpenCV holds, the one being delivered and
        // the one in flight.
        cv::Mat frame;
        for (int k = 0; k < kEarlierFrames; ++k) ASSERT_TRUE(capture.read(frame));
        for (int k = 0; k < kFrames; ++k) {
            ASSERT_TRUE(capture.read(frame)) << k;
            ASSERT_EQ(frame.cols, 640);
            ASSERT_EQ(frame.rows, 480);
            cv::Scalar mean, deviation;
            cv::meanStdDev(frame, mean, deviation);
            EXPECT_GT(mean[0], 1.0) << k;  // not black
            EXPECT_GT(deviation[0], 1.0) << k;
        }
        // The grey camera image, as it is or in three equal channels, rows in the camera's order.
        cv::Mat grey = frame.clone();
        if (frame.type() == CV_8UC3) {
            cv::Mat channels[3];
            cv::split(frame, channels);
            EXPECT_EQ(cv::norm(channels[0], channels[1], cv::NORM_INF), 0);
            EXPECT_EQ(cv::norm(channels[0], channels[2], cv::NORM_INF), 0);
            grey = channels[1];
        }
        ASSERT_EQ(grey.type(), CV_8UC1);
        ASSERT_TRUE(grey.isContinuous());

        // Release stops the graph: within the frame in flight, with Kelvarin's frame margin.
        const ULONGLONG before = GetTickCount64();
        capture.release();
        const double releaseMs = static_cast<double>(GetTickCount64() - before);
        EXPECT_LT(releaseMs, (1000.0 + KELVARIN_FRAME_WAIT_MARGIN_MS) * timeScale() + 2000.0);
        EXPECT_FALSE(capture.isOpened());
        expect_sky_frame(grey.data, 640, 480);
    }
}

// Every size the camera lists, in one process, each after another size was streamed: the order
// opens at 640 x 480 first, as OpenCV itself does, and asks for the largest size right after.
TEST(OpenCvClient, ReachesEverySizeInOneProcess) {
    struct Size {
        int width;
        int height;
    };
    const Size sizes[] = {{640, 480}, {1280, 1024}, {320, 240}, {1024, 768}, {800, 600}, {1280, 1024}};
    for (const Size& size : sizes) {
        SCOPED_TRACE(::testing::Message() << size.width << " x " << size.height);
        cv::VideoCapture capture(0, cv::CAP_DSHOW);
        ASSERT_TRUE(capture.isOpened());
        EXPECT_TRUE(capture.set(cv::CAP_PROP_FRAME_WIDTH, size.width));
        EXPECT_TRUE(capture.set(cv::CAP_PROP_FRAME_HEIGHT, size.height));
        EXPECT_EQ(capture.get(cv::CAP_PROP_FRAME_WIDTH), size.width);
        EXPECT_EQ(capture.get(cv::CAP_PROP_FRAME_HEIGHT), size.height);
        cv::Mat frame;
        for (int k = 0; k < 2; ++k) ASSERT_TRUE(capture.read(frame)) << k;
        EXPECT_EQ(frame.cols, size.width);
        EXPECT_EQ(frame.rows, size.height);
        capture.release();
    }
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new Registered);
    return RUN_ALL_TESTS();
}
