// SetGain, SetOffset and the colour balance per family, with expected values worked out by hand.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "kelvarin/kelvarin.h"
#include "kelvarin_test.h"
#include "sensor/gain.h"
#include "sensor_journal_entries.h"

namespace kelvarin::test {
namespace {

using Journal = std::vector<std::string>;

class GainTest : public KelvarinTest {
protected:
    static void open(const char* camera, CameraTypeCode code) {
        connect(camera);
        ASSERT_EQ(OpenCameraById(code), code);
        clearJournal();
    }
};

// ---------------------------------------------------------------------------------------------
// Legacy CCDs: ch = gain x 67 div 1000; range step (0x06) then value (0x02, 16-bit big-endian).

TEST_F(GainTest, LegacyRangeStepAndValue) {
    struct Case {
        int32_t gain;
        Journal expected;
    };
    auto range = [](uint8_t step) { return call("sendInterrupt", "ESKAR-0", 2, Bytes{0x06, step}); };
    auto value = [](uint8_t high, uint8_t low) { return call("sendInterrupt", "ESKAR-0", 3, Bytes{0x02, high, low}); };
    const Case cases[] = {
        {0, {range(0), value(0x00, 0x00)}},
        {500, {range(0), value(0x02, 0x10)}},          // ch 33: 33 x 16 = 0x210
        {955, {range(0), value(0x03, 0xF0)}},          // ch 63: 0x3F0
        {956, {range(0), value(0x03, 0xFF)}},          // ch 64: first coarse step
        {1000, {range(3), value(0x03, 0xFF)}},         // ch 67
        {1014, {range(3), value(0x03, 0xFF)}},         // 67938 div 1000 = 67
        {1015, {}},                                    // ch 68: nothing is sent
        {65536 + 500, {range(0), value(0x02, 0x10)}},  // only the low 16 bits count
    };
    open("ESKAR", type::eskar);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.gain);
        clearJournal();
        SetGain(c.gain);
        EXPECT_EQ(journal(), c.expected);
        EXPECT_EQ(state().gain, c.gain & 0xFFFF);
    }
}

TEST_F(GainTest, LegacyColourBalanceIsBlueFirstAndShiftedBy32) {
    struct Case {
        int32_t red, green, blue;
        Bytes expected;
    };
    const Case cases[] = {
        {63, 40, 10, {0x03, 42, 8, 8, 31}},        // blue 10 + 32, green 40 - 32, red 63 - 32
        {300, 32, 0, {0x03, 32, 0, 0, 12}},        // red's low byte 44 - 32; 32 is lowered to 0
        {31, 255, 256, {0x03, 32, 223, 223, 63}},  // blue's low byte is 0
    };
    open("ESKAR", type::eskar);
    for (const Case& c : cases) {
        state().wbRed = c.red;
        state().wbGreen = c.green;
        state().wbBlue = c.blue;
        clearJournal();
        applyColourBalance();
        EXPECT_EQ(journal(), Journal{call("sendInterrupt", "ESKAR-0", 5, c.expected)});
    }
}

// ---------------------------------------------------------------------------------------------
// ARDEN cameras (Lumo handle 1).

TEST_F(GainTest, Code52TableEntry) {
    struct Case {
        int32_t gain;
        uint16_t value;
    };
    const Case cases[] = {
        {0, 0x04},      {375, 0x1F},  // index 27 (27000 div 1000), 27 + 0x04
        {389, 0x51},                  // index 28, 28 + 0x35
        {500, 0x59},                  // index 36
        {584, 0x5F},                  // index 42
        {598, 0x6CE},                 // index 43, 43 + 0x6A3
        {945, 0x6E7},                 // index 68
        {959, 0x6FC},                 // index 69, 69 + 0x6B7
        {1000, 0x6FF},                // index 72
        {1014, 0x6FF},                // index 73 would lie past the table: its last entry
        {65535, 0x6FF},
    };
    open("ARDEN:1:mono", type::arden1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.gain);
        clearJournal();
        EXPECT_EQ(SetGain(c.gain), 1);
        EXPECT_EQ(journal(), Journal{lumoWrite(0x35, c.value)});
    }
}

// Code 53: 0x3100 mode, then 0x30B0 (base | column gain << 4), 0x3EE4, then the digital gains.
struct Gain53Case {
    const char* name;
    uint8_t colour;
    uint8_t longExposureMode;
    int32_t red, blue;  // balance, divided by 100 into ratios
    int32_t gain;
    std::vector<std::pair<uint16_t, uint16_t>> writes;
};

TEST_F(GainTest, Code53AnalogAndDigitalSplit) {
    const Gain53Case cases[] = {
        {"highest gain mode", 0, 0, 100, 100, 1000, {{0x3100, 4}}},
        // h = 39.8: K 8 gives A 4, B trunc(0.975 x 32) = 31, error 0.05 (K 10 and K 5: 0.1125); Q 159
        {"mono 500", 0, 0, 100, 100, 500, {{0x3100, 0}, {0x30B0, 0x1330}, {0x3EE4, 0xD208}, {0x305E, 159}}},
        {"mono 500 long mode", 0, 1, 100, 100, 500, {{0x3100, 0}, {0x30B0, 0x5330}, {0x3EE4, 0xD208}, {0x305E, 159}}},
        // h = 2.0696: K 2 (A 1, B 1) and K 1 (A 2, B 2) both give 2.0625; the lower index wins
        {"mono 26 tie", 0, 0, 100, 100, 26, {{0x3100, 0}, {0x30B0, 0x1310}, {0x3EE4, 0xD208}, {0x305E, 33}}},
        // h = 0.9552 rejects every candidate (A = 0): the smallest setting, K 1 with Q 32
        {"mono 12 below every setting",
         0,
         0,
         100,
         100,
         12,
         {{0x3100, 0}, {0x30B0, 0x1300}, {0x3EE4, 0xD208}, {0x305E, 32}}},
        // h = 80.0776 rejects every candidate (A > 7): the largest setting, K 10 with Q 7 x 32 + 31
        {"mono 1006 above every setting",
         0,
         0,
         100,
         100,
         1006,
         {{0x3100, 0}, {0x30B0, 0x1330}, {0x3EE4, 0xD308}, {0x305E, 255}}},
        // Colour gain 0 counts as 26: h = 1.0348, K 1, A 1, B 1: Q 33; ratios 0 give 0
        {"colour 0",
         1,
         0,
         0,
         0,
         0,
         {{0x3100, 0}, {0x30B0, 0x1300}, {0x3EE4, 0xD208}, {0x3058, 0}, {0x305A, 0}, {0x305C, 33}, {0x3056, 33}}},
        // h = 19.9, A at most 3: K 5 gives A 3, B 31, Q 127; blue 127 x 0.5 = 63.5, red 127 x 1.5 = 190.5
        {"colour 500",
         1,
         0,
         150,
         50,
         500,
         {{0x3100, 0}, {0x30B0, 0x1320}, {0x3EE4, 0xD308}, {0x3058, 63}, {0x305A, 190}, {0x305C, 127}, {0x3056, 127}}},
        // h = 40.0388 rejects every candidate (A > 3): K 10 with Q 3 x 32 + 31
        {"colour 1006 above every setting",
         1,
         0,
         100,
         100,
         1006,
         {{0x3100, 0}, {0x30B0, 0x1330}, {0x3EE4, 0xD308}, {0x3058, 127}, {0x305A, 127}, {0x305C, 127}, {0x3056, 127}}},
    };
    open("ARDEN:6:mono", type::arden6);
    for (const Gain53Case& c : cases) {
        SCOPED_TRACE(c.name);
        state().isColor = c.colour;
        state().longExposureMode = c.longExposureMode;
        state().wbRed = c.red;
        state().wbBlue = c.blue;
        clearJournal();
        EXPECT_EQ(SetGain(c.gain), 1);
        Journal expected;
        for (const auto& [reg, value] : c.writes) expected.push_back(lumoWrite(reg, value));
        EXPECT_EQ(journal(), expected);
        EXPECT_EQ(state().gain, c.gain);
    }
}

TEST_F(GainTest, Code53BalanceResendsTheStoredGainEvenOnMono) {
    open("ARDEN:6:mono", type::arden6);
    state().isColor = 0;
    state().longExposureMode = 0;
    SetGain(500);
    state().wbRed = 150;
    state().wbBlue = 50;
    clearJournal();
    applyColourBalance();
    // As "colour 500" above, without the 0x3100 write.
    EXPECT_EQ(journal(), (Journal{lumoWrite(0x30B0, 0x1320), lumoWrite(0x3EE4, 0xD308), lumoWrite(0x3058, 63),
                                  lumoWrite(0x305A, 190), lumoWrite(0x305C, 127), lumoWrite(0x3056, 127)}));
}

TEST_F(GainTest, Code54ThreeRanges) {
    struct Case {
        int32_t gain;
        uint16_t green, red;
    };
    // d = gain x 0.126; G to 0x2B and 0x2E, R to 0x2D and 0x2C.
    const Case cases[] = {
        {0, 0x0A00, 0xF800},    {100, 0x0A2C, 0xF82C},  // d 12.6: h = trunc(100.8 / 2.25) = 44
        {140, 0x0A3E, 0xF83E},                          // d 17.64: h = trunc(141.12 / 2.25) = 62
        {141, 0x0A5F, 0xF85F},                          // d 17.766 > 17.71875: h = trunc(71.064 / 2.25) = 31, + 0x0A40
        {281, 0x0A7E, 0xF87E},                          // d 35.406: h = trunc(141.624 / 2.25) = 62
        {282, 0x1C5F, 0x1C40},                          // d 35.532 > 35.4375: h = trunc((142.128 / 31 - 1) x 8) = 28
        {1000, 0x7A5F, 0x7A40},                         // d 126: h = trunc((16.258 - 1) x 8) = 122
    };
    open("ARDEN:2:mono", type::arden2);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.gain);
        clearJournal();
        EXPECT_EQ(SetGain(c.gain), 1);
        EXPECT_EQ(journal(), (Journal{lumoWrite(0x2B, c.green), lumoWrite(0x2E, c.green), lumoWrite(0x2D, c.red),
                                      lumoWrite(0x2C, c.red)}));
    }
}

TEST_F(GainTest, Code55GainByte) {
    struct Case {
        int32_t gain;
        uint8_t value;
    };
    const Case cases[] = {{1000, 0xFA}, {3, 0}, {1023, 0xFF}, {1024, 0x00}};  // trunc(gain / 4), low byte
    open("ARDEN:9:mono", type::arden9);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.gain);
        clearJournal();
        EXPECT_EQ(SetGain(c.gain), 1);
        EXPECT_EQ(journal(), Journal{call("LumoDbgI2CBatchWrite", 1, 0x01, Bytes{c.value, 0})});
    }
}

// ---------------------------------------------------------------------------------------------
// HALVIX: a = 8 x gain; v = 4096 - a below 3585, 7681 - a below 7170.

TEST_F(GainTest, HalvixGainCodeAndRange) {
    struct Case {
        int32_t gain;
        Journal expected;
    };
    const Case cases[] = {
        {100, {halvixWrite(0x1C, 0xE0), halvixWrite(0x1D, 0x0C), halvixWrite(0x1E, 0x00)}},  // v 3296 = 0xCE0
        {448, {halvixWrite(0x1C, 0x00), halvixWrite(0x1D, 0x02), halvixWrite(0x1E, 0x00)}},  // a 3584: v 512
        {449, {halvixWrite(0x1C, 0xF9), halvixWrite(0x1D, 0x0F), halvixWrite(0x1E, 0x3F)}},  // a 3592: v 4089
        {896, {halvixWrite(0x1C, 0x01), halvixWrite(0x1D, 0x02), halvixWrite(0x1E, 0x3F)}},  // a 7168: v 513
        // From 897 (a past both ranges) the highest gain the sensor has: a 7169, v 512.
        {897, {halvixWrite(0x1C, 0x00), halvixWrite(0x1D, 0x02), halvixWrite(0x1E, 0x3F)}},
        {1000, {halvixWrite(0x1C, 0x00), halvixWrite(0x1D, 0x02), halvixWrite(0x1E, 0x3F)}},
        {8192, {halvixWrite(0x1C, 0x00), halvixWrite(0x1D, 0x02), halvixWrite(0x1E, 0x3F)}},  // 8 x 8192 does not wrap to 0
    };
    open("HALVIX", type::halvix);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.gain);
        clearJournal();
        SetGain(c.gain);
        EXPECT_EQ(journal(), c.expected);
        EXPECT_EQ(state().gain, c.gain);
    }
}

TEST_F(GainTest, HalvixColourBalanceIsRedFirstAndRaw) {
    open("HALVIX", type::halvix);
    state().wbRed = 300;  // low byte 44
    state().wbGreen = 100;
    state().wbBlue = 64;
    applyColourBalance();
    EXPECT_EQ(journal(), Journal{call("sendInterrupt", "HALVI-0", 5, Bytes{0x03, 44, 100, 100, 64})});
}

// ---------------------------------------------------------------------------------------------
// Register-block CCDs keep gain and offset in the block; other families ignore the offset.

TEST_F(GainTest, RegisterBlockGainIsScaledTo63) {
    struct Case {
        int32_t gain;
        uint8_t stored;
    };
    // gain x 63 div 1000; 65535 gives 4128, kept to 8 bits: 0x20.
    const Case cases[] = {{0, 0}, {500, 31}, {999, 62}, {1000, 63}, {65535, 0x20}};
    open("KELMO", type::kelmo);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.gain);
        SetGain(c.gain);
        EXPECT_EQ(state().ccd.gain, c.stored);
        EXPECT_EQ(state().gain, c.gain);
    }
    EXPECT_EQ(journal(), Journal{});
}

TEST_F(GainTest, OffsetKeepsTheLowByte) {
    open("KELMO", type::kelmo);
    EXPECT_EQ(SetOffset(300), type::kelmo);
    EXPECT_EQ(state().offset, 44);
    EXPECT_EQ(state().ccd.offset, 44);

    open("ESKAR", type::eskar);
    state().ccd.offset = 7;
    EXPECT_EQ(SetOffset(300), type::eskar);
    EXPECT_EQ(state().offset, 44);
    EXPECT_EQ(state().ccd.offset, 7);
    EXPECT_EQ(journal(), Journal{});
}

TEST_F(GainTest, ModelsWithoutGainOrBalanceOnlyRecordTheGain) {
    open("BALOR", type::balor);
    SetGain(0x12345);
    EXPECT_EQ(state().gain, 0x2345);
    applyColourBalance();
    EXPECT_EQ(journal(), Journal{});

    open("ARDEN:1:colour", type::arden1);
    applyColourBalance();  // code 52 takes no balance
    EXPECT_EQ(journal(), Journal{});
}

}  // namespace
}  // namespace kelvarin::test
