// Every model, mode, depth and binning from a known raw transfer: the simulated cameras deliver a
// transfer this test built from each family's raw layout (padding, header, line offset, sample
// order) with a coordinate pattern, and GetFrame, GetImageData and GetROIImageData must deliver
// exactly the samples the cutting, reassembly, binning, tone-curve and depth rules put at each
// place. The expected images are worked here from those rules alone; scaled ones are OpenCV's
// INTER_NEAREST of them (the rule the scaling follows).
#include <algorithm>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <string>
#include <vector>

#include "kelvarin_test.h"

namespace kelvarin::test {
namespace {

// Samples that tell every place apart (no shift, mirror or swap maps the pattern onto itself),
// quartered where four are summed so that the sums stay below the cap.
uint8_t pattern8(int x, int y, bool binned) {
    const auto v = static_cast<uint8_t>(x * 7 + y * 29 + x * y / 5);
    return binned ? uint8_t(v >> 2) : v;
}
uint16_t pattern16(int x, int y, bool binned) {
    const auto v = static_cast<uint16_t>(x * 131 + y * 1031 + x * y * 3 + 17);
    return binned ? uint16_t(v >> 2) : v;
}

// A one-channel image: rows of width samples (1 or 2 bytes, little-endian), stride bytes apart.
struct Image {
    int32_t width = 0, height = 0, bits = 8;
    size_t stride = 0;
    Bytes bytes;

    Image(int32_t w, int32_t h, int32_t b, size_t rowBytes)
        : width(w), height(h), bits(b), stride(rowBytes), bytes(rowBytes * size_t(h), 0) {}
    size_t bytesPerSample() const { return bits == 16 ? 2 : 1; }
    uint32_t at(int x, int y) const {
        const size_t i = size_t(y) * stride + size_t(x) * bytesPerSample();
        return bits == 16 ? uint32_t(bytes[i] | bytes[i + 1] << 8) : bytes[i];
    }
    void set(int x, int y, uint32_t v) {
        const size_t i = size_t(y) * stride + size_t(x) * bytesPerSample();
        bytes[i] = uint8_t(v);
        if (bits == 16) bytes[i + 1] = uint8_t(v >> 8);
    }
};
size_t padded(int32_t width, int32_t bits) { return (size_t(width) * (bits / 8) + 3) / 4 * 4; }
Image packedImage(int32_t w, int32_t h, int32_t bits) { return Image(w, h, bits, size_t(w) * (bits / 8)); }

// 2 x 2 binning: each output sample the sum of four, capped at the depth's largest value.
Image binned(const Image& in) {
    Image out = packedImage(in.width / 2, in.height / 2, in.bits);
    const uint32_t cap = in.bits == 16 ? 65535 : 255;
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x)
            out.set(x, y,
                    std::min(cap, in.at(2 * x, 2 * y) + in.at(2 * x + 1, 2 * y) + in.at(2 * x, 2 * y + 1) +
                                      in.at(2 * x + 1, 2 * y + 1)));
    return out;
}

// A rectangle of an image at another depth (16 to 8 keeps the high byte, 8 to 16 is value x 256),
// with rows padded to 4 bytes as the delivery calls write them.
Image delivered(const Image& frame, int left, int top, int w, int h, int32_t bits) {
    Image out(w, h, bits, padded(w, bits));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint32_t v = frame.at(left + x, top + y);
            out.set(x, y, frame.bits == bits ? v : (bits == 8 ? v >> 8 : v << 8));
        }
    return out;
}

// ---- The raw transfers and what each family makes of them. ----------------------------------

struct Transfer {
    Bytes bytes;
    Image image{0, 0, 8, 0};  // the frame GetFrame must leave, before binning
};

// Legacy CCDs and HALVIX: 2 x padWords bytes of padding, then the raw frame (8-bit, or 16-bit
// little-endian), the image its crop rectangle. Also the ARDEN cameras: a 5-byte header instead of
// the padding, 16-bit samples of type 53 most significant byte first.
struct CutLayout {
    size_t leadBytes;
    int rawWidth, rawHeight;
    int cropLeft, cropTop, cropWidth, cropHeight;
    bool mostSignificantFirst = false;
};

// The raw frame of layout l with sample(x, y) at each raw place, and its crop as the image.
template <typename Sample>
Transfer rawTransfer(const CutLayout& l, int32_t bits, Sample sample) {
    Transfer t;
    const size_t bytes = bits / 8;
    t.bytes.assign(l.leadBytes + size_t(l.rawWidth) * l.rawHeight * bytes, 0xEE);
    for (int y = 0; y < l.rawHeight; ++y)
        for (int x = 0; x < l.rawWidth; ++x) {
            uint8_t* at = t.bytes.data() + l.leadBytes + (size_t(y) * l.rawWidth + x) * bytes;
            const uint32_t v = sample(x, y);
            if (bits == 8) {
                at[0] = uint8_t(v);
            } else {
                at[l.mostSignificantFirst ? 1 : 0] = uint8_t(v);
                at[l.mostSignificantFirst ? 0 : 1] = uint8_t(v >> 8);
            }
        }
    t.image = Image(l.cropWidth, l.cropHeight, bits, padded(l.cropWidth, bits));
    for (int y = 0; y < l.cropHeight; ++y)
        for (int x = 0; x < l.cropWidth; ++x) t.image.set(x, y, sample(x + l.cropLeft, y + l.cropTop));
    return t;
}

Transfer cutTransfer(const CutLayout& l, int32_t bits, bool binning) {
    return rawTransfer(l, bits, [&](int x, int y) -> uint32_t {
        return bits == 8 ? pattern8(x, y, binning) : pattern16(x, y, binning);
    });
}

// ARDEN type 52 with row-noise removal: 1312-byte rows, each corrected against the mean of its
// bytes 0..13 and 1305..1310 (threshold 245 at gains up to 800), then the crop.
Transfer rowNoiseTransfer(const CutLayout& l) {
    Transfer t = cutTransfer(l, 8, false);
    Image corrected(l.rawWidth, l.rawHeight, 8, size_t(l.rawWidth));
    for (int y = 0; y < l.rawHeight; ++y) {
        int sum = 0;
        for (int x = 0; x < 14; ++x) sum += pattern8(x, y, false);
        for (int x = 1305; x <= 1310; ++x) sum += pattern8(x, y, false);
        const int mean = sum / 20;
        for (int x = 0; x < l.rawWidth; ++x) {
            const int b = pattern8(x, y, false);
            const int v = b - mean + 10;
            corrected.set(x, y, x < 14 ? b : (v > 245 ? 255 : (v < 0 ? 0 : v)));
        }
    }
    for (int y = 0; y < l.cropHeight; ++y)
        for (int x = 0; x < l.cropWidth; ++x) t.image.set(x, y, corrected.at(x + l.cropLeft, y + l.cropTop));
    return t;
}

// BALOR: width x height bytes.
Transfer balorTransfer(int w, int h, bool binning) { return cutTransfer({0, w, h, 0, 0, w, h}, 8, binning); }

// Register-block CCDs: lineOffset samples, then verticalSize lines of lineSize 16-bit samples,
// big-endian (LORVA/MIRVA: as their camera sends them, little-endian); KELMO's full width sends
// the even lines first, then the odd ones.
enum class Rule { swap, sum, average, interleave, asSent };
struct BlockLayout {
    int lineSize, lines, lineOffset;
    Rule rule;
    int width, height;  // the image GetFrame reports
};

Transfer blockTransfer(const BlockLayout& l) {
    Transfer t;
    const size_t samples = size_t(l.lineOffset) + size_t(l.lineSize) * l.lines;
    t.bytes.assign(samples * 2, 0);
    const bool littleEndian = l.rule == Rule::asSent;
    const auto put = [&](size_t k, uint16_t v) {
        t.bytes[2 * k + (littleEndian ? 1 : 0)] = uint8_t(v >> 8);
        t.bytes[2 * k + (littleEndian ? 0 : 1)] = uint8_t(v);
    };
    for (int k = 0; k < l.lineOffset; ++k) put(size_t(k), 0xEEEE);
    for (int j = 0; j < l.lines; ++j) {
        // Transfer line j holds sensor line y.
        const int y = l.rule != Rule::interleave ? j : (j < l.lines / 2 ? 2 * j : 2 * (j - l.lines / 2) + 1);
        for (int x = 0; x < l.lineSize; ++x)
            put(size_t(l.lineOffset) + size_t(j) * l.lineSize + x, pattern16(x, y, false));
    }
    t.image = packedImage(l.width, l.height, 16);
    for (int y = 0; y < l.height; ++y)
        for (int x = 0; x < l.width; ++x) {
            const uint32_t a = pattern16(2 * x, y, false), b = pattern16(2 * x + 1, y, false);
            switch (l.rule) {
                case Rule::sum:
                    t.image.set(x, y, std::min<uint32_t>(a + b, 65535));
                    break;
                case Rule::average:
                    t.image.set(x, y, (a + b) / 2);
                    break;
                default:
                    t.image.set(x, y, pattern16(x, y, false));
                    break;
            }
        }
    return t;
}

// ---- The table. ---------------------------------------------------------------------------------

struct TruthCase {
    std::string name;
    const char* camera;
    CameraTypeCode code;
    int32_t requestWidth, requestHeight, bits;
    bool binning, rowNoise;
    Transfer transfer;
    bool curved = false;  // brightness -20, contrast 2: see curvedImage
};

// The tone curve at gamma 1, brightness -20 and contrast 2: each 8-bit sample v becomes
// (v - 20) x 2 limited to 0..255, after the row-noise correction and before binning.
Image curvedImage(const Image& in) {
    Image out = in;
    for (int y = 0; y < in.height; ++y)
        for (int x = 0; x < in.width; ++x) out.set(x, y, uint32_t(std::clamp((int(in.at(x, y)) - 20) * 2, 0, 255)));
    return out;
}

// Legacy modes: raw frame, crop, and the padding before it at 8 and 16 bits (in 16-bit words).
struct LegacyMode {
    const char* camera;
    CameraTypeCode code;
    int requestWidth, requestHeight;
    int rawWidth, rawHeight, cropLeft, cropTop, cropWidth, cropHeight;
    int padWords8, padWords16;
};
constexpr LegacyMode legacyModes[] = {
    {"CIRMA", type::cirma, 500, 300, 692, 300, 90, 0, 500, 300, 136, 16},
    {"CIRMA", type::cirma, 640, 480, 692, 504, 32, 12, 640, 480, 208, 160},
    {"DELVO", type::delvo, 500, 300, 692, 300, 90, 0, 500, 300, 136, 16},
    {"DELVO", type::delvo, 640, 480, 692, 504, 32, 12, 640, 480, 208, 160},
    {"FENRO", type::fenro, 640, 480, 692, 504, 32, 12, 640, 480, 208, 160},
    {"ESKAR", type::eskar, 640, 480, 1080, 480, 220, 0, 640, 480, 384, 0},
    {"ESKAR", type::eskar, 1024, 768, 1080, 788, 44, 10, 1024, 768, 464, 416},
    {"GALDI", type::galdi, 640, 480, 1436, 480, 398, 0, 640, 480, 448, 384},
    {"GALDI", type::galdi, 1392, 1040, 1436, 1050, 35, 10, 1392, 1040, 276, 40},
    {"IRVEL", type::irvel, 640, 480, 1436, 480, 398, 0, 640, 480, 448, 384},
    {"IRVEL", type::irvel, 1392, 1040, 1436, 1050, 35, 10, 1392, 1040, 276, 40},
};

struct Size {
    int width, height;
};
constexpr Size standardSizes[] = {{320, 240}, {400, 400},  {640, 480},  {800, 600},  {800, 800},
                                  {960, 720}, {1024, 768}, {1280, 720}, {1280, 1024}};
constexpr Size sizes53[] = {{320, 240}, {640, 480}, {800, 600}, {1024, 768}, {1280, 960}};

std::vector<TruthCase> truthCases() {
    std::vector<TruthCase> cases;
    const auto label = [](const char* camera, int w, int h, int bits, bool bin, const char* more = "") {
        return std::string(camera) + " " + std::to_string(w) + "x" + std::to_string(h) + " " + std::to_string(bits) +
               "-bit" + (bin ? " binned" : "") + more;
    };
    for (const LegacyMode& m : legacyModes)
        for (const int bits : {8, 16})
            for (const bool bin : {false, true}) {
                const CutLayout layout{2u * size_t(bits == 8 ? m.padWords8 : m.padWords16),
                                       m.rawWidth,
                                       m.rawHeight,
                                       m.cropLeft,
                                       m.cropTop,
                                       m.cropWidth,
                                       m.cropHeight};
                cases.push_back({label(m.camera, m.cropWidth, m.cropHeight, bits, bin), m.camera, m.code,
                                 m.requestWidth, m.requestHeight, bits, bin, false, cutTransfer(layout, bits, bin)});
            }
    cases.push_back({label("HALVIX", 1280, 1024, 8, false), "HALVIX", type::halvix, 640, 480, 8, false, false,
                     cutTransfer({0, 1280, 1024, 0, 0, 1280, 1024}, 8, false)});
    // Requested one column narrower: every step holds it (960 x 720 itself is taken by the next).
    for (const Size s : standardSizes)
        for (const bool bin : {false, true}) {
            cases.push_back({label("BALOR", s.width, s.height, 8, bin), "BALOR", type::balor, s.width - 1, s.height, 8,
                             bin, false, balorTransfer(s.width, s.height, bin)});
            cases.push_back({label("ARDEN-52", s.width, s.height, 8, bin), "ARDEN:1", type::arden1, s.width - 1,
                             s.height, 8, bin, false,
                             cutTransfer({5, s.width, s.height, 0, 0, s.width, s.height}, 8, bin)});
        }
    // Row-noise removal widens the window to 1312 columns and cuts the image from inside it.
    cases.push_back({label("ARDEN-52", 1280, 1024, 8, false, " row noise"), "ARDEN:1", type::arden1, 1280, 1024, 8,
                     false, true, rowNoiseTransfer({5, 1312, 1024, 14, 0, 1280, 1024})});
    cases.push_back({label("ARDEN-52", 640, 480, 8, false, " row noise"), "ARDEN:1", type::arden1, 640, 480, 8, false,
                     true, rowNoiseTransfer({5, 1312, 480, 336, 0, 640, 480})});
    for (const Size s : sizes53)
        for (const int bits : {8, 16})
            for (const bool bin : {false, true})
                cases.push_back({label("ARDEN-53", s.width, s.height, bits, bin), "ARDEN:6:colour", type::arden6,
                                 s.width, s.height, bits, bin, false,
                                 cutTransfer({5, s.width, s.height, 0, 0, s.width, s.height, true}, bits, bin)});
    cases.push_back({label("ARDEN-54", 2048, 1536, 8, false), "ARDEN:2", type::arden2, 2048, 1536, 8, false, false,
                     cutTransfer({5, 2048, 1536, 0, 0, 2048, 1536}, 8, false)});
    cases.push_back({label("ARDEN-55", 640, 480, 8, false), "ARDEN:9", type::arden9, 640, 480, 8, false, false,
                     cutTransfer({5, 640, 480, 0, 0, 640, 480}, 8, false)});

    const struct {
        const char* camera;
        CameraTypeCode code;
        BlockLayout layout;
    } blocks[] = {
        {"JOSKA", type::joska, {720, 263, 0, Rule::sum, 360, 263}},
        {"JOSKA", type::joska, {720, 525, 0, Rule::swap, 720, 525}},
        {"JOSKA", type::joska, {1436, 1050, 0, Rule::swap, 1436, 1050}},
        {"KELMO", type::kelmo, {1664, 508, 0, Rule::sum, 832, 508}},
        {"KELMO", type::kelmo, {1664, 1015, 1120, Rule::swap, 1664, 1015}},
        {"KELMO", type::kelmo, {3328, 2030, 1200, Rule::interleave, 3328, 2030}},
        {"LORVA", type::lorva, {896, 644, 0, Rule::asSent, 896, 644}},
        {"LORVA", type::lorva, {1196, 858, 0, Rule::asSent, 1196, 858}},
        {"MIRVA", type::lorva, {1792, 1287, 0, Rule::asSent, 1792, 1287}},  // the 1792 x 1292 mode
        {"LORVA", type::lorva, {3584, 2574, 0, Rule::asSent, 3584, 2574}},
        {"NESTO", type::nesto, {1424, 560, 0, Rule::average, 712, 560}},
        {"NESTO", type::nesto, {1536, 1120, 1035, Rule::swap, 1536, 1120}},
        {"NESTO", type::nesto, {3072, 2240, 1035, Rule::swap, 3072, 2240}},
    };
    for (const auto& b : blocks) {
        const int requestHeight = b.layout.lines == 1287 ? 1292 : b.layout.height;
        cases.push_back({label(b.camera, b.layout.width, b.layout.height, 16, false), b.camera, b.code, b.layout.width,
                         requestHeight, 16, false, false, blockTransfer(b.layout)});
    }

    // The curve beside binning and row-noise correction runs inside their pass: binned rows with a
    // partial last vector step (GALDI's 696 results), a frame binned after it is read (BALOR),
    // a cut binned one (ARDEN-52) and both row-noise crops.
    const auto curvedCopy = [&](const std::string& name) {
        for (const TruthCase& c : cases)
            if (c.name == name) {
                TruthCase copy = c;
                copy.name += ", curved";
                copy.curved = true;
                return copy;
            }
        ADD_FAILURE() << "no case " << name;
        return cases.front();
    };
    for (const char* name : {"GALDI 1392x1040 8-bit", "GALDI 1392x1040 8-bit binned", "GALDI 640x480 8-bit binned",
                             "BALOR 1280x1024 8-bit binned", "BALOR 640x480 8-bit", "ARDEN-52 1280x1024 8-bit binned",
                             "ARDEN-52 1280x1024 8-bit row noise", "ARDEN-52 640x480 8-bit row noise"})
        cases.push_back(curvedCopy(name));
    return cases;
}

// Whether a delivery wrote exactly the expected image and nothing past it.
::testing::AssertionResult sameImage(const Image& expected, const Bytes& buffer) {
    for (int y = 0; y < expected.height; ++y) {
        const size_t row = size_t(y) * expected.stride;
        const size_t samples = size_t(expected.width) * expected.bytesPerSample();
        if (!std::equal(expected.bytes.begin() + long(row), expected.bytes.begin() + long(row + samples),
                        buffer.begin() + long(row))) {
            for (int x = 0; x < expected.width; ++x) {
                const size_t i = row + size_t(x) * expected.bytesPerSample();
                if (buffer[i] != expected.bytes[i] || (expected.bits == 16 && buffer[i + 1] != expected.bytes[i + 1]))
                    return ::testing::AssertionFailure() << "first wrong sample at (" << x << ", " << y << ")";
            }
        }
    }
    return ::testing::AssertionSuccess();
}

// The frame at bits scaled to w x h as OpenCV's INTER_NEAREST samples it (the scaling rule),
// rows padded to 4 bytes.
Image scaledImage(const Image& frame, int w, int h, int32_t bits) {
    Image atDepth = delivered(frame, 0, 0, frame.width, frame.height, bits);
    const int type = bits == 16 ? CV_16UC1 : CV_8UC1;
    const cv::Mat source(atDepth.height, atDepth.width, type, atDepth.bytes.data(), atDepth.stride);
    Image out(w, h, bits, padded(w, bits));
    cv::Mat target(h, w, type, out.bytes.data(), out.stride);
    cv::resize(source, target, cv::Size(w, h), 0, 0, cv::INTER_NEAREST);
    return out;
}

constexpr uint8_t guard = 0x5A;

TEST_F(KelvarinTest, EveryModeDeliversExactlyTheFrameTheCameraSent) {
    for (const TruthCase& c : truthCases()) {
        SCOPED_TRACE(c.name);
        connect(c.camera);
        ASSERT_EQ(OpenCameraById(c.code), c.code);
        if (c.bits == 16 && !isRegisterBlockCcd(c.code)) SetTransferBit(16);
        if (c.rowNoise) RowNoiseRe(1);
        if (c.curved) {
            SetGamma(1.0);
            SetBrightness(-20);
            SetContrast(2.0);
        }
        SetResolution(c.requestWidth, c.requestHeight);
        if (c.binning) SetBin(2, 2);
        BeginLive();
        simbus_set_transfer(c.transfer.bytes.data(), c.transfer.bytes.size());

        const Image sent = c.curved ? curvedImage(c.transfer.image) : c.transfer.image;
        const Image frame = c.binning ? binned(sent) : sent;
        Bytes buffer(static_cast<size_t>(GetMaxFrameLength()), guard);
        int32_t width = 0, height = 0, bits = 0;
        GetFrame(buffer.data(), &width, &height, &bits, 0, 0, 0, 0);
        ASSERT_EQ(GetLastFrameStatus(), KELVARIN_FRAME_DELIVERED);
        EXPECT_EQ(width, frame.width);
        EXPECT_EQ(height, frame.height);
        EXPECT_EQ(bits, c.bits);
        EXPECT_TRUE(sameImage(frame, buffer));

        // The whole frame at its own depth (register-block frames go straight from the transfer
        // into the caller's buffer), at the other depth, and a rectangle at the frame's own depth.
        const Image asItIs = delivered(frame, 0, 0, frame.width, frame.height, c.bits);
        Bytes sameDepth(asItIs.bytes.size() + 64, guard);
        GetImageData(frame.width, frame.height, c.bits, 1, sameDepth.data());
        ASSERT_EQ(GetLastFrameStatus(), KELVARIN_FRAME_DELIVERED);
        EXPECT_TRUE(sameImage(asItIs, sameDepth));
        EXPECT_EQ(Bytes(sameDepth.end() - 64, sameDepth.end()), Bytes(64, guard));

        const int32_t otherBits = c.bits == 8 ? 16 : 8;
        const Image whole = delivered(frame, 0, 0, frame.width, frame.height, otherBits);
        Bytes image(whole.bytes.size() + 64, guard);
        GetImageData(frame.width, frame.height, otherBits, 1, image.data());
        ASSERT_EQ(GetLastFrameStatus(), KELVARIN_FRAME_DELIVERED);
        EXPECT_TRUE(sameImage(whole, image));
        EXPECT_EQ(Bytes(image.end() - 64, image.end()), Bytes(64, guard));

        // Scaled at either depth: shrunk by more than 2 : 1 and widened (register-block frames
        // go from the sampled lines of the transfer straight into the caller's buffer).
        const struct {
            int width, height;
            int32_t bits;
        } scalings[] = {{frame.width * 5 / 13 + 1, frame.height * 3 / 7 + 1, otherBits},
                        {frame.width + 3, frame.height / 2 + 1, c.bits}};
        for (const auto& scaling : scalings) {
            SCOPED_TRACE("scaled to " + std::to_string(scaling.width) + " x " + std::to_string(scaling.height) +
                         " at " + std::to_string(scaling.bits) + " bits");
            const Image expected = scaledImage(frame, scaling.width, scaling.height, scaling.bits);
            Bytes scaled(expected.bytes.size() + 64, guard);
            GetImageData(scaling.width, scaling.height, scaling.bits, 1, scaled.data());
            ASSERT_EQ(GetLastFrameStatus(), KELVARIN_FRAME_DELIVERED);
            EXPECT_TRUE(sameImage(expected, scaled));
            EXPECT_EQ(Bytes(scaled.end() - 64, scaled.end()), Bytes(64, guard));
        }

        const int left = 3, top = 5, w = std::min(37, frame.width - left), h = std::min(11, frame.height - top);
        const Image cut = delivered(frame, left, top, w, h, c.bits);
        Bytes rectangle(cut.bytes.size() + 64, guard);
        GetROIImageData(left, top, w, h, c.bits, 1, rectangle.data());
        ASSERT_EQ(GetLastFrameStatus(), KELVARIN_FRAME_DELIVERED);
        EXPECT_TRUE(sameImage(cut, rectangle));
        EXPECT_EQ(Bytes(rectangle.end() - 64, rectangle.end()), Bytes(64, guard));

        // One row more than the frame holds is refused and writes nothing.
        Bytes refused(64, guard);
        GetROIImageData(0, frame.height, 1, 1, c.bits, 1, refused.data());
        EXPECT_EQ(GetLastFrameStatus(), KELVARIN_FRAME_REFUSED);
        EXPECT_EQ(refused, Bytes(64, guard));
    }
}

// The must-not-deliver cases with a known transfer: whatever the camera sends, a frame that is not
// the current mode's reports its status and leaves the caller's geometry and image alone.
TEST_F(KelvarinTest, KnownTransfersOfAnotherModeAreNotDelivered) {
    const struct {
        const char* name;
        const char* camera;
        CameraTypeCode code;
        void (*setUp)();
        int32_t status;
    } cases[] = {
        {"KELMO 3328 x 2030 after a 1664 x 1015 BeginLive", "KELMO", type::kelmo,
         [] {
             SetResolution(1664, 1015);
             BeginLive();
             SetResolution(3328, 2030);
         },
         KELVARIN_FRAME_SHORT_TRANSFER},
        {"NESTO without BeginLive", "NESTO", type::nesto, [] {}, KELVARIN_FRAME_SHORT_TRANSFER},
        {"ESKAR without SetResolution", "ESKAR", type::eskar, [] { BeginLive(); }, KELVARIN_FRAME_SHORT_TRANSFER},
        {"ARDEN-54 at 1024 x 768", "ARDEN:2", type::arden2,
         [] {
             SetResolution(1024, 768);
             BeginLive();
         },
         KELVARIN_FRAME_SHORT_TRANSFER},
        {"JOSKA before SetResolution", "JOSKA", type::joska, [] { BeginLive(); }, KELVARIN_FRAME_REFUSED},
        {"CIRMA at 12 bits", "CIRMA", type::cirma,
         [] {
             SetTransferBit(16);
             SetTransferBit(12);
             BeginLive();
         },
         KELVARIN_FRAME_REFUSED},
    };
    Bytes known(16 << 20);
    for (size_t i = 0; i < known.size(); ++i) known[i] = uint8_t(i * 13 + 1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        connect(c.camera);
        simbus_set_transfer(known.data(), known.size());
        ASSERT_EQ(OpenCameraById(c.code), c.code);
        c.setUp();
        Bytes buffer(static_cast<size_t>(GetMaxFrameLength()), guard);
        int32_t width = -7, height = -7, bits = -7;
        GetFrame(buffer.data(), &width, &height, &bits, 0, 0, 0, 0);
        EXPECT_EQ(GetLastFrameStatus(), c.status);
        EXPECT_EQ(width + height + bits, -21);
        EXPECT_EQ(buffer, Bytes(buffer.size(), guard));
        Bytes image(256 * 3, guard);
        GetImageData(16, 16, 8, 3, image.data());
        EXPECT_EQ(GetLastFrameStatus(), c.status);
        GetROIImageData(0, 0, 16, 16, 16, 1, image.data());
        EXPECT_EQ(GetLastFrameStatus(), c.status);
        EXPECT_EQ(image, Bytes(image.size(), guard));
    }
}

// ---- Opening after another session. -----------------------------------------------------------

// Every model, left by its session at its largest mode (16 bits where it has them) and streaming.
struct EarlierSession {
    const char* camera;
    CameraTypeCode code;
};
constexpr EarlierSession earlierSessions[] = {
    {"BALOR", type::balor},    {"ARDEN:1", type::arden1}, {"ARDEN:6:colour", type::arden6}, {"ARDEN:2", type::arden2},
    {"ARDEN:9", type::arden9}, {"CIRMA", type::cirma},    {"DELVO", type::delvo},           {"ESKAR", type::eskar},
    {"FENRO", type::fenro},    {"GALDI", type::galdi},    {"IRVEL", type::irvel},           {"HALVIX", type::halvix},
    {"JOSKA", type::joska},    {"KELMO", type::kelmo},    {"LORVA", type::lorva},           {"NESTO", type::nesto},
};

void runEarlierSession(CameraTypeCode code) {
    ASSERT_EQ(OpenCameraById(code), code);
    SetTransferBit(16);
    SetResolution(4000, 4000);
    SetGain(1000);
    SetOffset(200);
    BeginLive();
}

// Whether a frame call delivered nothing, read nothing from the bridge and left the buffer alone.
::testing::AssertionResult notDelivered(int32_t status, const std::vector<std::string>& reads, const Bytes& buffer) {
    if (GetLastFrameStatus() != status)
        return ::testing::AssertionFailure() << "status " << GetLastFrameStatus() << ", expected " << status;
    if (!reads.empty()) return ::testing::AssertionFailure() << "read " << reads.front();
    if (buffer != Bytes(buffer.size(), guard)) return ::testing::AssertionFailure() << "buffer written";
    return ::testing::AssertionSuccess();
}

// A legacy CCD has no transfer until its first SetResolution, whatever model was open before and
// whatever transfer its mode used: no frame is read (status 4). Its first SetResolution gives it
// its own, and the frame comes whole.
TEST_F(KelvarinTest, LegacyOpenAfterAnyModelStartsWithoutATransfer) {
    const struct {
        const char* camera;
        CameraTypeCode code;
        int32_t width, height;  // the open's size, that of its full-frame mode
    } legacyModels[] = {
        {"CIRMA", type::cirma, 640, 480},  {"DELVO", type::delvo, 640, 480},   {"FENRO", type::fenro, 640, 480},
        {"ESKAR", type::eskar, 1024, 768}, {"GALDI", type::galdi, 1392, 1040}, {"IRVEL", type::irvel, 1392, 1040},
    };
    for (const auto& later : legacyModels) {
        const LegacyMode* mode = nullptr;
        for (const LegacyMode& m : legacyModes)
            if (std::string(m.camera) == later.camera && m.cropWidth == later.width) mode = &m;
        ASSERT_NE(mode, nullptr);
        const Transfer truth = cutTransfer({2u * size_t(mode->padWords8), mode->rawWidth, mode->rawHeight,
                                            mode->cropLeft, mode->cropTop, mode->cropWidth, mode->cropHeight},
                                           8, false);
        for (const EarlierSession& earlier : earlierSessions) {
            if (std::string(earlier.camera) == later.camera) continue;
            SCOPED_TRACE(std::string(later.camera) + " after " + earlier.camera);
            connect((std::string(earlier.camera) + " " + later.camera).c_str());
            runEarlierSession(earlier.code);
            ASSERT_EQ(OpenCameraById(later.code), later.code);
            BeginLive();
            simbus_set_transfer(truth.bytes.data(), truth.bytes.size());
            clearJournal();
            Bytes buffer(static_cast<size_t>(GetMaxFrameLength()), guard);
            int32_t width = 0, height = 0, bits = 0;
            GetFrame(buffer.data(), &width, &height, &bits, 0, 0, 0, 0);
            EXPECT_TRUE(notDelivered(KELVARIN_FRAME_SHORT_TRANSFER, journalOf({"readUSB2B"}), buffer));

            SetResolution(later.width, later.height);
            GetFrame(buffer.data(), &width, &height, &bits, 0, 0, 0, 0);
            ASSERT_EQ(GetLastFrameStatus(), KELVARIN_FRAME_DELIVERED);
            EXPECT_EQ(width, later.width);
            EXPECT_EQ(height, later.height);
            EXPECT_TRUE(sameImage(truth.image, buffer));
        }
    }
}

// A cooled CCD streams what the last register block it received asks for: after an open, until
// its BeginLive has sent this session's block, frames are an earlier session's and are not
// delivered (status 4), whatever was open before, the same model included.
TEST_F(KelvarinTest, CooledCcdReopenedDeliversNothingUntilBeginLive) {
    const struct {
        const char* camera;
        CameraTypeCode code;
        BlockLayout layout;
    } cooled[] = {
        {"JOSKA", type::joska, {1436, 1050, 0, Rule::swap, 1436, 1050}},
        {"KELMO", type::kelmo, {1664, 1015, 1120, Rule::swap, 1664, 1015}},
        {"LORVA", type::lorva, {896, 644, 0, Rule::asSent, 896, 644}},
        {"NESTO", type::nesto, {1536, 1120, 1035, Rule::swap, 1536, 1120}},
    };
    for (const auto& later : cooled) {
        const Transfer truth = blockTransfer(later.layout);
        for (const EarlierSession& earlier : earlierSessions) {
            SCOPED_TRACE(std::string(later.camera) + " after " + earlier.camera);
            const bool sameModel = std::string(earlier.camera) == later.camera;
            connect(sameModel ? later.camera : (std::string(earlier.camera) + " " + later.camera).c_str());
            runEarlierSession(earlier.code);
            if (sameModel) SetResolution(later.layout.width, later.layout.height);  // the mode reopened
            if (sameModel) BeginLive();
            ASSERT_EQ(OpenCameraById(later.code), later.code);
            SetResolution(later.layout.width, later.layout.height);
            simbus_set_transfer(truth.bytes.data(), truth.bytes.size());
            clearJournal();
            Bytes buffer(static_cast<size_t>(GetMaxFrameLength()), guard);
            int32_t width = 0, height = 0, bits = 0;
            GetFrame(buffer.data(), &width, &height, &bits, 0, 0, 0, 0);
            EXPECT_TRUE(notDelivered(KELVARIN_FRAME_SHORT_TRANSFER, journalOf({"readUSB2B"}), buffer));
            Bytes image(64, guard);
            GetROIImageData(0, 0, 4, 4, 16, 1, image.data());
            EXPECT_TRUE(notDelivered(KELVARIN_FRAME_SHORT_TRANSFER, journalOf({"readUSB2B"}), image));

            BeginLive();
            GetFrame(buffer.data(), &width, &height, &bits, 0, 0, 0, 0);
            ASSERT_EQ(GetLastFrameStatus(), KELVARIN_FRAME_DELIVERED);
            EXPECT_TRUE(sameImage(truth.image, buffer));
        }
    }
}

// ---- Three channels. ----------------------------------------------------------------------------

// The mosaics as the conversions the library names read them, top-left cell row by row: CIRMA's
// (blue-green-red from OpenCV's GR code) G B / R G, type 53's (GB code) G R / B G.
enum class Site { blue, green, red };
Site cirmaSite(int x, int y) {
    return y % 2 == 0 ? (x % 2 == 0 ? Site::green : Site::blue) : (x % 2 == 0 ? Site::red : Site::green);
}
Site arden53Site(int x, int y) {
    return y % 2 == 0 ? (x % 2 == 0 ? Site::green : Site::red) : (x % 2 == 0 ? Site::blue : Site::green);
}

// Every site of a colour holds the same value: every pixel decodes to those three, wherever the
// rectangle's corner lies.
constexpr uint32_t siteValue8[] = {20, 100, 200};         // blue, green, red
constexpr uint32_t siteValue16[] = {5140, 25700, 51400};  // their high bytes 20, 100, 200

Transfer sitesTransfer(const CutLayout& l, int32_t bits, Site (*site)(int, int)) {
    // The crop corner is even: the mosaic's phase is the same in the raw frame.
    return rawTransfer(l, bits, [&](int x, int y) {
        return (bits == 8 ? siteValue8 : siteValue16)[int(site(x - l.cropLeft, y - l.cropTop))];
    });
}

// Whether buffer holds w x h pixels of three samples (rows padded to 4 bytes), each pixel the
// blue, green, red that expected gives for it.
template <typename Expected>
::testing::AssertionResult sameColours(int w, int h, int32_t bits, const Bytes& buffer, Expected expected) {
    const size_t bytes = bits / 8, stride = padded(w * 3, bits);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c) {
                const size_t i = size_t(y) * stride + (size_t(x) * 3 + c) * bytes;
                const uint32_t got = bytes == 2 ? uint32_t(buffer[i] | buffer[i + 1] << 8) : buffer[i];
                const uint32_t want = expected(x, y, c);
                if (got != want)
                    return ::testing::AssertionFailure()
                           << "pixel (" << x << ", " << y << ") channel " << c << ": " << got << ", expected " << want;
            }
    return ::testing::AssertionSuccess();
}

struct Rectangle {
    int left, top, width, height;
};
// Thin ones and small ones at every corner parity, at the frame's edges too (W x H the frame).
std::vector<Rectangle> colourRectangles(int W, int H) {
    return {{0, 0, 152, 1},
            {0, 0, 1, 152},
            {0, 0, 1, 1},
            {0, 0, 2, 2},
            {0, 0, 152, 2},
            {0, 0, 2, 152},
            {1, 0, 152, 1},
            {0, 1, 1, 152},
            {1, 1, 1, 1},
            {1, 0, 2, 2},
            {0, 1, 2, 2},
            {1, 1, 2, 2},
            {7, 3, 2, 152},
            {1, 0, 37, 11},
            {0, 1, 37, 11},
            {1, 1, 37, 11},
            {2, 4, 3, 3},
            {3, 5, 3, 3},
            {W - 1, 0, 1, 152},
            {0, H - 1, 152, 1},
            {W - 2, H - 2, 2, 2},
            {W - 1, H - 1, 1, 1},
            {W - 152, H - 2, 152, 2},
            {W - 3, H - 3, 3, 3}};
}

// CIRMA and a colour type 53 decode their mosaic with the phase of each rectangle's corner, thin
// rectangles from the frame's samples around them: every pixel of a frame whose sites of one
// colour hold one value is that blue, green, red.
TEST_F(KelvarinTest, ColourRectanglesDecodeTheMosaicAtTheirCorner) {
    const struct {
        const char* camera;
        CameraTypeCode code;
        int32_t bits;
        CutLayout layout;
        Site (*site)(int, int);
    } cases[] = {
        {"CIRMA", type::cirma, 8, {416, 692, 504, 32, 12, 640, 480}, cirmaSite},
        {"CIRMA", type::cirma, 16, {320, 692, 504, 32, 12, 640, 480}, cirmaSite},
        {"ARDEN:6:colour", type::arden6, 8, {5, 640, 480, 0, 0, 640, 480}, arden53Site},
        {"ARDEN:6:colour", type::arden6, 16, {5, 640, 480, 0, 0, 640, 480, true}, arden53Site},
    };
    for (const auto& c : cases) {
        connect(c.camera);
        ASSERT_EQ(OpenCameraById(c.code), c.code);
        if (c.bits == 16) SetTransferBit(16);
        SetResolution(640, 480);
        BeginLive();
        const Transfer t = sitesTransfer(c.layout, c.bits, c.site);
        simbus_set_transfer(t.bytes.data(), t.bytes.size());
        for (const int32_t outBits : {8, 16}) {
            // 16 to 8 keeps the high byte, 8 to 16 is value x 256.
            const auto colour = [&](int, int, int channel) {
                return c.bits == outBits ? (outBits == 8 ? siteValue8 : siteValue16)[channel]
                                         : (outBits == 8 ? siteValue8[channel] : siteValue8[channel] * 256);
            };
            SCOPED_TRACE(std::string(c.camera) + " " + std::to_string(c.bits) + "-bit frame at " +
                         std::to_string(outBits));
            for (const Rectangle& r : colourRectangles(640, 480)) {
                SCOPED_TRACE(std::to_string(r.width) + "x" + std::to_string(r.height) + " at (" +
                             std::to_string(r.left) + ", " + std::to_string(r.top) + ")");
                Bytes out(padded(r.width * 3, outBits) * size_t(r.height) + 64, guard);
                GetROIImageData(r.left, r.top, r.width, r.height, outBits, 3, out.data());
                ASSERT_EQ(GetLastFrameStatus(), KELVARIN_FRAME_DELIVERED);
                EXPECT_TRUE(sameColours(r.width, r.height, outBits, out, colour));
                EXPECT_EQ(Bytes(out.end() - 64, out.end()), Bytes(64, guard));
            }
            Bytes whole(padded(640 * 3, outBits) * 480, guard);
            GetImageData(640, 480, outBits, 3, whole.data());
            ASSERT_EQ(GetLastFrameStatus(), KELVARIN_FRAME_DELIVERED);
            EXPECT_TRUE(sameColours(640, 480, outBits, whole, colour));
        }
    }
}

// Where the frame has no mosaic, a mono type 53 and the binned frames of the colour models (each
// sample the sum of a 2 x 2 cell), three channels repeat the grey sample.
TEST_F(KelvarinTest, FramesWithoutAMosaicRepeatTheGreySample) {
    const struct {
        const char* camera;
        CameraTypeCode code;
        int32_t bits;
        bool binning;
        CutLayout layout;
    } cases[] = {
        {"ARDEN:6", type::arden6, 8, false, {5, 640, 480, 0, 0, 640, 480}},
        {"ARDEN:6", type::arden6, 16, false, {5, 640, 480, 0, 0, 640, 480, true}},
        {"ARDEN:6:colour", type::arden6, 8, true, {5, 640, 480, 0, 0, 640, 480}},
        {"ARDEN:6:colour", type::arden6, 16, true, {5, 640, 480, 0, 0, 640, 480, true}},
        {"CIRMA", type::cirma, 8, true, {416, 692, 504, 32, 12, 640, 480}},
        {"CIRMA", type::cirma, 16, true, {320, 692, 504, 32, 12, 640, 480}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.camera) + " " + std::to_string(c.bits) + "-bit" + (c.binning ? " binned" : ""));
        connect(c.camera);
        ASSERT_EQ(OpenCameraById(c.code), c.code);
        if (c.bits == 16) SetTransferBit(16);
        SetResolution(640, 480);
        if (c.binning) SetBin(2, 2);
        BeginLive();
        const Transfer t = cutTransfer(c.layout, c.bits, c.binning);
        simbus_set_transfer(t.bytes.data(), t.bytes.size());
        const Image frame = c.binning ? binned(t.image) : t.image;
        for (const int32_t outBits : {8, 16}) {
            const Image grey = delivered(frame, 0, 0, frame.width, frame.height, outBits);
            const auto repeated = [&](int left, int top) {
                return [&grey, left, top](int x, int y, int) { return grey.at(left + x, top + y); };
            };
            for (const Rectangle& r :
                 std::vector<Rectangle>{{0, 0, 1, 1}, {1, 0, 2, 2}, {1, 1, 152, 1}, {3, 5, 37, 11}}) {
                Bytes out(padded(r.width * 3, outBits) * size_t(r.height), guard);
                GetROIImageData(r.left, r.top, r.width, r.height, outBits, 3, out.data());
                ASSERT_EQ(GetLastFrameStatus(), KELVARIN_FRAME_DELIVERED);
                EXPECT_TRUE(sameColours(r.width, r.height, outBits, out, repeated(r.left, r.top)));
            }
            Bytes whole(padded(frame.width * 3, outBits) * size_t(frame.height), guard);
            GetImageData(frame.width, frame.height, outBits, 3, whole.data());
            ASSERT_EQ(GetLastFrameStatus(), KELVARIN_FRAME_DELIVERED);
            EXPECT_TRUE(sameColours(frame.width, frame.height, outBits, whole, repeated(0, 0)));
        }
    }
}

}  // namespace
}  // namespace kelvarin::test
