// The nearest-neighbour kernel samples exactly as OpenCV's INTER_NEAREST does, for every pixel size
// the image delivery uses and for shrinking, growing and odd ratios.
#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "capture/frame_kernels.h"

namespace kelvarin {
namespace {

TEST(FrameKernelTest, NearestScalingSamplesAsOpenCvDoes) {
    const struct {
        int type;
        // Channels times bytes per channel: CV_16UC3 gives 3 x 2 = 6.
        size_t pixelBytes;
    } types[] = {{CV_8UC1, 1}, {CV_16UC1, 2}, {CV_8UC3, 3}, {CV_16UC3, 6}};
    const struct {
        int sourceWidth, sourceHeight, targetWidth, targetHeight;
    } sizes[] = {{640, 480, 320, 240}, {640, 480, 213, 2}, {1280, 1024, 1920, 1536}, {7, 5, 3, 11},
                 {1664, 1015, 832, 4}, {3, 3, 1000, 1},    {1392, 1040, 1391, 1039}, {100, 100, 99, 101}};
    // The fixed seed gives the same pixels on every run, so a mismatch can be reproduced.
    cv::RNG random(7);
    // Carried from one call to the next, so the kernel also meets what a different size or pixel
    // type left behind.
    std::vector<size_t> offsets;
    for (const auto& t : types)
        for (const auto& size : sizes) {
            cv::Mat source(size.sourceHeight, size.sourceWidth, t.type);
            random.fill(source, cv::RNG::UNIFORM, 0, 65535);
            cv::Mat expected;
            // Zero factors make OpenCV derive the scale from the two sizes: 7 columns to 3 gives
            // 7/3, so target columns 0, 1 and 2 sample source columns 0, 2 and 4.
            cv::resize(source, expected, cv::Size(size.targetWidth, size.targetHeight), 0, 0, cv::INTER_NEAREST);
            cv::Mat actual(size.targetHeight, size.targetWidth, t.type, cv::Scalar::all(0));
            scaleNearest({source.data, source.step, source.cols, source.rows},
                         {actual.data, actual.step, actual.cols, actual.rows}, t.pixelBytes, offsets);
            // The infinity norm is the largest difference in any channel, so 0 means the images
            // are identical.
            EXPECT_EQ(cv::norm(actual, expected, cv::NORM_INF), 0)
                << size.sourceWidth << "x" << size.sourceHeight << " to " << size.targetWidth << "x"
                << size.targetHeight << ", " << t.pixelBytes << " bytes a pixel";
        }
}

}  // namespace
}  // namespace kelvarin
