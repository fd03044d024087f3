// GetImageData and GetROIImageData: depth, channels, scaling and rectangles of a known frame.
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <climits>
#include <string>
#include <vector>

#include "frame_test_support.h"

namespace kelvarin::test {
namespace {

// CIRMA at 640 x 480, 8 bits: the raw byte at (row, column) is (row x 3 + column x 5) mod 256, so
// the image byte at (x, y) is that of (y + 12, x + 32).
uint8_t cirmaImage(int x, int y) { return static_cast<uint8_t>((y + 12) * 3 + (x + 32) * 5); }

class ImageDeliveryTest : public FrameTest {
protected:
    void openCirma() {
        open("CIRMA", type::cirma);
        SetResolution(640, 480);
        Bytes transfer(416 + 692 * 504, 0xEE);
        for (int r = 0; r < 504; ++r)
            for (int c = 0; c < 692; ++c) transfer[416 + size_t(r) * 692 + c] = uint8_t(r * 3 + c * 5);
        TransferDouble::transfer = transfer;
    }
    // KELMO at 1664 x 1015: straight samples after 1120, sample i of the image = 1000 + i % 50000.
    void openKelmo1664() {
        open("KELMO", type::kelmo);
        SetResolution(1664, 1015);
        BeginLive();
        Bytes transfer(size_t{state().transferChunkSize} * state().transferChunkCount);
        for (size_t i = 0; i < 1664 * 1015; ++i) putBigEndian(transfer, 1120 + i, uint16_t(1000 + i % 50000));
        TransferDouble::transfer = transfer;
    }
    static cv::Mat expectedCirma() {
        cv::Mat image(480, 640, CV_8UC1);
        for (int y = 0; y < 480; ++y)
            for (int x = 0; x < 640; ++x) image.at<uint8_t>(y, x) = cirmaImage(x, y);
        return image;
    }
};

TEST_F(ImageDeliveryTest, FrameAtItsOwnSizeAndDepthIsDeliveredAsRead) {
    openCirma();
    Bytes out(640 * 480, 0);
    GetImageData(640, 480, 8, 1, out.data());
    EXPECT_EQ(GetLastFrameStatus(), KELVARIN_FRAME_DELIVERED);
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) ASSERT_EQ(out[size_t(y) * 640 + x], cirmaImage(x, y)) << x << "," << y;
}

TEST_F(ImageDeliveryTest, DepthConversionsKeepTheHighByteOrShiftIntoIt) {
    openCirma();
    Bytes out(640 * 480 * 2, 0);
    GetImageData(640, 480, 16, 1, out.data());
    for (int y = 0; y < 480; y += 7)
        for (int x = 0; x < 640; x += 3) ASSERT_EQ(littleEndianAt(out, size_t(y) * 640 + x), cirmaImage(x, y) * 256);

    openKelmo1664();
    Bytes out8(1664 * 1015, 0);
    GetImageData(1664, 1015, 8, 1, out8.data());
    EXPECT_EQ(GetLastFrameStatus(), KELVARIN_FRAME_DELIVERED);
    for (size_t i = 0; i < out8.size(); i += 5) ASSERT_EQ(out8[i], (1000 + i % 50000) >> 8) << i;
}

TEST_F(ImageDeliveryTest, NearestNeighbourScaling) {
    openCirma();
    // Half size: every second sample of every second row. Rows of 213 bytes are padded to 216.
    Bytes half(320 * 240, 0);
    GetImageData(320, 240, 8, 1, half.data());
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x) ASSERT_EQ(half[size_t(y) * 320 + x], cirmaImage(2 * x, 2 * y));
    Bytes odd(216 * 2, 0xCC);
    GetImageData(213, 2, 8, 1, odd.data());
    EXPECT_EQ(odd[0], cirmaImage(0, 0));
    EXPECT_EQ(odd[216 + 212], cirmaImage(cvFloor(212 * 640.0 / 213), 240));
    // Double size, 16 bits: each sample twice in both directions.
    Bytes twice(1280 * 960 * 2, 0);
    GetImageData(1280, 960, 16, 1, twice.data());
    EXPECT_EQ(littleEndianAt(twice, size_t(959) * 1280 + 1279), cirmaImage(639, 479) * 256);
    EXPECT_EQ(littleEndianAt(twice, size_t(3) * 1280 + 5), cirmaImage(2, 1) * 256);
}

// Three channels: CIRMA's mosaic starts green-red, type 53's green-blue; other models repeat grey.
TEST_F(ImageDeliveryTest, ColourFromEachModelsMosaic) {
    openCirma();
    Bytes out(640 * 480 * 3, 0);
    GetImageData(640, 480, 8, 3, out.data());
    cv::Mat expected;
    cv::cvtColor(expectedCirma(), expected, cv::COLOR_BayerGR2BGR);
    EXPECT_EQ(0, std::memcmp(out.data(), expected.data, out.size()));

    open("ARDEN:6:colour", type::arden6);
    const int rawWidth = state().rawWidth, rawHeight = state().rawHeight;
    const int width = state().width, height = state().height;
    Bytes transfer(5 + size_t(rawWidth) * rawHeight);
    for (size_t i = 5; i < transfer.size(); ++i) transfer[i] = uint8_t(i * 7 / 3);
    TransferDouble::transfer = transfer;
    cv::Mat mosaic(height, width, CV_8UC1);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            mosaic.at<uint8_t>(y, x) = transfer[5 + size_t(y + state().cropTop) * rawWidth + x + state().cropLeft];
    cv::cvtColor(mosaic, expected, cv::COLOR_BayerGB2BGR);
    out.assign(size_t(width) * height * 3, 0);
    GetImageData(width, height, 8, 3, out.data());
    EXPECT_EQ(0, std::memcmp(out.data(), expected.data, out.size()));

    openKelmo1664();
    out.assign(832 * 4 * 3, 0);
    GetImageData(832, 4, 8, 3, out.data());  // scaled after the conversion
    EXPECT_EQ(out[3 * 833], out[3 * 833 + 1]);
    EXPECT_EQ(out[3 * 833 + 1], out[3 * 833 + 2]);
    // Output (1, 1) samples frame (2, 253).
    EXPECT_EQ(out[3 * (832 + 1)], uint8_t((1000 + (253 * 1664 + 2) % 50000) >> 8));
}

// End to end with the simulated sky: the red reference star at the image centre comes out red,
// from 8-bit frames and from type 53's 16-bit ones (its mosaic phase kept), with the balance the
// open gave.
TEST_F(KelvarinTest, ColourModelsDeliverTheRedStarRed) {
    const struct {
        const char* camera;
        CameraTypeCode code;
        int32_t width, height, bits;
    } cases[] = {{"CIRMA", type::cirma, 640, 480, 8},
                 {"ARDEN:6:colour", type::arden6, 1280, 960, 8},
                 {"ARDEN:6:colour", type::arden6, 1280, 960, 16}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.camera) + " " + std::to_string(c.bits));
        connect(c.camera);
        ASSERT_EQ(OpenCameraById(c.code), c.code);
        if (c.bits == 16) SetTransferBit(16);
        SetExposeTime(200);
        SetGain(300);
        SetResolution(c.width, c.height);
        BeginLive();
        const int32_t width = state().width, height = state().height;
        Bytes bgr(size_t(width) * height * 3);
        GetImageData(width, height, 8, 3, bgr.data());
        ASSERT_EQ(GetLastFrameStatus(), KELVARIN_FRAME_DELIVERED);
        // A channel summed over a 9 x 9 square at (x, y), less the same square of sky 40 pixels away.
        const auto starLight = [&](int channel) {
            const auto sum = [&](int cx, int cy) {
                int total = 0;
                for (int y = cy - 4; y <= cy + 4; ++y)
                    for (int x = cx - 4; x <= cx + 4; ++x) total += bgr[(size_t(y) * width + x) * 3 + channel];
                return total;
            };
            return sum(width / 2, height / 2) - sum(width / 2 + 40, height / 2 + 40);
        };
        const int red = starLight(2), blue = starLight(0);
        EXPECT_GT(red, 15) << "red " << red << " blue " << blue;
        EXPECT_GT(red, 2 * blue) << "red " << red << " blue " << blue;
    }
}

TEST_F(ImageDeliveryTest, RectangleIsCutAtItsOwnSize) {
    openCirma();
    Bytes out(32 * 40 * 2, 0);
    GetROIImageData(10, 20, 32, 40, 16, 1, out.data());
    EXPECT_EQ(GetLastFrameStatus(), KELVARIN_FRAME_DELIVERED);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 32; ++x)
            ASSERT_EQ(littleEndianAt(out, size_t(y) * 32 + x), cirmaImage(10 + x, 20 + y) * 256);
    // The whole frame, and a rectangle reaching exactly the right and bottom edges.
    Bytes whole(640 * 480, 0);
    GetROIImageData(0, 0, 640, 480, 8, 1, whole.data());
    EXPECT_EQ(whole[size_t(479) * 640 + 639], cirmaImage(639, 479));
    Bytes edge(40 * 8, 0);
    GetROIImageData(600, 472, 40, 8, 8, 1, edge.data());
    EXPECT_EQ(GetLastFrameStatus(), KELVARIN_FRAME_DELIVERED);
    EXPECT_EQ(edge[7 * 40 + 39], cirmaImage(639, 479));
    // Colour of a rectangle at the frame's corner: the frame's own conversion.
    Bytes colour(4 * 4 * 3, 0);
    GetROIImageData(0, 0, 4, 4, 8, 3, colour.data());
    cv::Mat expected;
    cv::cvtColor(expectedCirma()(cv::Rect(0, 0, 4, 4)).clone(), expected, cv::COLOR_BayerGR2BGR);
    EXPECT_EQ(0, std::memcmp(colour.data(), expected.data, colour.size()));
}

TEST_F(ImageDeliveryTest, RefusedRequestsWriteNothing) {
    openCirma();
    const struct {
        int32_t left, top, width, height, bits, channels;
    } rectangles[] = {
        {601, 0, 40, 480, 8, 1},                                 // one past the right edge
        {0, 473, 640, 8, 8, 1},                                  // one past the bottom
        {-1, 0, 10, 10, 8, 1},                                   // negative corner
        {0, -5, 10, 10, 8, 1},      {INT32_MAX, 0, 1, 1, 8, 1},  // corner + size overflows
        {0, 0, INT32_MAX, 1, 8, 1}, {0, 0, 0, 10, 8, 1},         // empty
        {0, 0, 10, -10, 8, 1},      {0, 0, 10, 10, 12, 1},       // depth
        {0, 0, 10, 10, 8, 2},                                    // channels
        {0, 0, 10, 10, 0, 4},
    };
    const Bytes untouched(4096, 0x3C);
    for (const auto& r : rectangles) {
        Bytes out = untouched;
        GetROIImageData(r.left, r.top, r.width, r.height, r.bits, r.channels, out.data());
        EXPECT_EQ(GetLastFrameStatus(), KELVARIN_FRAME_REFUSED) << r.left << " " << r.top << " " << r.width;
        EXPECT_EQ(out, untouched);
        if (r.bits != 8 || r.channels != 1 || r.width <= 0 || r.height <= 0) {  // GetImageData refuses these too
            GetImageData(r.width, r.height, r.bits, r.channels, out.data());
            EXPECT_EQ(GetLastFrameStatus(), KELVARIN_FRAME_REFUSED);
            EXPECT_EQ(out, untouched);
        }
    }
    Bytes out = untouched;
    GetImageData(0, 480, 8, 1, out.data());
    EXPECT_EQ(GetLastFrameStatus(), KELVARIN_FRAME_REFUSED);
    GetImageData(640, 480, 8, 1, nullptr);
    EXPECT_EQ(GetLastFrameStatus(), KELVARIN_FRAME_REFUSED);
    GetROIImageData(0, 0, 1, 1, 8, 1, nullptr);
    EXPECT_EQ(GetLastFrameStatus(), KELVARIN_FRAME_REFUSED);
    // A result too large for any 32-bit buffer.
    GetImageData(65536, 65536, 16, 3, out.data());
    EXPECT_EQ(GetLastFrameStatus(), KELVARIN_FRAME_REFUSED);
    EXPECT_EQ(out, untouched);
}

TEST_F(ImageDeliveryTest, BinnedFrameIsWhatTheRectangleIsCheckedAgainst) {
    openCirma();
    SetBin(2, 2);
    Bytes out(320 * 240, 0);
    GetROIImageData(0, 0, 320, 240, 8, 1, out.data());
    EXPECT_EQ(GetLastFrameStatus(), KELVARIN_FRAME_DELIVERED);
    const int sum = cirmaImage(2, 4) + cirmaImage(3, 4) + cirmaImage(2, 5) + cirmaImage(3, 5);
    EXPECT_EQ(out[2 * 320 + 1], std::min(sum, 255));
    GetROIImageData(0, 0, 321, 1, 8, 1, out.data());
    EXPECT_EQ(GetLastFrameStatus(), KELVARIN_FRAME_REFUSED);
}

// CIRMA's 500-wide mode binned: 250-sample rows, packed in the frame, padded to 252 when delivered.
TEST_F(ImageDeliveryTest, BinnedRowsOfAWidthNotAMultipleOfFourKeepTheirSamples) {
    open("CIRMA", type::cirma);
    SetResolution(500, 300);
    SetBin(2, 2);
    ASSERT_EQ(state().rawHeight, 300);
    Bytes transfer(272 + 692 * 300, 0xEE);  // 136 pad words, then 692 x 300 raw bytes
    for (int r = 0; r < 300; ++r)
        for (int c = 0; c < 692; ++c) transfer[272 + size_t(r) * 692 + c] = uint8_t((r + c) % 60);
    TransferDouble::transfer = transfer;
    // The image is cut at (90, 0); binned sample (x, y) sums image (2x .. 2x + 1, 2y .. 2y + 1).
    const auto binned = [](int x, int y) {
        int sum = 0;
        for (int dy = 0; dy < 2; ++dy)
            for (int dx = 0; dx < 2; ++dx) sum += (2 * y + dy + 2 * x + dx + 90) % 60;
        return std::min(sum, 255);
    };
    Bytes frame = frameBuffer();
    const Frame f = getFrame(frame);
    ASSERT_EQ(f.width, 250);
    EXPECT_EQ(frame[size_t(149) * 250 + 249], binned(249, 149));
    Bytes out(252 * 150, 0);
    GetImageData(250, 150, 8, 1, out.data());
    for (int y = 0; y < 150; ++y)
        for (int x = 0; x < 250; ++x) ASSERT_EQ(out[size_t(y) * 252 + x], binned(x, y)) << x << "," << y;
    Bytes cut(12 * 3, 0);
    GetROIImageData(240, 147, 10, 3, 8, 1, cut.data());
    EXPECT_EQ(cut[2 * 12 + 9], binned(249, 149));
}

// Right after load JOSKA has no size yet while its transfer fields would fill a whole frame
// buffer: a frame of no size is refused without a read.
TEST_F(ImageDeliveryTest, NoFrameBeforeAnySize) {
    open("JOSKA", type::joska);
    ASSERT_EQ(state().width, 0);
    state().transferChunkSize = static_cast<uint32_t>(GetMaxFrameLength());
    state().transferChunkCount = 1;
    TransferDouble::transfer = Bytes(state().transferChunkSize, 0x77);
    const Bytes untouched(64, 0x3C);
    Bytes out = untouched;
    GetImageData(8, 8, 8, 1, out.data());
    EXPECT_EQ(GetLastFrameStatus(), KELVARIN_FRAME_REFUSED);
    EXPECT_EQ(out, untouched);
    GetROIImageData(0, 0, 1, 1, 16, 1, out.data());
    EXPECT_EQ(GetLastFrameStatus(), KELVARIN_FRAME_REFUSED);
    EXPECT_EQ(out, untouched);
    EXPECT_TRUE(journalOf({"readUSB2B"}).empty());
}

TEST_F(ImageDeliveryTest, NothingOpenMeansNoFrame) {
    const Bytes untouched(64, 0x3C);
    Bytes out = untouched;
    GetImageData(4, 4, 8, 1, out.data());
    EXPECT_EQ(GetLastFrameStatus(), KELVARIN_FRAME_NO_CAMERA);
    GetROIImageData(0, 0, 4, 4, 8, 1, out.data());
    EXPECT_EQ(GetLastFrameStatus(), KELVARIN_FRAME_NO_CAMERA);
    EXPECT_EQ(out, untouched);
    EXPECT_TRUE(journal().empty());
}

}  // namespace
}  // namespace kelvarin::test
