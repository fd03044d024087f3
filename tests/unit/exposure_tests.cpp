// SetExposeTime per family: the commands, registers and waits it sends, worked out by hand from the
// documented arithmetic (times in microseconds t = ms x 1000 unless noted).
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "kelvarin/kelvarin.h"
#include "kelvarin_test.h"
#include "sensor/exposure.h"
#include "sensor_journal_entries.h"

namespace kelvarin::test {
namespace {

using Journal = std::vector<std::string>;

// ---------------------------------------------------------------------------------------------
// Legacy CCDs: long count q (command 0x04, 24-bit), 10 ms, shutter lines p (command 0x05, 16-bit).

Journal legacyExposure(const char* device, uint32_t q, uint16_t p) {
    return {call("sendInterrupt", device, 4, Bytes{0x04, uint8_t(q >> 16), uint8_t(q >> 8), uint8_t(q)}), wait(10),
            call("sendInterrupt", device, 3, Bytes{0x05, uint8_t(p >> 8), uint8_t(p)})};
}

class LegacyExposureTest : public KelvarinTest {
protected:
    void open(const char* model, CameraTypeCode code) {
        connect(model);
        ASSERT_EQ(OpenCameraById(code), code);
        clearJournal();
    }
};

TEST_F(LegacyExposureTest, EskarTenMillisecondsSendsTheShutterLinesBytes) {
    open("ESKAR", type::eskar);
    // 787 - (10 - 0.224) / 0.0996 = 688.85 -> 688 = 0x02B0
    SetExposeTime(10.0);
    EXPECT_EQ(journal(), (Journal{call("sendInterrupt", "ESKAR-0", 4, Bytes{0x04, 0x00, 0x00, 0x00}), wait(10),
                                  call("sendInterrupt", "ESKAR-0", 3, Bytes{0x05, 0x02, 0xB0})}));
    EXPECT_EQ(state().exposureTime, 10.0);
}

struct LegacyCase {
    const char* model;
    CameraTypeCode code;
    uint8_t readoutMode;
    uint8_t speedCode;
    double ms;
    uint32_t longCount;
    uint16_t shutterLines;
};

// Short: p = trunc(d - (x - b) / e). Long: M = d e + c, q = trunc(x - M) + 1, p = trunc((M + q - x) / e).
const LegacyCase legacyCases[] = {
    // ESKAR full frame, normal speed: d 787, e 0.0996, b 0.224, c 4.9; short up to 78.6092, M = 83.2852
    {"ESKAR", type::eskar, 0, 0, 1000.0, 917, 2},  // q = 916 + 1, p = 0.2852 / 0.0996 = 2.86
    {"ESKAR", type::eskar, 0, 0, 80.0, 1, 43},     // x <= M: q = 1, p = 4.2852 / 0.0996 = 43.02
    {"ESKAR", type::eskar, 0, 0, 0.0, 0, 787},     // 787 + 0.224 / 0.0996 = 789.25, clamped to d
    {"ESKAR", type::eskar, 0, 0, 1.5, 0, 779},     // taken as 1 ms: 787 - 0.776 / 0.0996 = 779.21
    {"ESKAR", type::eskar, 0, 0, 1.999, 0, 779},   // also 1 ms
    {"ESKAR", type::eskar, 0, 0, 0.5, 0, 784},     // the fraction counts: 787 - 0.276 / 0.0996 = 784.23
    {"ESKAR", type::eskar, 0, 0, -5.0, 0, 787},    // negative times count as 0
    // t saturates at 2^32 - 1 us: x = 4294967, q = 4294883 + 1 = 0x4188E4, p = 0.2852 / 0.0996
    {"ESKAR", type::eskar, 0, 0, 1e12, 4294884, 2},
    // ESKAR binned: d 479, b 1.2, c 5.98; M = 53.6884
    {"ESKAR", type::eskar, 2, 0, 10.0, 0, 390},    // 479 - 8.8 / 0.0996 = 390.65
    {"ESKAR", type::eskar, 2, 0, 1000.0, 947, 6},  // p = 0.6884 / 0.0996 = 6.91
    // ESKAR fast: e 0.054; M = 47.398
    {"ESKAR", type::eskar, 0, 3, 10.0, 0, 605},    // 787 - 9.776 / 0.054 = 605.96
    {"ESKAR", type::eskar, 0, 3, 1000.0, 953, 7},  // p = 0.398 / 0.054 = 7.37
    // CIRMA full frame: d 503, b 0.23, c 3.2, e 0.066; M = 36.398
    {"CIRMA", type::cirma, 0, 0, 10.0, 0, 354},    // 503 - 9.77 / 0.066 = 354.97
    {"CIRMA", type::cirma, 0, 0, 1000.0, 964, 6},  // p = 0.398 / 0.066 = 6.03
    // DELVO binned (its open mode): d 299, b 0.845, c 3.8; M = 23.534
    {"DELVO", type::delvo, 2, 0, 10.0, 0, 160},    // 299 - 9.155 / 0.066 = 160.29
    {"DELVO", type::delvo, 2, 0, 1000.0, 977, 8},  // p = 0.534 / 0.066 = 8.09
    // FENRO binned, fast: e 0.037; M = 14.863
    {"FENRO", type::fenro, 2, 3, 10.0, 0, 51},      // 299 - 9.155 / 0.037 = 51.57
    {"FENRO", type::fenro, 2, 3, 1000.0, 986, 23},  // p = 0.863 / 0.037 = 23.32
    // GALDI full frame: d 1049, b 0.225, c 8.15, e 0.13 (fast 0.07); fast M = 81.58
    {"GALDI", type::galdi, 0, 0, 10.0, 0, 973},    // 1049 - 9.775 / 0.13 = 973.81
    {"GALDI", type::galdi, 0, 3, 1000.0, 919, 8},  // p = 0.58 / 0.07 = 8.29
    // GALDI binned, fast: d 479, b 2.38, c 10.29; M = 43.82
    {"GALDI", type::galdi, 2, 3, 10.0, 0, 370},     // 479 - 7.62 / 0.07 = 370.14
    {"GALDI", type::galdi, 2, 3, 1000.0, 957, 11},  // p = 0.82 / 0.07 = 11.71
    // IRVEL full frame: d 1049, b 0.229, c 8.15, e 0.1302; M = 144.7298
    {"IRVEL", type::irvel, 0, 0, 54.0, 0, 636},    // 1049 - 53.771 / 0.1302 = 636.01 (b 0.225: 635.98)
    {"IRVEL", type::irvel, 0, 0, 1000.0, 856, 5},  // p = 0.7298 / 0.1302 = 5.61
    // IRVEL binned, fast: d 479, b 2.579, c 11.14, e 0.07; M = 44.67
    {"IRVEL", type::irvel, 2, 3, 10.0, 0, 372},    // 479 - 7.421 / 0.07 = 372.99
    {"IRVEL", type::irvel, 2, 3, 1000.0, 956, 9},  // p = 0.67 / 0.07 = 9.57
};

TEST_F(LegacyExposureTest, LongCountAndShutterLinesPerModelModeAndSpeed) {
    for (const LegacyCase& c : legacyCases) {
        SCOPED_TRACE(std::string(c.model) + " mode " + std::to_string(c.readoutMode) + " speed " +
                     std::to_string(c.speedCode) + " at " + std::to_string(c.ms) + " ms");
        open(c.model, c.code);
        state().legacy.readoutMode = c.readoutMode;
        state().legacy.speedCode = c.speedCode;
        SetExposeTime(c.ms);
        EXPECT_EQ(journal(), legacyExposure(state().legacy.deviceName, c.longCount, c.shutterLines));
        EXPECT_EQ(state().exposureTime, c.ms);
    }
}

// ---------------------------------------------------------------------------------------------
// ARDEN cameras (Lumo handle 1). Each test writes the registers the routine reads, so the expected
// values depend only on the numbers below.

std::string cachedRead(uint16_t reg) { return call("LumoDbgI2CCacheRead", 1, reg); }
std::string uncachedRead(uint16_t reg) { return call("LumoDbgI2CRead", 1, reg); }
std::string longExposureRequest(Bytes data) { return call("LumoDbgVendorReqWrite", 1, 0xC1, 0, 0, data); }
const std::string cancelRequest = longExposureRequest(Bytes{0, 0, 0, 0});

class ArdenExposureTest : public KelvarinTest {
protected:
    void open(const char* camera, CameraTypeCode code) {
        connect(camera);
        ASSERT_EQ(OpenCameraById(code), code);
        ASSERT_EQ(state().lumoHandle, 1);
    }
    static void setRegister(uint16_t reg, uint16_t value) {
        state().lumo.LumoDbgI2CWrite(state().lumoHandle, reg, value);
    }
};

// Code 52, power-on window: r4 = 1279, r5 = 9. Row = (1280 + (9 - 17) + 242) = 1514 pixels.
struct Exposure52Case {
    const char* name;
    double ms;
    uint8_t highSpeed;
    uint16_t r12;
    Journal afterReads;
    uint8_t armed;
};

TEST_F(ArdenExposureTest, Code52ShutterRowsOrFirmwareTimer) {
    const Exposure52Case cases[] = {
        // L = 1514 / 24 = 63.0833 us; (10000 + 180 / 24) / L = 158.64
        {"short", 10.0, 0, 0, {cancelRequest, wait(100), lumoWrite(0x09, 158)}, 0},
        // L = 1514 / 48; (10000 + 180 / 48) / L = 317.16
        {"high speed", 10.0, 1, 0, {cancelRequest, wait(100), lumoWrite(0x09, 317)}, 0},
        // (10010 + 7.5 + 4 x 100 / 24) / L = 159.06; without r12 it would be 158.80
        {"shutter offset", 10.01, 0, 100, {cancelRequest, wait(100), lumoWrite(0x09, 159)}, 0},
        {"no shutter offset", 10.01, 0, 0, {cancelRequest, wait(100), lumoWrite(0x09, 158)}, 0},
        // (50 + 7.5) / L = 0.91 -> 0 rows, programmed as 1
        {"shortest", 0.05, 0, 0, {cancelRequest, wait(100), lumoWrite(0x09, 1)}, 0},
        {"negative", -3.0, 0, 0, {cancelRequest, wait(100), lumoWrite(0x09, 1)}, 0},
        // T = 15000 L - 7.5 = 946242.5 us: t = 946242 is still short, 946249.5 / L = 14999.99
        {"longest shutter", 946.242, 0, 0, {cancelRequest, wait(100), lumoWrite(0x09, 14999)}, 0},
        // 2000000 - 946242.5 = 1053757 us -> 1053 ms = 0x00041D
        {"long", 2000.0, 0, 0, {lumoWrite(0x09, 15000), longExposureRequest(Bytes{0x00, 0x00, 0x04, 0x1D})}, 1},
    };
    open("ARDEN:1:mono", type::arden1);
    for (const Exposure52Case& c : cases) {
        SCOPED_TRACE(c.name);
        setRegister(0x04, 1279);
        setRegister(0x05, 9);
        setRegister(0x0C, c.r12);
        state().highSpeed = c.highSpeed;
        state().longExposureArmed = c.armed ? 0 : 1;  // the routine sets it either way
        clearJournal();
        EXPECT_EQ(SetExposeTime(c.ms), 1);
        EXPECT_EQ(journal(), (Journal{cachedRead(0x04), cachedRead(0x05), cachedRead(0x0C)} + c.afterReads));
        EXPECT_EQ(state().longExposureArmed, c.armed);
    }
}

// Code 53, line length 0x300C = 1650, clock factor 1: L = 1650 / 24 = 68.75 us, T = 65000 L = 4468750.
struct Exposure53Case {
    const char* name;
    double ms;
    uint8_t highSpeed;
    uint8_t armedBefore;
    Journal afterRead;
    uint8_t armedAfter;
    uint8_t longMode;
};

TEST_F(ArdenExposureTest, Code53IntegrationRowsOrFirmwareTimer) {
    const Exposure53Case cases[] = {
        {"short", 10.0, 0, 0, {cancelRequest, wait(100), lumoWrite(0x3012, 145)}, 0, 0},       // 145.45
        {"high speed", 10.0, 1, 0, {cancelRequest, wait(100), lumoWrite(0x3012, 290)}, 0, 0},  // 290.9
        {"shortest", 0.0, 0, 0, {cancelRequest, wait(100), lumoWrite(0x3012, 1)}, 0, 0},
        // Leaving a long exposure cancels twice; the second pass uses t = trunc(145 x 68.75) = 9968
        // whole microseconds, 9968 / 68.75 = 144.99.
        {"leaving long",
         10.0,
         0,
         1,
         {cancelRequest, wait(100), lumoWrite(0x3012, 145), cancelRequest, wait(100), lumoWrite(0x3012, 144)},
         0,
         0},
        // From 1200000 us on the long-exposure mode is selected, still with shutter rows: 17454.55
        {"long mode", 1200.0, 0, 0, {cancelRequest, wait(100), lumoWrite(0x3012, 17454)}, 0, 1},
        {"just below long mode", 1199.999, 0, 0, {cancelRequest, wait(100), lumoWrite(0x3012, 17454)}, 0, 0},
        // t = T exactly is still short: 65000 rows
        {"longest rows", 4468.75, 0, 0, {cancelRequest, wait(100), lumoWrite(0x3012, 65000)}, 0, 1},
        // (5000000 - 4468750) / 1000 = 531.25 -> 531 ms = 0x000213
        {"long", 5000.0, 0, 0, {lumoWrite(0x3012, 65000), longExposureRequest(Bytes{0x00, 0x00, 0x02, 0x13})}, 1, 1},
    };
    open("ARDEN:6:mono", type::arden6);
    for (const Exposure53Case& c : cases) {
        SCOPED_TRACE(c.name);
        setRegister(0x300C, 1650);
        state().cmosClockFactor = 1;
        state().highSpeed = c.highSpeed;
        state().longExposureArmed = c.armedBefore;
        state().longExposureMode = c.longMode ? 0 : 1;  // the routine sets it either way
        clearJournal();
        EXPECT_EQ(SetExposeTime(c.ms), 1);
        EXPECT_EQ(journal(), (Journal{cachedRead(0x300C)} + c.afterRead));
        EXPECT_EQ(state().longExposureArmed, c.armedAfter);
        EXPECT_EQ(state().longExposureMode, c.longMode);
    }
}

TEST_F(ArdenExposureTest, Code53LongThenShortCancelsTwice) {
    open("ARDEN:6:mono", type::arden6);
    setRegister(0x300C, 1650);
    state().cmosClockFactor = 1;
    state().highSpeed = 0;
    SetExposeTime(5000.0);
    clearJournal();
    SetExposeTime(10.0);
    EXPECT_EQ(
        journalOf({"LumoDbgVendorReqWrite", "wait", "LumoDbgI2CWrite"}),
        (Journal{cancelRequest, wait(100), lumoWrite(0x3012, 145), cancelRequest, wait(100), lumoWrite(0x3012, 144)}));
    clearJournal();
    SetExposeTime(10.0);  // no longer armed: one cancel
    EXPECT_EQ(journalOf({"LumoDbgVendorReqWrite", "wait"}), (Journal{cancelRequest, wait(100)}));
}

// Code 54, power-on r4 = 2047, r5 = 94: L = ((2048 div k) + C + D + 94) / 48 us, registers read uncached.
struct Exposure54Case {
    const char* name;
    uint16_t r22;
    uint16_t r23;
    double ms;
    Journal afterReads;
};

TEST_F(ArdenExposureTest, Code54RowTimeFromTheReadoutModes) {
    const Exposure54Case cases[] = {
        // C 331, D 38, k 1: L = 2511 / 48 = 52.3125; 10000 / L = 191.16
        {"plain", 0x00, 0x00, 10.0, {cancelRequest, wait(100), lumoWrite(0x09, 191)}},
        // C 673 (bits 1), D 14 (bits 2), k 2: (1024 + 673 + 14 + 94) / 48 = 37.604; 265.93
        {"binned modes", 0x10, 0x21, 10.0, {cancelRequest, wait(100), lumoWrite(0x09, 265)}},
        // C 999 (bits 2), D 22 (bits 1), k 8: (256 + 999 + 22 + 94) / 48 = 28.5625; 350.11
        {"skip modes", 0x20, 0x17, 10.0, {cancelRequest, wait(100), lumoWrite(0x09, 350)}},
        // Bits 3 take the largest terms, C 999 and D 38: (2048 + 999 + 38 + 94) / 48 = 66.229; 150.99
        {"undefined modes", 0x30, 0x30, 10.0, {cancelRequest, wait(100), lumoWrite(0x09, 150)}},
        {"shortest", 0x00, 0x00, 0.01, {cancelRequest, wait(100), lumoWrite(0x09, 1)}},
        // T = 15000 L = 784687.5; (1000000 - 784687.5) / 1000 = 215.31 -> 215 ms = 0xD7
        {"long", 0x00, 0x00, 1000.0, {lumoWrite(0x09, 15000), longExposureRequest(Bytes{0x00, 0x00, 0x00, 0xD7})}},
    };
    open("ARDEN:2:mono", type::arden2);
    for (const Exposure54Case& c : cases) {
        SCOPED_TRACE(c.name);
        setRegister(0x04, 2047);
        setRegister(0x05, 94);
        setRegister(0x22, c.r22);
        setRegister(0x23, c.r23);
        clearJournal();
        EXPECT_EQ(SetExposeTime(c.ms), 1);
        EXPECT_EQ(journal(), (Journal{uncachedRead(0x04), uncachedRead(0x05), uncachedRead(0x22), uncachedRead(0x23)} +
                              c.afterReads));
    }
}

TEST_F(ArdenExposureTest, Code54LeavesTheArmedFlagAlone) {
    open("ARDEN:2:mono", type::arden2);
    for (const uint8_t armed : {uint8_t{0}, uint8_t{1}}) {
        for (const double ms : {10.0, 1000.0}) {
            state().longExposureArmed = armed;
            SetExposeTime(ms);
            EXPECT_EQ(state().longExposureArmed, armed);
        }
    }
}

// Code 55: rows of 39.21 us, at most 640 = 0x0280, the rest as dummy lines; no waits.
struct Exposure55Case {
    double ms;
    uint8_t rowsHigh, rowsLow, dummyHigh, dummyLow;
};

TEST_F(ArdenExposureTest, Code55IntegrationRowsAndDummyLines) {
    const Exposure55Case cases[] = {
        {25.094, 0x02, 0x7F, 0x00, 0x00},  // 25094 / 39.21 = 639.99 -> 639 = 0x027F
        {25.095, 0x02, 0x80, 0x00, 0x00},  // 640.02: 640 rows, 0 dummy lines
        {100.0, 0x02, 0x80, 0x07, 0x76},   // 2550.37 - 640 = 1910 = 0x0776
        {10.0, 0x00, 0xFF, 0x00, 0x00},    // 255.03 -> 0x00FF
        {-1.0, 0x00, 0x00, 0x00, 0x00},    // negative: 0 rows
    };
    open("ARDEN:9:mono", type::arden9);
    for (const Exposure55Case& c : cases) {
        SCOPED_TRACE(c.ms);
        clearJournal();
        EXPECT_EQ(SetExposeTime(c.ms), 1);
        EXPECT_EQ(journal(), (Journal{lumoByteWrite(0x08, c.rowsHigh), lumoByteWrite(0x10, c.rowsLow),
                                      lumoByteWrite(0x2E, c.dummyHigh), lumoByteWrite(0x2D, c.dummyLow)}));
    }
}

// ---------------------------------------------------------------------------------------------
// HALVIX: frames of 40 ms and 1063 rows; k whole frames, start line s = trunc(1063 - r x 1063 / 40).

class HalvixExposureTest : public KelvarinTest {
protected:
    void SetUp() override {
        KelvarinTest::SetUp();
        connect("HALVIX");
        ASSERT_EQ(OpenCameraById(type::halvix), type::halvix);
        clearJournal();
    }
};

TEST_F(HalvixExposureTest, FramesPulseAndStartLine) {
    struct Case {
        double ms;
        Journal expected;
    };
    const Case cases[] = {
        // k 1, r 0: s = 1063 = 0x0427; a whole frame needs no pulse on 0x05
        {40.0, {halvixWrite(0x06, 1), halvixWrite(0x07, 0), halvixWrite(0x08, 0x27), halvixWrite(0x09, 0x04)}},
        // k 0, r 10: s = trunc(1063 - 265.75) = 797 = 0x031D
        {10.0,
         {halvixWrite(0x06, 0), halvixWrite(0x07, 0), halvixWrite(0x05, 1), halvixWrite(0x05, 0),
          halvixWrite(0x08, 0x1D), halvixWrite(0x09, 0x03)}},
        // k 2, r 20: s = trunc(531.5) = 531 = 0x0213
        {100.0, {halvixWrite(0x06, 2), halvixWrite(0x07, 0), halvixWrite(0x08, 0x13), halvixWrite(0x09, 0x02)}},
        // k 300 = 0x012C, r 0
        {12000.0, {halvixWrite(0x06, 0x2C), halvixWrite(0x07, 0x01), halvixWrite(0x08, 0x27), halvixWrite(0x09, 0x04)}},
        // negative as 0: k 0, s 1063
        {-7.0,
         {halvixWrite(0x06, 0), halvixWrite(0x07, 0), halvixWrite(0x05, 1), halvixWrite(0x05, 0),
          halvixWrite(0x08, 0x27), halvixWrite(0x09, 0x04)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ms);
        clearJournal();
        EXPECT_EQ(SetExposeTime(c.ms), 1);
        EXPECT_EQ(journal(), c.expected);
    }
}

TEST_F(HalvixExposureTest, ReportsTheExposureItProgrammed) {
    double programmed = 0;
    setHalvixExposure(10.0, &programmed);
    EXPECT_DOUBLE_EQ(programmed, 40.0 * (1063 - 797) / 1063);  // s = 797: 10.0094 ms
    setHalvixExposure(100.0, &programmed);
    EXPECT_DOUBLE_EQ(programmed, 40.0 * (1063 - 531) / 1063 + 80.0);
}

// ---------------------------------------------------------------------------------------------
// Register-block CCDs store whole milliseconds and talk to nobody; BALOR only records the time.

using ExposureTest = KelvarinTest;

TEST_F(ExposureTest, RegisterBlockCcdStoresWholeMilliseconds) {
    struct Case {
        double ms;
        int32_t stored;
    };
    const Case cases[] = {{2.9, 2}, {0.0, 0}, {-3.5, 0}, {1e10, std::numeric_limits<int32_t>::max()}};
    connect("KELMO");
    ASSERT_EQ(OpenCameraById(type::kelmo), type::kelmo);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ms);
        clearJournal();
        EXPECT_EQ(SetExposeTime(c.ms), c.stored);
        EXPECT_EQ(state().ccd.exposure, c.stored);
        EXPECT_EQ(state().exposureTime, c.ms);
        EXPECT_EQ(journal(), Journal{});
    }
}

TEST_F(ExposureTest, BalorExposureOnlyRecordsTheTime) {
    connect("BALOR");
    ASSERT_EQ(OpenCameraById(type::balor), type::balor);
    clearJournal();
    SetExposeTime(5.0);
    EXPECT_EQ(journal(), Journal{});
    EXPECT_EQ(state().exposureTime, 5.0);
}

}  // namespace
}  // namespace kelvarin::test
