// What the open initialisation sends to each family, in order, and the state it leaves.
#include <algorithm>

#include "kelvarin_test.h"

namespace kelvarin::test {
namespace {

// Each test opens a simulated camera through openAfterProbe, which drops the journal entries made
// by the probe and returns the calls that follow. The tests compare those calls in order, then
// read the CameraState that the opening left behind. That state carries over from one opening to
// the next within a test, and several tests use this by spoiling fields or opening another model
// first. Legacy models are matched against a 64-byte request from legacyRequest, BALOR and the
// ARDEN types against library calls and register writes, and HALVIX and the cooled CCDs against an
// empty list.
class OpenSequenceTest : public KelvarinTest {
protected:
    // Opens the only connected camera by its code and returns what was sent after its probe.
    std::vector<std::string> openAfterProbe(const char* camera, CameraTypeCode code, size_t probeEntries) {
        connect(camera);
        // EXPECT rather than ASSERT: after a wrong code the journal is still returned, so the
        // caller's comparison also shows how far the opening got.
        EXPECT_EQ(OpenCameraById(code), code);
        std::vector<std::string> sent = journal();
        // The clamp keeps the erase inside the vector when an opening stops early: with 2 probe
        // entries expected and 1 recorded, one is erased and the list comes back empty.
        sent.erase(sent.begin(), sent.begin() + static_cast<std::ptrdiff_t>(std::min(probeEntries, sent.size())));
        return sent;
    }
};

// The 64-byte legacy parameter request with the fields that differ between models.
Bytes legacyRequest(uint16_t lineLength, uint16_t padWords, uint8_t readoutMode) {
    Bytes request(64, 0);
    // Two-byte fields go high byte first: a line length of 692 (0x02B4) puts 2 in byte 7 and 180
    // in byte 8.
    request[7] = static_cast<uint8_t>(lineLength >> 8), request[8] = static_cast<uint8_t>(lineLength);
    request[17] = static_cast<uint8_t>(padWords >> 8), request[18] = static_cast<uint8_t>(padWords);
    request[42] = 1;   // 8-bit transfer
    request[58] = 32;  // param10
    request[60] = readoutMode;
    return request;
}

// In each row the raw frame at one byte per pixel plus two bytes per pad word is a whole multiple
// of 512: 692 x 504 + 2 x 208 = 349184 = 682 x 512. The crop must also stay inside the raw frame;
// for GALDI and IRVEL it ends exactly on the last raw row, 10 + 1040 = 1050. Keep both relations
// in mind when changing a row.
TEST_F(OpenSequenceTest, LegacyCcdsSendTheirParametersAndTheStartCommand) {
    const struct {
        const char* camera;
        CameraTypeCode code;
        const char* device;
        uint16_t lineLength, padWords;
        uint8_t readoutMode;
        int32_t rawWidth, rawHeight, width, height, cropLeft, cropTop;
    } models[] = {
        {"CIRMA", type::cirma, "CIRMA-0", 692, 208, 0, 692, 504, 640, 480, 32, 12},
        {"DELVO", type::delvo, "DELVO-0", 692, 208, 2, 692, 504, 640, 480, 32, 12},
        {"ESKAR", type::eskar, "ESKAR-0", 1080, 464, 0, 1080, 788, 1024, 768, 44, 10},
        {"FENRO", type::fenro, "FENRO-0", 692, 208, 2, 692, 504, 640, 480, 32, 12},
        {"GALDI", type::galdi, "GALDI-0", 1436, 276, 0, 1436, 1050, 1392, 1040, 35, 10},
        {"IRVEL", type::irvel, "IRVEL-0", 1436, 276, 0, 1436, 1050, 1392, 1040, 35, 10},
    };
    // The state is not reset between rows, and some neighbours, such as GALDI and IRVEL, share all
    // their numbers. The device name in the expected calls is what tells those apart.
    for (const auto& m : models) {
        SCOPED_TRACE(m.camera);
        const std::vector<std::string> expected = {
            call("vendTXD", m.device, 0xB5, 64, legacyRequest(m.lineLength, m.padWords, m.readoutMode)),
            call("sendInterrupt", m.device, 1, Bytes{0xFD})};
        EXPECT_EQ(openAfterProbe(m.camera, m.code, 1), expected);
        const CameraState& s = state();
        EXPECT_EQ(s.legacy.readoutMode, m.readoutMode);
        EXPECT_EQ(s.rawWidth, m.rawWidth);
        EXPECT_EQ(s.rawHeight, m.rawHeight);
        EXPECT_EQ(s.width, m.width);
        EXPECT_EQ(s.height, m.height);
        EXPECT_EQ(s.cropWidth, m.width);
        EXPECT_EQ(s.cropHeight, m.height);
        EXPECT_EQ(s.cropLeft, m.cropLeft);
        EXPECT_EQ(s.cropTop, m.cropTop);
        EXPECT_EQ(s.exposureTime, 0.0);
        EXPECT_EQ(s.bitDepth, 8);
        EXPECT_EQ(s.binMode, 11);
    }
}

// Every setting first gets a value other than the one expected afterwards, so the checks cannot
// pass merely because a fresh state already held the defaults.
TEST_F(OpenSequenceTest, OpenResetsTheSettingsAndBuildsTheIdentityCurve) {
    state().exposureTime = 5;
    state().gain = 300;
    state().brightness = 20;
    state().contrast = 3;
    state().gamma = 0.4;
    state().wbRed = state().wbGreen = state().wbBlue = 9;
    state().offset = 7;
    state().highSpeed = 1;
    state().rowNoiseRemoval = 1;
    state().modeSwitchPending = 1;
    state().binMode = 22;
    state().longExposureMode = 1;
    openAfterProbe("CIRMA", type::cirma, 1);
    const CameraState& s = state();
    EXPECT_EQ(s.exposureTime, 0.0);
    EXPECT_EQ(s.gain, 0);
    EXPECT_EQ(s.brightness, 0);
    EXPECT_EQ(s.contrast, 1.0);
    EXPECT_EQ(s.gamma, 1.0);
    // The OR is zero only if all three balance values are zero.
    EXPECT_EQ(s.wbRed | s.wbGreen | s.wbBlue, 0);
    EXPECT_EQ(s.offset, 0);
    EXPECT_EQ(s.highSpeed, 0);
    EXPECT_EQ(s.rowNoiseRemoval, 0);
    EXPECT_EQ(s.modeSwitchPending, 0);
    EXPECT_EQ(s.binMode, 11);
    EXPECT_EQ(s.longExposureMode, 0);
    // ASSERT stops at the first wrong entry instead of reporting up to 256 of them.
    for (int i = 0; i < 256; ++i) ASSERT_EQ(s.toneLut[i], i) << i;
}

TEST_F(OpenSequenceTest, HalvixWritesItsParametersAndKeepsTheEarlierGeometry) {
    // ESKAR is opened only for the geometry it leaves: 1024 x 768 with a left crop of 44. Without
    // this step the size checks at the end would have nothing to find.
    openAfterProbe("ESKAR", type::eskar, 1);
    const std::vector<std::string> sent = openAfterProbe("HALVIX", type::halvix, 1);
    // Past the probe nothing is sent: the parameters checked below exist only in the state at this
    // point.
    EXPECT_EQ(sent, std::vector<std::string>{});
    const CameraState& s = state();
    EXPECT_STREQ(s.legacy.deviceName, "HALVI-0");
    EXPECT_EQ(s.legacy.lineLength, 1280);
    EXPECT_EQ(s.legacy.padWords, 0);
    EXPECT_EQ(s.legacy.speedCode, 3);
    EXPECT_EQ(s.legacy.eightBit, 1);
    EXPECT_EQ(s.legacy.readoutMode, 2);
    EXPECT_EQ(s.legacy.param10, 32);
    EXPECT_EQ(s.width, 1024);  // ESKAR's size until SetResolution
    EXPECT_EQ(s.height, 768);
    EXPECT_EQ(s.cropLeft, 44);
}

TEST_F(OpenSequenceTest, BalorIsProgrammedForFullFrames) {
    const std::vector<std::string> expected = {
        call("SetNoiseReduction", 1), call("SetBinning", 0), call("ProgramCamera", 1000, 0, 0, 1280, 1024, 10, 10, 10, 10),
        call("CancelExposure"), call("SETBUFFERMODE", 1)};
    // The whole list is compared, so a swapped, missing or additional call fails just as a wrong
    // argument does.
    EXPECT_EQ(openAfterProbe("BALOR", type::balor, 1), expected);
}

TEST_F(OpenSequenceTest, ArdenSubtypes2And9UseTheLibrarysOwnSetters) {
    EXPECT_EQ(openAfterProbe("ARDEN:2", type::arden2, 2),
              (std::vector<std::string>{call("LumoSetResolution", 1, 2048, 1536), call("LumoSetExposeTime", 1, 3.0),
                                        call("LumoSetGain", 1, 10)}));

    const std::vector<std::string> sent = openAfterProbe("ARDEN:9", type::arden9, 2);
    // 173 matches one write for each register from 0x00 to 0xAC (172). As an ASSERT it also
    // protects the iterator and index accesses below from a shorter list.
    ASSERT_EQ(sent.size(), 4u + 173u);
    EXPECT_EQ(std::vector<std::string>(sent.begin(), sent.begin() + 4),
              (std::vector<std::string>{call("LumoSetTransferSpeed", 1, 20), call("LumoSetResolution", 1, 640, 480),
                                        call("LumoSetExposeTime", 1, 3.0), call("LumoSetGain", 1, 10)}));
    EXPECT_EQ(sent[4], call("LumoDbgI2CBatchWrite", 1, 0x00, Bytes{0x0C, 0}));  // then the register image
    EXPECT_EQ(sent.back(), call("LumoDbgI2CBatchWrite", 1, 0xAC, Bytes{0xFF, 0}));
}

// The chunk sizes are whole lines of 16-bit samples: LORVA 3584 x 2 = 7168 is one line, NESTO 3072
// x 2 x 10 = 61440 is ten.
TEST_F(OpenSequenceTest, CooledCcdsSetTheirGeometryWithoutCameraTraffic) {
    const struct {
        const char* camera;
        CameraTypeCode code;
        size_t probes;
        uint8_t bin;
        uint16_t lineSize, verticalSize, lineOffset;
        uint32_t chunkSize;
        int32_t width, height;
    } models[] = {
        {"LORVA", type::lorva, 1, 1, 3584, 2574, 0, 7168, 3584, 2574},
        {"NESTO", type::nesto, 1, 1, 3072, 2240, 1035, 61440, 3072, 2240},
    };
    for (const auto& m : models) {
        SCOPED_TRACE(m.camera);
        // Spoiled again for every model, because the previous opening has already left both at 0.
        state().ccd.gain = 50;
        state().ccd.exposure = 99;
        EXPECT_EQ(openAfterProbe(m.camera, m.code, m.probes), std::vector<std::string>{});
        const CameraState& s = state();
        EXPECT_EQ(s.bitDepth, 16);
        EXPECT_EQ(s.ccd.hBin, m.bin);
        EXPECT_EQ(s.ccd.vBin, m.bin);
        EXPECT_EQ(s.ccd.lineSize, m.lineSize);
        EXPECT_EQ(s.ccd.verticalSize, m.verticalSize);
        EXPECT_EQ(s.ccd.lineOffset, m.lineOffset);
        EXPECT_EQ(s.transferChunkSize, m.chunkSize);
        EXPECT_EQ(s.width, m.width);
        EXPECT_EQ(s.height, m.height);
        EXPECT_EQ(s.ccd.exposure, 0);  // exposure 0 and gain 0 re-applied by the size change
        EXPECT_EQ(s.ccd.gain, 0);
    }
}

// The order of the last steps decides the line count. The 1000 us are converted while register
// 0x05 still holds 9; after the USB traffic write of 1509 a row would take (1280 + 1492 + 242) /
// 24 = 125.58 us, and the same exposure would give 8 lines instead of 15.
TEST_F(OpenSequenceTest, Arden1IsSizedExposedAndClocked) {
    // Row time L = ((1279 + 1) + (9 - 17) + 242) / 24 us = 63.0833 us (register 0x05 at its power-on 9).
    // Exposure 0: n = (0 + 180 / 24) / L = 0.12 -> 0 -> 1 line. 1000 us: (1000 + 7.5) / L = 15.97 -> 15.
    const std::vector<std::string> expected = {
        // SetResolution(1280, 1024)
        call("LumoDbgI2CWrite", 1, 0x09, 200), call("LumoDbgI2CWrite", 1, 0x01, 8), call("LumoDbgI2CWrite", 1, 0x02, 16),
        call("LumoDbgI2CWrite", 1, 0x03, 1023), call("LumoDbgI2CWrite", 1, 0x04, 1279),
        call("LumoDbgI2CWrite", 1, 0x22, 0), call("LumoDbgI2CWrite", 1, 0x23, 0),
        call("LumoDbgSetRawDataLength", 1, 1280 * 1024 + 5),
        // exposure 0 re-applied
        call("LumoDbgI2CCacheRead", 1, 0x04), call("LumoDbgI2CCacheRead", 1, 0x05), call("LumoDbgI2CCacheRead", 1, 0x0C),
        call("LumoDbgVendorReqWrite", 1, 0xC1, 0, 0, Bytes{0, 0, 0, 0}), wait(100), call("LumoDbgI2CWrite", 1, 0x09, 1),
        // gain 0 re-applied
        call("LumoDbgI2CWrite", 1, 0x35, 0x04),
        // 1000 us
        call("LumoDbgI2CCacheRead", 1, 0x04), call("LumoDbgI2CCacheRead", 1, 0x05), call("LumoDbgI2CCacheRead", 1, 0x0C),
        call("LumoDbgVendorReqWrite", 1, 0xC1, 0, 0, Bytes{0, 0, 0, 0}), wait(100), call("LumoDbgI2CWrite", 1, 0x09, 15),
        // USB traffic 30: 30 x 50 + 9
        call("LumoDbgI2CWrite", 1, 0x05, 1509),
        // normal speed at 8 bits: speed code 1
        call("LumoDbgVendorReqWrite", 1, 0xC8, 0, 0, Bytes{1})};
    EXPECT_EQ(openAfterProbe("ARDEN:1:colour", type::arden1, 2), expected);
    // The 1000 us reach the sensor without becoming the stored setting, which stays at the 0 of
    // the reset.
    EXPECT_EQ(state().exposureTime, 0.0);
    EXPECT_EQ(state().isColor, 1);
    EXPECT_EQ(state().longExposureArmed, 0);
}

TEST_F(OpenSequenceTest, Arden6IsProgrammedAtFullSizeThenExposedBalancedAndClocked) {
    // The list splits at fixed indices: entry 0 is the cancel, entries 1 to 333 are the sensor
    // program (317 + 9 + 7), and the tail starts at 334. A change in the program's length moves
    // every index below.
    const std::vector<std::string> sent = openAfterProbe("ARDEN:6:colour", type::arden6, 2);
    // A cancelled long exposure, then the sensor program for 1280 x 960: 317 base steps (two of them
    // waits), 9 clock writes and 7 window writes.
    ASSERT_GT(sent.size(), 1u + 333u);
    EXPECT_EQ(sent[0], call("LumoDbgVendorReqWrite", 1, 0xC1, 0, 0, Bytes{0, 0, 0, 0}));
    EXPECT_EQ(sent[1], call("LumoDbgI2CWrite", 1, 0x301A, 0x0001));
    EXPECT_EQ(sent[333], call("LumoDbgI2CWrite", 1, 0x301A, 0x10DC));
    // The end iterator is exclusive, so entries 1 to 333 are counted. The tail has to stay out
    // because its two exposure settings each add another wait(100).
    EXPECT_EQ(std::count(sent.begin() + 1, sent.begin() + 334, wait(100)), 1);
    EXPECT_EQ(std::count(sent.begin() + 1, sent.begin() + 334, wait(200)), 1);

    // Colour gain 0 acts as 26: h = 26 x 398 / 1000 / 10 = 1.03; only candidate 7 (factor 1) keeps
    // A = 1 within 1..3, with B = trunc(0.0348 x 32) = 1, so Q = 33; the neutral balance of the open
    // (100, ratios 1.0) gives blue and red 33 too.
    const std::vector<std::string> colourGain = {
        call("LumoDbgI2CWrite", 1, 0x30B0, 0x1300), call("LumoDbgI2CWrite", 1, 0x3EE4, 0xD208),
        call("LumoDbgI2CWrite", 1, 0x3058, 33),     call("LumoDbgI2CWrite", 1, 0x305A, 33),
        call("LumoDbgI2CWrite", 1, 0x305C, 33),     call("LumoDbgI2CWrite", 1, 0x3056, 33)};
    // Row time 1650 / 24 us = 68.75 us: exposure 0 programs 1 row, 1000 us trunc(14.5) = 14 rows.
    const std::vector<std::string> expectedTail =
        std::vector<std::string>{call("LumoDbgSetRawDataLength", 1, 1280 * 960 + 5),
                                 call("LumoDbgI2CCacheRead", 1, 0x300C),
                                 call("LumoDbgVendorReqWrite", 1, 0xC1, 0, 0, Bytes{0, 0, 0, 0}), wait(100),
                                 call("LumoDbgI2CWrite", 1, 0x3012, 1), call("LumoDbgI2CWrite", 1, 0x3100, 0)} +
        colourGain + colourGain + colourGain + colourGain +  // SetGain, then the balance three times
        std::vector<std::string>{call("LumoDbgI2CCacheRead", 1, 0x300C),
                                 call("LumoDbgVendorReqWrite", 1, 0xC1, 0, 0, Bytes{0, 0, 0, 0}), wait(100),
                                 call("LumoDbgI2CWrite", 1, 0x3012, 14),
                                 call("LumoDbgI2CWrite", 1, 0x300C, 3150),  // USB traffic 30 at width 1280
                                 call("LumoDbgVendorReqWrite", 1, 0xC8, 0, 0, Bytes{1})};
    // As with ARDEN:1, the traffic write to 0x300C must follow the 1000 us exposure: at 3150 / 24
    // = 131.25 us a row it would come to 7 rows, not 14. Comparing up to the end of the list also
    // catches any call after the speed code.
    EXPECT_EQ(std::vector<std::string>(sent.begin() + 334, sent.end()), expectedTail);
    EXPECT_EQ(state().width, 1280);
    EXPECT_EQ(state().height, 960);
    EXPECT_EQ(state().cmosClockFactor, 1);
    // Values 2 to 4 read back the neutral 100 that the opening's balance calls used.
    EXPECT_EQ(GetValue(2), 100.0);
    EXPECT_EQ(GetValue(3), 100.0);
    EXPECT_EQ(GetValue(4), 100.0);
}

}  // namespace
}  // namespace kelvarin::test
