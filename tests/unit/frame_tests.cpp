// GetFrame per family: the raw transfer a test wrote, turned into the image the caller receives.
#include <algorithm>
#include <string>
#include <vector>

#include "frame_test_support.h"
#include "platform.h"
#include "sensor_journal_entries.h"

namespace kelvarin::test {
namespace {

using Entries = std::vector<std::string>;

// A legacy transfer: padBytes of 0xEE, then a raw frame whose byte at (row, column) is value(row, column).
template <typename Value>
Bytes legacyTransfer8(size_t padBytes, int rawWidth, int rawHeight, Value value) {
    Bytes transfer(padBytes + size_t(rawWidth) * rawHeight, 0xEE);
    for (int r = 0; r < rawHeight; ++r)
        for (int c = 0; c < rawWidth; ++c) transfer[padBytes + size_t(r) * rawWidth + c] = value(r, c);
    return transfer;
}

uint8_t cirmaRaw(int r, int c) { return static_cast<uint8_t>(r * 3 + c * 5); }

TEST_F(FrameTest, CirmaFullFrameIsCutFromThePaddedTransferAndToneMapped) {
    open("CIRMA", type::cirma);
    SetResolution(640, 480);
    SetBrightness(10);
    clearJournal();
    BeginLive();
    EXPECT_EQ(journalOf({"sendInterrupt", "beginVideo"}),
              (Entries{call("sendInterrupt", "CIRMA-0", 1, Bytes{0xFF}), call("beginVideo", "CIRMA-0")}));
    clearJournal();

    TransferDouble::transfer = legacyTransfer8(416, 692, 504, cirmaRaw);
    Bytes buffer = frameBuffer();
    const Frame frame = getFrame(buffer);
    EXPECT_EQ(journal(), Entries{call("readUSB2B", "CIRMA-0", 349184u, 1u)});
    EXPECT_EQ(GetLastFrameStatus(), KELVARIN_FRAME_DELIVERED);
    EXPECT_EQ(frame.width, 640);
    EXPECT_EQ(frame.height, 480);
    EXPECT_EQ(frame.bits, 8);
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x)
            ASSERT_EQ(buffer[size_t(y) * 640 + x], std::min(cirmaRaw(y + 12, x + 32) + 10, 255)) << x << "," << y;

    // Taken as it is, the frame goes from the transfer straight into the caller's image: the
    // curve applies there too, at either depth, and nothing past the image is written.
    for (const int32_t bits : {8, 16}) {
        SCOPED_TRACE(bits);
        const size_t samples = 640 * 480, bytes = samples * size_t(bits / 8);
        Bytes image(bytes + 16, 0x5A);
        GetImageData(640, 480, bits, 1, image.data());
        ASSERT_EQ(GetLastFrameStatus(), KELVARIN_FRAME_DELIVERED);
        for (int y = 0; y < 480; ++y)
            for (int x = 0; x < 640; ++x) {
                const size_t i = size_t(y) * 640 + x;
                const int expected = std::min(cirmaRaw(y + 12, x + 32) + 10, 255) * (bits == 16 ? 256 : 1);
                ASSERT_EQ(bits == 8 ? image[i] : littleEndianAt(image, i), expected) << x << "," << y;
            }
        EXPECT_EQ(Bytes(image.begin() + long(bytes), image.end()), Bytes(16, 0x5A));
    }
}

TEST_F(FrameTest, SoftwareBinningSumsFourSamplesCappedAtBothDepths) {
    open("CIRMA", type::cirma);
    SetResolution(640, 480);
    SetBin(2, 2);
    // 8 bits: (row + column) % 100 sums to at most 4 x 99 and caps at 255.
    TransferDouble::transfer = legacyTransfer8(416, 692, 504, [](int r, int c) { return uint8_t((r + c) % 100); });
    Bytes buffer = frameBuffer();
    Frame frame = getFrame(buffer);
    EXPECT_EQ(frame.width, 320);
    EXPECT_EQ(frame.height, 240);
    EXPECT_EQ(state().width, 640);
    auto image8 = [](int y, int x) { return (y + 12 + x + 32) % 100; };
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x) {
            const int sum = image8(2 * y, 2 * x) + image8(2 * y, 2 * x + 1) + image8(2 * y + 1, 2 * x) +
                            image8(2 * y + 1, 2 * x + 1);
            ASSERT_EQ(buffer[size_t(y) * 320 + x], std::min(sum, 255)) << x << "," << y;
        }

    // 16 bits: little-endian samples near 16,400, whose sums of four cross 65,535.
    SetTransferBit(16);
    SetResolution(640, 480);
    auto sample16 = [](int r, int c) { return uint16_t(16350 + (r * 7 + c) % 100); };
    Bytes transfer(320 + 692 * 504 * 2, 0xEE);
    for (int r = 0; r < 504; ++r)
        for (int c = 0; c < 692; ++c) {
            const size_t at = 320 + (size_t(r) * 692 + c) * 2;
            transfer[at] = uint8_t(sample16(r, c));
            transfer[at + 1] = uint8_t(sample16(r, c) >> 8);
        }
    TransferDouble::transfer = transfer;
    frame = getFrame(buffer);
    EXPECT_EQ(journalOf({"readUSB2B"}).back(), call("readUSB2B", "CIRMA-0", 697856u, 1u));
    EXPECT_EQ(frame.bits, 16);
    EXPECT_EQ(frame.width, 320);
    int capped = 0;
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x) {
            auto image16 = [&](int dy, int dx) { return sample16(2 * y + dy + 12, 2 * x + dx + 32); };
            const int sum = image16(0, 0) + image16(0, 1) + image16(1, 0) + image16(1, 1);
            capped += sum > 65535;
            ASSERT_EQ(littleEndianAt(buffer, size_t(y) * 320 + x), std::min(sum, 65535)) << x << "," << y;
        }
    EXPECT_GT(capped, 0);
}

// The KELMO full frame: two readout halves after 1200 samples, interleaved line by line.
TEST_F(FrameTest, KelmoFullFrameInterleavesTheTwoHalvesAndSwapsEverySample) {
    open("KELMO", type::kelmo);
    SetResolution(3328, 2030);
    SetBrightness(50);  // 16-bit frames do not pass through the tone curve
    BeginLive();
    const uint32_t chunks = state().transferChunkCount;
    EXPECT_EQ(chunks, (1200u + 3328u * 2030u) * 2u / 26624u + 1u);  // what the device answered
    clearJournal();
    constexpr size_t W = 3328, H = 2030, S = 1200;
    Bytes transfer(size_t{26624} * chunks, 0);
    for (size_t k = 0; k < S + W * H; ++k) putBigEndian(transfer, k, uint16_t(k % 65521));
    TransferDouble::transfer = transfer;
    Bytes buffer = frameBuffer();
    const Frame frame = getFrame(buffer);
    EXPECT_EQ(journal(), Entries{call("readUSB2B", "KELMO-0", 26624u, chunks)});
    EXPECT_EQ(frame.width, 3328);
    EXPECT_EQ(frame.height, 2030);
    EXPECT_EQ(frame.bits, 16);
    // Line 1 is the first line of the second half; the last line the last of the transfer.
    EXPECT_EQ(littleEndianAt(buffer, W), (S + 1015 * W) % 65521);
    EXPECT_EQ(littleEndianAt(buffer, W * H - 1), (S + W * H - 1) % 65521);
    for (size_t k = 0; k < H / 2; ++k)
        for (size_t x = 0; x < W; x += 97) {
            ASSERT_EQ(littleEndianAt(buffer, 2 * k * W + x), (S + k * W + x) % 65521);
            ASSERT_EQ(littleEndianAt(buffer, (2 * k + 1) * W + x), (S + (1015 + k) * W + x) % 65521);
        }
}

// Every reassembly rule of the cooled CCDs at the widths of their modes. The transfer's sample k
// holds transferred(k); the expected result sample i is worked out from it by the rule.
struct ReassemblyCase {
    const char* camera;
    CameraTypeCode code;
    int32_t width, height;  // requested (and, except for "other width", delivered)
    int32_t stateWidth;     // 0: as SetResolution set it
    const char* rule;
};

uint16_t transferred(size_t k) { return uint16_t(40000 + k * 13 % 30000); }

uint32_t expectedSample(const char* rule, size_t skip, size_t i) {
    const std::string r = rule;
    if (r == "swap") return transferred(skip + i);
    if (r == "sum") return std::min<uint32_t>(transferred(skip + 2 * i) + transferred(skip + 2 * i + 1), 65535);
    if (r == "average") return (uint32_t{transferred(skip + 2 * i)} + transferred(skip + 2 * i + 1)) / 2;
    // "none": the buffer keeps the transfer, sample i still big-endian.
    const uint16_t v = transferred(i);
    return uint16_t(v >> 8 | v << 8);
}

TEST_F(FrameTest, EachCooledCcdModeReassemblesItsTransfer) {
    const ReassemblyCase cases[] = {
        {"JOSKA", type::joska, 360, 263, 0, "sum"},     {"JOSKA", type::joska, 720, 525, 0, "swap"},
        {"JOSKA", type::joska, 1436, 1050, 0, "swap"},  {"KELMO", type::kelmo, 1664, 1015, 0, "swap"},
        {"KELMO", type::kelmo, 832, 508, 0, "sum"},     {"KELMO", type::kelmo, 832, 508, 1000, "none"},
        {"NESTO", type::nesto, 3072, 2240, 0, "swap"},  {"NESTO", type::nesto, 1536, 1120, 0, "swap"},
        {"NESTO", type::nesto, 712, 560, 0, "average"}, {"LORVA", type::lorva, 1792, 1292, 0, "none"},
    };
    for (const ReassemblyCase& c : cases) {
        SCOPED_TRACE(std::string(c.camera) + " " + std::to_string(c.width) + " " + c.rule);
        open(c.camera, c.code);
        SetResolution(c.width, c.height);
        if (c.stateWidth) state().width = c.stateWidth;
        BeginLive();
        const size_t skip = state().ccd.lineOffset;
        const size_t samples = size_t{state().transferChunkSize} * state().transferChunkCount / 2;
        Bytes transfer(samples * 2);
        for (size_t k = 0; k < samples; ++k) putBigEndian(transfer, k, transferred(k));
        TransferDouble::transfer = transfer;
        Bytes buffer = frameBuffer();
        const Frame frame = getFrame(buffer);
        EXPECT_EQ(frame.width, state().width);
        EXPECT_EQ(frame.bits, 16);
        // LORVA's 1792-wide mode reads 1287 lines for its 1292: only the transfer can be compared.
        const size_t count = std::min(size_t(frame.width) * frame.height, samples);
        for (size_t i = 0; i < count; i += 7)
            ASSERT_EQ(littleEndianAt(buffer, i), expectedSample(c.rule, skip, i)) << i;
    }
}

TEST_F(FrameTest, JoskaPairSumsCapAndNestoAveragesRoundDown) {
    struct {
        const char* camera;
        CameraTypeCode code;
        int32_t width, height;
        uint16_t first, second;
        uint16_t expected;
    } cases[] = {
        {"JOSKA", type::joska, 360, 263, 40000, 30000, 65535},
        {"JOSKA", type::joska, 360, 263, 1000, 2345, 3345},
        {"KELMO", type::kelmo, 832, 508, 65535, 1, 65535},
        {"NESTO", type::nesto, 712, 560, 1001, 2000, 1500},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.camera);
        open(c.camera, c.code);
        SetResolution(c.width, c.height);
        BeginLive();
        Bytes transfer(size_t{state().transferChunkSize} * state().transferChunkCount);
        for (size_t k = 0; k + 1 < transfer.size() / 2; k += 2) {
            putBigEndian(transfer, k, c.first);
            putBigEndian(transfer, k + 1, c.second);
        }
        TransferDouble::transfer = transfer;
        Bytes buffer = frameBuffer();
        getFrame(buffer);
        EXPECT_EQ(littleEndianAt(buffer, 0), c.expected);
        EXPECT_EQ(littleEndianAt(buffer, size_t(c.width) * c.height - 1), c.expected);
    }
}

TEST_F(FrameTest, LorvaWaitsOneSecondWhenItsTriggerStatusIsSet) {
    const struct {
        int status;
        bool waits;
    } cases[] = {{0, false}, {1, true}, {0x80, true}, {0x100, false}};  // only the low byte counts
    for (const auto& c : cases) {
        open("LORVA", type::lorva);
        BeginLive();
        clearJournal();
        TransferDouble::triggerStatus = c.status;
        Bytes buffer = frameBuffer();
        getFrame(buffer);
        Entries expected{call("getTrigStatu", "LORVA-0")};
        if (c.waits) expected.push_back(wait(1000));
        expected.push_back(call("readUSB2B", "LORVA-0", 7168u, state().transferChunkCount));
        EXPECT_EQ(journal(), expected) << c.status;
    }
}

// Code 52 with row-noise removal: 1312-byte rows whose 20 reference bytes hold 30, so every
// image byte b becomes b - 20, clamped to 0 and saturated above the gain's threshold.
TEST_F(FrameTest, ArdenRowNoiseCorrectionUsesTheReferenceBytesAndTheGainThreshold) {
    for (const auto& [gain, threshold] : {std::pair{800, 245}, std::pair{801, 200}}) {
        SCOPED_TRACE(gain);
        open("ARDEN:1", type::arden1);
        RowNoiseRe(1);
        SetGain(gain);
        ASSERT_EQ(state().rawWidth, 1312);
        ASSERT_EQ(state().cropLeft, 14);
        clearJournal();
        Bytes transfer(5 + 1312 * 1024, 0);
        auto raw = [](int r, int c) { return uint8_t((r + c) % 256); };
        for (int r = 0; r < 1024; ++r)
            for (int c = 0; c < 1312; ++c) {
                const bool reference = c < 14 || (c >= 1305 && c <= 1310);
                transfer[5 + size_t(r) * 1312 + c] = reference ? 30 : raw(r, c);
            }
        TransferDouble::transfer = transfer;
        Bytes buffer = frameBuffer();
        const Frame frame = getFrame(buffer);
        EXPECT_EQ(journal(), Entries{call("LumoDbgGetRawData", 1)});
        EXPECT_EQ(frame.width, 1280);
        EXPECT_EQ(frame.height, 1024);
        for (int y = 0; y < 1024; ++y)
            for (int x = 0; x < 1280; ++x) {
                const int column = x + 14;
                const int v = (column >= 1305 && column <= 1310 ? 30 : raw(y, column)) - 20;
                const int expected = v > threshold ? 255 : std::max(v, 0);
                ASSERT_EQ(buffer[size_t(y) * 1280 + x], expected) << x << "," << y;
            }
    }
}

// Taken as it is, a binned frame goes from the transfer straight into the caller's image: each
// sample the capped sum of four tone-mapped samples (brightness 10: min(b + 10, 255)), at 8 bits
// and as value x 256 at 16; a 16-bit binned frame at 8 bits is the high byte of the capped sum.
TEST_F(FrameTest, BinnedFramesGoStraightIntoTheCallersImageWithTheirCurveAtEitherDepth) {
    auto raw8 = [](int r, int c) { return uint8_t((r * 3 + c * 7) % 90); };
    auto sample16 = [](int r, int c) { return uint16_t(16350 + (r * 7 + c) % 100); };
    for (const int32_t frameBits : {8, 16})
        for (const int32_t outBits : {8, 16}) {
            SCOPED_TRACE(std::to_string(frameBits) + " to " + std::to_string(outBits));
            open("CIRMA", type::cirma);
            if (frameBits == 16) SetTransferBit(16);
            SetResolution(640, 480);
            SetBin(2, 2);
            SetBrightness(10);
            const size_t pad = frameBits == 8 ? 416 : 320, sampleBytes = size_t(frameBits / 8);
            Bytes transfer(pad + 692 * 504 * sampleBytes, 0xEE);
            for (int r = 0; r < 504; ++r)
                for (int c = 0; c < 692; ++c) {
                    const size_t at = pad + (size_t(r) * 692 + c) * sampleBytes;
                    if (frameBits == 8) {
                        transfer[at] = raw8(r, c);
                    } else {
                        transfer[at] = uint8_t(sample16(r, c));
                        transfer[at + 1] = uint8_t(sample16(r, c) >> 8);
                    }
                }
            TransferDouble::transfer = transfer;
            const size_t outBytes = size_t(outBits / 8), stride = 320 * outBytes;
            Bytes image(stride * 240 + 16, 0x5A);
            GetImageData(320, 240, outBits, 1, image.data());
            ASSERT_EQ(GetLastFrameStatus(), KELVARIN_FRAME_DELIVERED);
            for (int y = 0; y < 240; ++y)
                for (int x = 0; x < 320; ++x) {
                    int sum = 0;
                    for (const auto& [dy, dx] : {std::pair{0, 0}, std::pair{0, 1}, std::pair{1, 0}, std::pair{1, 1}}) {
                        const int r = 2 * y + dy + 12, c = 2 * x + dx + 32;
                        sum += frameBits == 8 ? std::min(raw8(r, c) + 10, 255) : sample16(r, c);
                    }
                    const int binned = std::min(sum, frameBits == 8 ? 255 : 65535);
                    const int expected = frameBits == outBits ? binned : frameBits == 8 ? binned * 256 : binned >> 8;
                    const size_t i = size_t(y) * 320 + x;
                    ASSERT_EQ(outBits == 8 ? image[i] : littleEndianAt(image, i), expected) << x << "," << y;
                }
            EXPECT_EQ(Bytes(image.end() - 16, image.end()), Bytes(16, 0x5A));
        }
}

// Code 52 with row-noise removal and a tone curve, taken as it is at either depth, and binned:
// each byte corrected against its row's reference bytes (30: b - 20, clamped), then mapped by the
// curve (brightness 10), then the binned frame sums four of them.
TEST_F(FrameTest, ArdenRowNoiseCorrectionAndToneCurveGoStraightIntoTheCallersImage) {
    auto raw = [](int r, int c) { return uint8_t((r * 5 + c * 3) % 256); };
    Bytes transfer(5 + 1312 * 1024, 0);
    for (int r = 0; r < 1024; ++r)
        for (int c = 0; c < 1312; ++c) {
            const bool reference = c < 14 || (c >= 1305 && c <= 1310);
            transfer[5 + size_t(r) * 1312 + c] = reference ? 30 : raw(r, c);
        }
    auto mapped = [&](int y, int x) {  // image sample (x, y) of the 1280 x 1024 frame
        const int column = x + 14;
        const int v = (column >= 1305 && column <= 1310 ? 30 : raw(y, column)) - 20;
        const int corrected = v > 245 ? 255 : std::max(v, 0);
        return std::min(corrected + 10, 255);
    };
    const struct {
        bool binning;
        int32_t bits;
    } cases[] = {{false, 8}, {false, 16}, {true, 8}, {true, 16}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.bits) + (c.binning ? " bits, binned" : " bits"));
        open("ARDEN:1", type::arden1);
        RowNoiseRe(1);
        if (c.binning) SetBin(2, 2);
        SetBrightness(10);
        ASSERT_EQ(state().cropLeft, 14);
        TransferDouble::transfer = transfer;
        const int32_t width = c.binning ? 640 : 1280, height = c.binning ? 512 : 1024;
        const size_t stride = size_t(width) * size_t(c.bits / 8);
        Bytes image(stride * size_t(height) + 16, 0x5A);
        GetImageData(width, height, c.bits, 1, image.data());
        ASSERT_EQ(GetLastFrameStatus(), KELVARIN_FRAME_DELIVERED);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const int value = c.binning ? std::min(mapped(2 * y, 2 * x) + mapped(2 * y, 2 * x + 1) +
                                                           mapped(2 * y + 1, 2 * x) + mapped(2 * y + 1, 2 * x + 1),
                                                       255)
                                            : mapped(y, x);
                const size_t i = size_t(y) * size_t(width) + size_t(x);
                ASSERT_EQ(c.bits == 8 ? image[i] : littleEndianAt(image, i), value * (c.bits == 16 ? 256 : 1))
                    << x << "," << y;
            }
        EXPECT_EQ(Bytes(image.end() - 16, image.end()), Bytes(16, 0x5A));
    }
}

// Code 53 at 16 bits: the raw frame after the 5-byte header holds samples most significant byte
// first; each becomes little-endian at its own place before the image is cut. (The header is not
// part of any sample: pairs walked from byte 0 would straddle two samples.)
TEST_F(FrameTest, Arden53At16BitsTurnsEachSampleAfterTheHeaderLittleEndian) {
    open("ARDEN:6", type::arden6);
    SetTransferBit(16);
    const int rawWidth = state().rawWidth, rawHeight = state().rawHeight;
    const int width = state().width, height = state().height;
    ASSERT_EQ(state().cropWidth, width);
    Bytes transfer(5 + size_t(rawWidth) * rawHeight * 2);
    for (size_t i = 0; i < transfer.size(); ++i) transfer[i] = uint8_t(i * 31 + 7);
    TransferDouble::transfer = transfer;
    Bytes buffer = frameBuffer();
    const Frame frame = getFrame(buffer);
    EXPECT_EQ(frame.bits, 16);
    for (int y = 0; y < height; y += 11)
        for (int x = 0; x < width; x += 13) {
            const size_t source = 5 + (size_t(y + state().cropTop) * rawWidth + x + state().cropLeft) * 2;
            const uint16_t sent = uint16_t(transfer[source] << 8 | transfer[source + 1]);
            ASSERT_EQ(littleEndianAt(buffer, size_t(y) * width + x), sent) << x << "," << y;
        }
}

// BALOR: every frame is an exposure of its own into the BALOR frame buffer, then the camera is
// programmed for the next one and the frame copied.
TEST_F(FrameTest, BalorExposesPollsProgramsAndCopies) {
    const struct {
        double exposure;
        int32_t width, height;
        int32_t programmed;
    } cases[] = {{3, 1280, 1024, 100}, {100, 1280, 1024, 100}, {150.9, 1280, 1024, 150}, {3, 640, 480, 3}};
    for (const auto& c : cases) {
        connect("BALOR");
        ASSERT_EQ(OpenCameraById(type::balor), type::balor);
        SetGain(7);
        SetExposeTime(c.exposure);
        SetResolution(c.width, c.height);
        SetBrightness(1);
        clearJournal();
        Bytes buffer = frameBuffer();
        const Frame frame = getFrame(buffer);
        EXPECT_EQ(GetLastFrameStatus(), KELVARIN_FRAME_DELIVERED);
        EXPECT_EQ(journalOf({"ThreadedExposure", "ProgramCamera"}),
                  (Entries{call("ThreadedExposure"),
                           call("ProgramCamera", c.programmed, 0, 0, c.width, c.height, 7, 7, 7, 7)}));
        const Entries polls = journalOf({"isExposing"});
        EXPECT_EQ(journalOf({"wait"}).size(), polls.size() - 1);  // 1 ms between polls
        EXPECT_EQ(frame.width, c.width);
        const size_t bytes = size_t(c.width) * c.height;
        for (size_t i = 0; i < bytes; i += 101) ASSERT_EQ(buffer[i], std::min(state().frameBuffer[i] + 1, 255)) << i;
    }
}

TEST_F(FrameTest, HalvixReprogramsItsSensorBeforeTheFirstFrameAfterSetResolution) {
    open("HALVIX", type::halvix);
    SetResolution(1280, 1024);
    clearJournal();
    Bytes buffer = frameBuffer();
    Frame frame = getFrame(buffer);
    Bytes frameRequest(64, 0);
    frameRequest[2] = 0xC9, frameRequest[3] = 0x05, frameRequest[4] = 0xC9;  // 1481
    frameRequest[6] = 0x1A, frameRequest[7] = 0x04, frameRequest[8] = 0x1A;  // 1050
    const Entries modeSwitch{
        call("cmosReset", "HALVI-0"),
        wait(300),
        halvixWrite(0x01, 0x00),
        halvixWrite(0x7F, 0x5D),  // 1500 x 16 = 0x5DC0
        halvixWrite(0x7E, 0xC0),
        halvixWrite(0x7D, 0x04),  // 1064 = 0x0428
        halvixWrite(0x7C, 0x28),
        call("vendTXD", "HALVI-0", 0xB5, 64, frameRequest),
        wait(300),
        call("sendInterrupt", "HALVI-0", 5, Bytes{4, 10, 0, 0, 0}),
        wait(300),
        call("sendInterrupt", "HALVI-0", 5, Bytes{3, 64, 64, 64, 64}),
        wait(300),
        halvixWrite(0x1F, 0x11),
        halvixWrite(0x20, 0x00),
        wait(300),
        call("beginVideo", "HALVI-0"),
    };
    const Entries entries = journal();
    ASSERT_GT(entries.size(), modeSwitch.size() + 2);
    EXPECT_EQ(Entries(entries.begin(), entries.begin() + modeSwitch.size()), modeSwitch);
    // Then exposure, gain and three balance commands again, a last pause, and the read.
    EXPECT_EQ(Entries(entries.end() - 2, entries.end()),
              (Entries{wait(300), call("readUSB2B", "HALVI-0", 1310720u, 1u)}));
    EXPECT_EQ(std::count(entries.begin(), entries.end(), call("sendInterrupt", "HALVI-0", 5, Bytes{3, 0, 0, 0, 0})), 3);
    EXPECT_EQ(state().modeSwitchPending, 0);
    EXPECT_EQ(frame.width, 1280);
    clearJournal();
    frame = getFrame(buffer);
    EXPECT_EQ(journal(), Entries{call("readUSB2B", "HALVI-0", 1310720u, 1u)});
}

TEST_F(FrameTest, StatusTellsWhyNoFrameCame) {
    // Nothing open yet: nothing is read or written.
    Bytes sentinel(64, 0x5A);
    Bytes buffer = sentinel;
    Frame frame = getFrame(buffer);
    EXPECT_EQ(GetLastFrameStatus(), KELVARIN_FRAME_NO_CAMERA);
    EXPECT_EQ(buffer, sentinel);
    EXPECT_EQ(frame.width, -7);

    // A failed transfer.
    open("CIRMA", type::cirma);
    SetResolution(640, 480);
    TransferDouble::result = 0;
    buffer = frameBuffer();
    getFrame(buffer);
    EXPECT_EQ(GetLastFrameStatus(), KELVARIN_FRAME_SHORT_TRANSFER);

    // Null pointers are refused before anything is read.
    clearJournal();
    int32_t w = 0, h = 0, b = 0;
    GetFrame(nullptr, &w, &h, &b, 0, 0, 0, 0);
    EXPECT_EQ(GetLastFrameStatus(), KELVARIN_FRAME_REFUSED);
    GetFrame(buffer.data(), &w, nullptr, &b, 0, 0, 0, 0);
    EXPECT_EQ(GetLastFrameStatus(), KELVARIN_FRAME_REFUSED);
    EXPECT_TRUE(journal().empty());
    TransferDouble::result = 1;
    getFrame(buffer);
    EXPECT_EQ(GetLastFrameStatus(), KELVARIN_FRAME_DELIVERED);
}

// Types 54 and 55 store any size as given, but their library delivers the frame of the size their
// open gave it (2048 x 1536, 640 x 480): a size of no area is refused (status 3) and another size
// is not delivered (status 4), both without a read; the library's own size is delivered.
TEST_F(FrameTest, Arden54And55DeliverOnlyTheirLibrarysFrame) {
    const struct {
        const char* camera;
        CameraTypeCode code;
        int32_t width, height;
        int32_t status;
    } cases[] = {
        {"ARDEN:2", type::arden2, -5, -5, KELVARIN_FRAME_REFUSED},
        {"ARDEN:9", type::arden9, 0, 480, KELVARIN_FRAME_REFUSED},
        {"ARDEN:2", type::arden2, 640, -1, KELVARIN_FRAME_REFUSED},
        {"ARDEN:2", type::arden2, 1024, 768, KELVARIN_FRAME_SHORT_TRANSFER},
        {"ARDEN:9", type::arden9, 641, 480, KELVARIN_FRAME_SHORT_TRANSFER},
        {"ARDEN:2", type::arden2, 2048, 1536, KELVARIN_FRAME_DELIVERED},
        {"ARDEN:9", type::arden9, 640, 480, KELVARIN_FRAME_DELIVERED},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        open(c.camera, c.code);
        SetResolution(c.width, c.height);
        TransferDouble::transfer = Bytes(5 + 2048 * 1536, 9);
        for (size_t i = 0; i < TransferDouble::transfer.size(); ++i) TransferDouble::transfer[i] = uint8_t(i * 7 / 5);
        Bytes buffer = frameBuffer();
        clearJournal();
        const Frame frame = getFrame(buffer);
        EXPECT_EQ(GetLastFrameStatus(), c.status);
        const bool delivered = c.status == KELVARIN_FRAME_DELIVERED;
        EXPECT_EQ(journalOf({"LumoDbgGetRawData"}).size(), delivered ? 1u : 0u);
        if (delivered) {
            EXPECT_EQ(frame.width, c.width);
            EXPECT_EQ(frame.height, c.height);
            // The 5-byte header is skipped: row 0 begins with the first sample.
            for (size_t i = 0; i < size_t(c.width) * c.height; i += 97)
                ASSERT_EQ(buffer[i], TransferDouble::transfer[5 + i]) << i;
        } else {
            EXPECT_EQ(frame.width, -7);  // the caller's geometry is left alone
            EXPECT_EQ(frame.height, -7);
        }
    }
}

// The tone curve maps every sample of every row of an 8-bit frame and never a row's padding: a
// frame 1025 samples wide (its rows padded to 1028 bytes) under a constant curve.
TEST_F(FrameTest, ToneCurveMapsEverySampleAndNoPadding) {
    open("ARDEN:2", type::arden2);
    SetResolution(1025, 712);
    // A library frame of that size, as no model's open sets one.
    state().rawWidth = state().cropWidth = 1025;
    state().rawHeight = state().cropHeight = 712;
    SetBrightness(300);  // every entry 255
    const size_t stride = 1028;
    TransferDouble::transfer = Bytes(5 + stride * 712, 7);
    Bytes buffer = frameBuffer();
    const Frame frame = getFrame(buffer);
    ASSERT_EQ(GetLastFrameStatus(), KELVARIN_FRAME_DELIVERED);
    ASSERT_EQ(frame.width, 1025);
    for (size_t y = 0; y < 712; ++y)
        for (size_t x = 0; x < stride; ++x) ASSERT_EQ(buffer[y * stride + x], x < 1025 ? 255 : 0) << x << "," << y;
    Bytes image(stride * 712, 1);
    GetImageData(1025, 712, 8, 1, image.data());
    for (size_t y = 0; y < 712; ++y)
        for (size_t x = 0; x < 1025; ++x) ASSERT_EQ(image[y * stride + x], 255) << x << "," << y;
    Bytes corner(4 * 3, 1);
    GetROIImageData(1021, 709, 4, 3, 8, 1, corner.data());
    EXPECT_EQ(corner, Bytes(12, 255));
}

// An ARDEN camera that stops answering: the poll gives up after the exposure time plus the margin.
TEST_F(FrameTest, ArdenFrameWaitEndsAfterTheExposurePlusTheMargin) {
    open("ARDEN:1", type::arden1);
    SetExposeTime(20);
    BeginLive();
    clearJournal();
    TransferDouble::ready = false;
    Bytes buffer = frameBuffer();
    getFrame(buffer);
    EXPECT_EQ(GetLastFrameStatus(), KELVARIN_FRAME_TIMED_OUT);
    EXPECT_EQ(journalOf({"wait"}).size(), 20u + KELVARIN_FRAME_WAIT_MARGIN_MS);
    TransferDouble::ready = true;
    TransferDouble::transfer = Bytes(5 + 1280 * 1024, 9);
    getFrame(buffer);
    EXPECT_EQ(GetLastFrameStatus(), KELVARIN_FRAME_DELIVERED);
}

// Cameras that stop answering: the polling families time out after the exposure plus the margin,
// the transfer families report a short transfer, and the next frame comes once they answer again.
TEST_F(FrameTest, StalledCamerasEndTheirWaitsAndRecover) {
    const struct {
        const char* camera;
        CameraTypeCode code;
        int32_t status;
        size_t waits;  // 1 ms polls before giving up
    } cases[] = {
        {"BALOR", type::balor, KELVARIN_FRAME_TIMED_OUT, 30 + KELVARIN_FRAME_WAIT_MARGIN_MS},
        {"ARDEN:1", type::arden1, KELVARIN_FRAME_TIMED_OUT, 30 + KELVARIN_FRAME_WAIT_MARGIN_MS},
        {"KELMO", type::kelmo, KELVARIN_FRAME_SHORT_TRANSFER, 0},
        {"CIRMA", type::cirma, KELVARIN_FRAME_SHORT_TRANSFER, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.camera);
        connect(c.camera);
        ASSERT_EQ(OpenCameraById(c.code), c.code);
        SetExposeTime(30);
        SetResolution(640, 480);
        BeginLive();
        clearJournal();
        simbus_set_stalled(1);
        Bytes buffer = frameBuffer();
        getFrame(buffer);
        EXPECT_EQ(GetLastFrameStatus(), c.status);
        EXPECT_EQ(journalOf({"wait(1)"}).size(), c.waits);
        simbus_set_stalled(0);
        getFrame(buffer);
        EXPECT_EQ(GetLastFrameStatus(), KELVARIN_FRAME_DELIVERED);
    }
}

// BALOR's wait follows the exposure that is running: one started long lasts past a shorter setting.
TEST_F(FrameTest, BalorWaitCoversTheExposureThatIsRunning) {
    connect("BALOR");
    ASSERT_EQ(OpenCameraById(type::balor), type::balor);
    SetResolution(640, 480);
    SetExposeTime(20000);
    Bytes buffer = frameBuffer();
    getFrame(buffer);  // programs 20 s for the next exposure
    SetExposeTime(10);
    clearJournal();
    simbus_set_stalled(1);
    getFrame(buffer);
    EXPECT_EQ(GetLastFrameStatus(), KELVARIN_FRAME_TIMED_OUT);
    EXPECT_EQ(journalOf({"wait(1)"}).size(), 20000u + KELVARIN_FRAME_WAIT_MARGIN_MS);
}

// After a failed open no camera is open: nothing reaches a maker library, as before any open.
TEST_F(FrameTest, AfterAFailedOpenNothingReachesALibrary) {
    connect("KELMO");
    ASSERT_EQ(OpenCameraById(type::kelmo), type::kelmo);
    ASSERT_EQ(OpenCameraById(type::eskar), -1);
    clearJournal();
    SetExposeTime(10);
    SetGain(100);
    SetResolution(640, 480);
    BeginLive();
    Bytes buffer(64, 0x5A);
    getFrame(buffer);
    EXPECT_EQ(GetLastFrameStatus(), KELVARIN_FRAME_NO_CAMERA);
    StopLive();
    GetNumberOfCameras();
    clearJournal();
    SetExposeTime(10);
    BeginLive();
    EXPECT_EQ(journal(), Entries{});
    EXPECT_EQ(buffer, Bytes(64, 0x5A));
}

TEST_F(FrameTest, LiveStartAndStopPerFamily) {
    const struct {
        const char* camera;
        CameraTypeCode code;
        Entries begin, stop;
    } cases[] = {
        {"HALVIX", type::halvix, {}, {}},
        {"BALOR", type::balor, {call("ThreadedExposure")}, {call("CancelExposure")}},
        {"ARDEN:2", type::arden2, {call("LumoDbgBeginLive", 1)}, {call("LumoDbgStopLive", 1)}},
        {"ESKAR", type::eskar, {call("sendInterrupt", "ESKAR-0", 1, Bytes{0xFF}), call("beginVideo", "ESKAR-0")}, {}},
        {"NESTO", type::nesto, {}, {}},  // register block: checked below
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.camera);
        connect(c.camera);
        ASSERT_EQ(OpenCameraById(c.code), c.code);
        clearJournal();
        BeginLive();
        if (c.code != type::nesto) {
            EXPECT_EQ(journal(), c.begin);
        }
        clearJournal();
        StopLive();
        EXPECT_EQ(journal(), c.stop);
    }
    // The register-block models send their block with the Old call (New for 390), then start video
    // on the block's device name.
    for (const auto& [camera, code, function] : {std::tuple{"NESTO", type::nesto, "sendRegisterVORNCCDOld"},
                                                 std::tuple{"MIRVA", type::lorva, "sendRegisterVORNCCDNew"}}) {
        connect(camera);
        ASSERT_EQ(OpenCameraById(code), code);
        clearJournal();
        BeginLive();
        const Entries entries = journal();
        ASSERT_EQ(entries.size(), 2u);
        EXPECT_EQ(entries[0].rfind(std::string(function) + "(\"" + state().ccd.deviceName + "\"", 0), 0u) << entries[0];
        EXPECT_EQ(entries[1], call("beginVideo", state().ccd.deviceName));
        EXPECT_GT(state().transferChunkCount, 0u);
    }
}

TEST(SampleFuncTest, StartsAThreadThatEndsWithExitCodeZero) {
    const uintptr_t thread = SampleFunc();
    ASSERT_NE(thread, 0u);
    EXPECT_EQ(platform::joinThread(thread), 0u);
}

}  // namespace
}  // namespace kelvarin::test
