#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "kelvarin/kelvarin.h"
#include "kelvarin_test.h"
#include "platform.h"

namespace kelvarin::test {
namespace {

using ImageHelperTest = KelvarinTest;
using Samples = std::vector<uint16_t>;

constexpr uint8_t sentinel = 0xA5;
constexpr int32_t pictureWidth = 192;
constexpr int32_t pictureHeight = 130;
constexpr size_t pictureBytes = 74880;  // 192 x 130 x 3
constexpr int32_t largest = std::numeric_limits<int32_t>::max();

Bytes sentinelBytes(size_t size) { return Bytes(size, sentinel); }

// ---- Bit16To8_Stretch ----------------------------------------------------------------------------

TEST_F(ImageHelperTest, StretchMapsEachSampleBetweenTheLimits) {
    struct Case {
        uint32_t low, high;  // as passed: only the low 16 bits count
        Samples samples;
        Bytes expected;
    };
    const Case cases[] = {
        // step (65535 - 0) / 256 = 255
        {0, 65535, {65535, 255, 254, 0, 510, 65534}, {255, 1, 0, 0, 2, 255}},
        // step 100 / 256 = 0, replaced by 1
        {1000, 1100, {1000, 1001, 1255, 1256, 999, 1254, 0}, {0, 1, 255, 255, 0, 254, 0}},
        // step (0 - 1000) / 256 = -3: 10 / -3 = -3 is 253; 64535 / -3 = -21511 = 0x...ABF9
        {1000, 0, {1001, 1010, 65535, 1000}, {0, 253, 249, 0}},
        // The same limits with high bits in their 32-bit slots
        {0x70000 + 1000, 0xFFFF0000 + 1100, {1000, 1001, 1255}, {0, 1, 255}},
    };
    for (const Case& c : cases) {
        Bytes target = sentinelBytes(c.samples.size() + 1);
        Bit16To8_Stretch(c.samples.data(), target.data(), static_cast<int32_t>(c.samples.size()), 1, c.low, c.high);
        Bytes expected = c.expected;
        expected.push_back(sentinel);  // nothing beyond width x height
        EXPECT_EQ(target, expected) << "low " << c.low << ", high " << c.high;
    }
}

TEST_F(ImageHelperTest, StretchCoversWidthTimesHeightSamples) {
    const Samples samples{256, 512, 768, 1024, 1280, 1536};  // 3 x 2, step 255 with low 0
    Bytes target = sentinelBytes(7);
    Bit16To8_Stretch(samples.data(), target.data(), 3, 2, 0, 65535);
    EXPECT_EQ(target, (Bytes{1, 2, 3, 4, 5, 6, sentinel}));
}

// Large images take every possible sample value through the same arithmetic as small ones.
TEST_F(ImageHelperTest, StretchOfEverySampleValue) {
    Samples samples(65536 + 3);
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<uint16_t>(i * 40503u);  // all 65,536 values
    const struct {
        uint16_t low, high;
    } limits[] = {{0, 65535}, {1000, 1100}, {1000, 0}, {30000, 40000}, {65535, 65535}};
    for (const auto& l : limits) {
        int step = (l.high - l.low) / 256;
        if (step == 0) step = 1;
        Bytes expected(samples.size());
        for (size_t i = 0; i < samples.size(); ++i) {
            const int level = samples[i] <= l.low ? 0 : (samples[i] - l.low) / step;
            expected[i] = static_cast<uint8_t>(level > 255 ? 255 : level & 0xFF);
        }
        Bytes target(samples.size());
        Bit16To8_Stretch(samples.data(), target.data(), static_cast<int32_t>(samples.size()), 1, l.low, l.high);
        EXPECT_EQ(target, expected) << "low " << l.low << ", high " << l.high;
    }
}

// ---- Bad input writes nothing ----------------------------------------------------------------------

struct BadSize {
    int32_t width, height;
};
// Negative sizes (both negative multiply to a positive count) and counts beyond 32 bits.
constexpr BadSize badSizes[] = {{-1, 4}, {4, -1}, {-2, -2}, {65536, 32768}, {largest, largest}};

TEST_F(ImageHelperTest, BadInputWritesNothing) {
    const Samples samples(64, 0xFF00);
    const Bytes untouched = sentinelBytes(pictureBytes);
    Bytes target = untouched;
    for (const BadSize& size : badSizes) {
        Bit16To8_Stretch(samples.data(), target.data(), size.width, size.height, 0, 65535);
        HistInfo(size.width, size.height, samples.data(), target.data(), 0);
        Smooth(size.width, size.height, 8, samples.data(), target.data(), 0);
        Smooth(size.width, size.height, 16, samples.data(), target.data(), 0);
        EXPECT_EQ(target, untouched) << size.width << " x " << size.height;
    }
    Bit16To8_Stretch(nullptr, target.data(), 4, 4, 0, 65535);
    Bit16To8_Stretch(samples.data(), nullptr, 4, 4, 0, 65535);
    HistInfo(4, 4, nullptr, target.data(), 0);
    HistInfo(4, 4, samples.data(), nullptr, 0);
    Smooth(4, 4, 8, nullptr, target.data(), 0);
    Smooth(4, 4, 8, samples.data(), nullptr, 0);
    for (const int32_t depth : {0, 1, 7, 9, 15, 32, -8})  // only 8 and 16 are image depths here
        Smooth(4, 4, depth, samples.data(), target.data(), 0);
    EXPECT_EQ(target, untouched);
}

// ---- HistInfo --------------------------------------------------------------------------------------

struct Bgr {
    uint8_t blue, green, red;
};
Bgr pixelAt(const Bytes& picture, int x, int y) {
    const size_t at = (static_cast<size_t>(y) * pictureWidth + x) * 3;
    return {picture[at], picture[at + 1], picture[at + 2]};
}

// The 256 x 100 plot drawn by hand, a red bar of heights[bin] pixels at the bottom of each column,
// scaled to the picture with the same bicubic resize.
Bytes expectedPicture(const std::vector<int>& heights) {
    cv::Mat plot(100, 256, CV_8UC3, cv::Scalar::all(0));
    for (int bin = 0; bin < 256; ++bin)
        for (int row = 100 - heights[bin]; row < 100; ++row) plot.at<cv::Vec3b>(row, bin) = cv::Vec3b(0, 0, 255);
    cv::Mat picture;
    cv::resize(plot, picture, cv::Size(pictureWidth, pictureHeight), 0, 0, cv::INTER_CUBIC);
    return Bytes(picture.data, picture.data + picture.total() * picture.elemSize());
}

TEST_F(ImageHelperTest, HistogramBarsScaleToTheFullestBinBelow255) {
    Samples samples;
    const auto add = [&](int count, uint16_t sample) { samples.insert(samples.end(), count, sample); };
    add(10, 0x0012);  // bin 0 is the fullest: 10 * 256 / 10 = 256, clipped to 100
    add(3, 0x01FF);   // bin 1: 3 * 256 / 10 = 76
    add(1, 0x02FE);   // bin 2: 256 / 10 = 25
    add(4, 0x6401);   // bin 100: 1024 / 10 = 102, clipped to 100
    add(50, 0xFF00);  // bin 255 is not part of the maximum: 12800 / 10, clipped to 100
    std::vector<int> heights(256, 0);
    heights[0] = 100;
    heights[1] = 76;
    heights[2] = 25;
    heights[100] = 100;
    heights[255] = 100;

    Bytes target = sentinelBytes(pictureBytes + 1);
    HistInfo(static_cast<int32_t>(samples.size()), 1, samples.data(), target.data(), 0);
    Bytes expected = expectedPicture(heights);
    expected.push_back(sentinel);
    EXPECT_EQ(target, expected);
}

TEST_F(ImageHelperTest, HistogramOfOnlyBin255IsAFullBarAtTheRightEdge) {
    Samples samples(4 * 6);
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<uint16_t>(0xFF00 + i * 7);
    Bytes target = sentinelBytes(pictureBytes);
    // The empty bins 0..254 give a maximum of 1, so bin 255 draws 24 * 256 pixels, clipped to 100.
    HistInfo(4, 6, samples.data(), target.data(), 0);
    // Plot column 255 lands at 255 x 192 / 256 = 191.25: the last picture column, in every row.
    for (int y = 0; y < pictureHeight; ++y) {
        EXPECT_GT(pixelAt(target, 191, y).red, 200) << "row " << y;
        for (int x = 0; x < 188; ++x) EXPECT_EQ(pixelAt(target, x, y).red, 0) << x << ", " << y;
        for (int x = 0; x < pictureWidth; ++x) {
            EXPECT_EQ(pixelAt(target, x, y).blue, 0) << x << ", " << y;
            EXPECT_EQ(pixelAt(target, x, y).green, 0) << x << ", " << y;
        }
    }
}

TEST_F(ImageHelperTest, HistogramOfNoSamplesIsAnEmptyPlot) {
    const uint16_t sample = 0x1234;
    for (const BadSize size : {BadSize{0, 5}, BadSize{5, 0}}) {
        Bytes target = sentinelBytes(pictureBytes);
        HistInfo(size.width, size.height, &sample, target.data(), 0);
        EXPECT_EQ(target, Bytes(pictureBytes, 0)) << size.width << " x " << size.height;
    }
}

// With a display the picture is also shown; without one no window opens. Either way the call
// returns at once with the target filled (the suite runs both headless and under a virtual display).
TEST_F(ImageHelperTest, HistogramWithShowFillsTheTargetWithOrWithoutDisplay) {
    const uint16_t sample = 0x0000;
    Bytes target = sentinelBytes(pictureBytes);
    HistInfo(1, 1, &sample, target.data(), 0x101);  // the low byte of the slot is what counts
    std::vector<int> heights(256, 0);
    heights[0] = 100;
    EXPECT_EQ(target, expectedPicture(heights));
}

// ---- Smooth ----------------------------------------------------------------------------------------

// The pixel bytes of a one-channel image whose rows are padded to 4 bytes.
Bytes pixelBytes(const Bytes& image, int32_t width, int32_t height, int32_t bytesPerSample, size_t rowBytes) {
    Bytes pixels;
    for (int32_t y = 0; y < height; ++y) {
        const auto row = image.begin() + static_cast<std::ptrdiff_t>(y * rowBytes);
        pixels.insert(pixels.end(), row, row + width * bytesPerSample);
    }
    return pixels;
}

TEST_F(ImageHelperTest, SmoothReturnsItsInputInPaddedRows) {
    struct Case {
        int32_t width, height, depth;
        size_t rowBytes;
    };
    const Case cases[] = {
        {5, 3, 8, 8},    // 5 bytes, padded to 8
        {3, 2, 16, 8},   // 6 bytes, padded to 8
        {4, 2, 8, 4},    // no padding
        {1, 1, 16, 4},   // 2 bytes, padded to 4
        {7, 3, 16, 16},  // 14 bytes, padded to 16
    };
    for (const Case& c : cases) {
        const int32_t bytesPerSample = c.depth / 8;
        Bytes source(c.rowBytes * c.height);
        // Every byte value in turn, so that both bytes of a 16-bit sample vary (0, 255, 0xFFFF included).
        for (size_t i = 0; i < source.size(); ++i) source[i] = static_cast<uint8_t>(i * 97 + 255);
        Bytes target = sentinelBytes(source.size() + 1);
        Smooth(c.width, c.height, c.depth, source.data(), target.data(), 0);
        EXPECT_EQ(pixelBytes(target, c.width, c.height, bytesPerSample, c.rowBytes),
                  pixelBytes(source, c.width, c.height, bytesPerSample, c.rowBytes))
            << c.width << " x " << c.height << ", depth " << c.depth;
        EXPECT_EQ(target.back(), sentinel);  // nothing beyond the last row
    }
}

// Smooth copies rows because OpenCV's grey-colour-grey chain gives every grey value back: checked
// here on OpenCV itself for every 8-bit and every 16-bit value, at a width that is padded.
TEST_F(ImageHelperTest, SmoothEqualsOpenCvsGreyColourGreyChainForEveryValue) {
    for (const int32_t depth : {8, 16}) {
        const int type = depth == 8 ? CV_8UC1 : CV_16UC1;
        const int32_t width = 257, height = depth == 8 ? 1 : 256;  // every value at least once
        const size_t rowBytes = (static_cast<size_t>(width) * (depth / 8) + 3) / 4 * 4;
        Bytes source(rowBytes * height);
        cv::Mat grey(height, width, type, source.data(), rowBytes);
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x) {
                const int value = (y * width + x) % (depth == 8 ? 256 : 65536);
                if (depth == 8)
                    grey.at<uint8_t>(y, x) = static_cast<uint8_t>(value);
                else
                    grey.at<uint16_t>(y, x) = static_cast<uint16_t>(value);
            }
        cv::Mat colour, chain;
        cv::cvtColor(grey, colour, cv::COLOR_GRAY2BGR);
        cv::cvtColor(colour, chain, cv::COLOR_RGBA2GRAY);
        Bytes target(source.size());
        cv::Mat result(height, width, type, target.data(), rowBytes);
        Smooth(width, height, depth, source.data(), target.data(), 0);
        EXPECT_EQ(cv::norm(result, chain, cv::NORM_INF), 0) << depth << " bits";
    }
}

TEST_F(ImageHelperTest, SmoothOfAnEmptyImageWritesNothing) {
    const Bytes source(16, 7);
    Bytes target = sentinelBytes(16);
    Smooth(0, 4, 8, source.data(), target.data(), 1);
    Smooth(4, 0, 16, source.data(), target.data(), 1);
    EXPECT_EQ(target, sentinelBytes(16));
}

TEST_F(ImageHelperTest, SmoothWithShowFillsTheTargetWithOrWithoutDisplay) {
    const Bytes source{0, 128, 255, 0, 1, 2, 3, 4};  // 3 x 2, 8-bit, rows of 4
    Bytes target = sentinelBytes(8);
    Smooth(3, 2, 8, source.data(), target.data(), 1);
    EXPECT_EQ(pixelBytes(target, 3, 2, 1, 4), (Bytes{0, 128, 255, 1, 2, 3}));
}

}  // namespace
}  // namespace kelvarin::test
