// The capability queries and the numbered controls: the per-model tables for every id, what GetValue
// reads, and what SetValue stores or forwards (checked through the journal and the state).
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "kelvarin/kelvarin.h"
#include "kelvarin_test.h"
#include "sensor_journal_entries.h"

namespace kelvarin::test {
namespace {

using Journal = std::vector<std::string>;

// NaN compares unequal to itself, so it serves here as an input, and a stored NaN has to be
// checked with std::isnan.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();

class CapabilityTest : public KelvarinTest {
protected:
    // Writes the type code and the colour flag straight into the state. No camera is connected or
    // opened, so codes outside the catalogue can be tried as well, and the journal holds nothing
    // but what the queries themselves might send.
    static void select(CameraTypeCode code, uint8_t colour) {
        state().typeCode = code;
        state().isColor = colour;
    }
};

// ---------------------------------------------------------------------------------------------
// Model capabilities.

struct CapabilityCase {
    CameraTypeCode code;
    uint8_t isColor;
    uint8_t colour, astro, fast;
    int32_t maxFrameLength;
    // False where GetImageFormat must leave its arguments alone; the zeros in width, height and
    // bits are then only fillers and are not compared.
    bool hasFormat;
    int32_t width, height, bits;
    int32_t pattern;
};

// The frame length cannot be worked out from the format by one rule. It is 1024 x 768 x 6 for code
// 0 and 640 x 480 x 3 for code 1, while code 53 has 960 lines but keeps the 1280 x 1024 x 3 of
// code 52. Codes 10 and 20 carry the same length as 390, which is 3584 x 2574 x 3. A new row
// therefore needs its own number.
const CapabilityCase capabilityCases[] = {
    // code, isColor; IsColorCam, IsAstroCcd, IsHighSpeed, GetMaxFrameLength, GetImageFormat, GetPattern
    {0, 0, 1, 1, 1, 4718592, true, 1024, 768, 8, 0},       // ESKAR
    {1, 0, 1, 1, 1, 921600, true, 640, 480, 8, 0},         // CIRMA
    {2, 0, 1, 1, 1, 921600, true, 640, 480, 8, 0},         // DELVO
    {3, 0, 1, 1, 1, 921600, true, 640, 480, 8, 0},         // FENRO
    {10, 0, 1, 1, 1, 27675648, true, 1392, 1040, 8, 0},    // GALDI
    {20, 0, 1, 1, 1, 27675648, true, 1392, 1040, 8, 0},    // IRVEL
    {51, 1, 0, 0, 0, 3932160, true, 1280, 1024, 8, 0},     // BALOR ignores a stale colour flag
    {52, 1, 1, 0, 1, 3932160, true, 1280, 1024, 8, 0},     // colour 52: no pattern code
    {52, 0, 0, 0, 1, 3932160, true, 1280, 1024, 8, 0},     //
    {53, 1, 1, 0, 1, 3932160, true, 1280, 960, 8, 2},      // colour 53
    {53, 0, 0, 0, 1, 3932160, true, 1280, 960, 8, 0},      //
    {54, 1, 0, 0, 1, 3932160, false, 0, 0, 0, 0},          // 54 and 55 write no format
    {55, 1, 0, 0, 1, 3932160, false, 0, 0, 0, 0},          //
    {110, 0, 1, 0, 0, 2621440, true, 1280, 1024, 8, 1},    // HALVIX
    {220, 0, 0, 1, 0, 4523400, true, 1436, 1050, 16, 0},   // JOSKA
    {385, 0, 0, 1, 0, 40535040, true, 3328, 2030, 16, 0},  // KELMO
    {390, 0, 0, 1, 0, 27675648, true, 3584, 2574, 16, 0},  // LORVA / MIRVA
    {694, 0, 0, 1, 1, 27675648, true, 3584, 2574, 16, 0},  // NESTO
    {4, 1, 0, 0, 0, 0, false, 0, 0, 0, 0},                 // codes outside the catalogue
    {999, 1, 0, 0, 0, 0, false, 0, 0, 0, 0},
    {-1, 1, 0, 0, 0, 0, false, 0, 0, 0, 0},
};

TEST_F(CapabilityTest, EveryModelRow) {
    for (const CapabilityCase& c : capabilityCases) {
        SCOPED_TRACE("code " + std::to_string(c.code) + " colour flag " + std::to_string(c.isColor));
        select(c.code, c.isColor);
        EXPECT_EQ(IsColorCam(), c.colour);
        EXPECT_EQ(IsAstroCcd(0), c.astro);
        EXPECT_EQ(IsAstroCcd(-5), c.astro);  // the argument is ignored
        EXPECT_EQ(IsHighSpeed(), c.fast);
        EXPECT_EQ(GetMaxFrameLength(), c.maxFrameLength);
        EXPECT_EQ(GetPattern(), c.pattern);
        // -7 is no value that a row expects, so it tells an argument that was not written from one
        // that was set to 0.
        int32_t width = -7, height = -7, bits = -7, channels = -7;
        GetImageFormat(&width, &height, &bits, &channels);
        if (c.hasFormat) {
            EXPECT_EQ(width, c.width);
            EXPECT_EQ(height, c.height);
            EXPECT_EQ(bits, c.bits);
            EXPECT_EQ(channels, 1);
        } else {
            EXPECT_EQ(width, -7);
            EXPECT_EQ(height, -7);
            EXPECT_EQ(bits, -7);
            EXPECT_EQ(channels, -7);
        }
    }
    EXPECT_EQ(journal(), Journal{});  // pure queries
}

// The type code starts at 0, which is also ESKAR's code. These queries therefore give no sign that
// no camera is open; a caller has to learn that from the result of the open.
TEST_F(CapabilityTest, BeforeAnyOpenAnswersAsEskar) {
    EXPECT_EQ(IsColorCam(), 1);
    EXPECT_EQ(IsAstroCcd(0), 1);
    EXPECT_EQ(GetMaxFrameLength(), 4718592);
    int32_t width = 0, height = 0, bits = 0, channels = 0;
    GetImageFormat(&width, &height, &bits, &channels);
    EXPECT_EQ(width, 1024);
    EXPECT_EQ(height, 768);
}

TEST_F(CapabilityTest, OpenedArdenColourFlagDrivesColourAndPattern) {
    connect("ARDEN:6:colour");
    ASSERT_EQ(OpenCameraById(type::arden6), type::arden6);
    EXPECT_EQ(IsColorCam(), 1);
    EXPECT_EQ(GetPattern(), 2);
    // The second open has to overwrite the flag: a 1 left from the colour camera would give colour
    // 1 and pattern 2 for the mono one.
    connect("ARDEN:6:mono");
    ASSERT_EQ(OpenCameraById(type::arden6), type::arden6);
    EXPECT_EQ(IsColorCam(), 0);
    EXPECT_EQ(GetPattern(), 0);
}

TEST_F(CapabilityTest, ImageFormatWithANullPointerWritesNothing) {
    // KELMO has a format to report, so the untouched -7s can only come from the null pointer. One
    // null is enough to hold back the other three values, so a caller never gets half a format.
    select(type::kelmo, 0);
    int32_t width = -7, height = -7, bits = -7;
    GetImageFormat(&width, &height, &bits, nullptr);
    EXPECT_EQ(width, -7);
    EXPECT_EQ(height, -7);
    EXPECT_EQ(bits, -7);
}

TEST_F(CapabilityTest, DeviceTypeSlotsAndIndexesOutsideTheList) {
    // Each slot holds a number that gives away its index, so reading a neighbouring slot would
    // show. The list has 16 slots; 15 is the last valid index and 16 the first to give -1.
    for (int32_t i = 0; i < 16; ++i) state().detectedTypes[i] = 1000 + i;
    EXPECT_EQ(GetCameraDevicetype(0), 1000);
    EXPECT_EQ(GetCameraDevicetype(15), 1015);
    EXPECT_EQ(GetCameraDevicetype(16), -1);
    // Negative indexes need their own check, since a test against the upper end alone would let
    // them through to memory before the list.
    EXPECT_EQ(GetCameraDevicetype(-1), -1);
    EXPECT_EQ(GetCameraDevicetype(std::numeric_limits<int32_t>::min()), -1);
    HiFrameMode(1);  // does nothing
    EXPECT_EQ(journal(), Journal{});
}

// ---------------------------------------------------------------------------------------------
// Availability and ranges of the controls, ids -1..16 for every model row.

struct ControlModelCase {
    CameraTypeCode code;
    uint8_t isColor;
    // IsControlAvailable for ids 0..15 (ids outside are never available).
    const char* available;
    // The range belongs to the model and not to the availability: mono 53 reports 50 to 200
    // although it does not offer the balance.
    double balanceMinimum, balanceMaximum;  // ids 2, 3 and 4
};

// The character at position id is the expected answer. The models differ in ids 2 to 4 (balance),
// 7 (offset), 11 to 13 and 15 (cooler): 52 adds 11 and 12, 53 adds 11 and 13. Id 14 is 0 in each
// row, even for the cooled models, whose temperature GetValue(14) reads all the same.
const ControlModelCase controlModelCases[] = {
    // ids: 0123456789012345
    {0, 0, "1111111011100000", 0, 63},  // legacy CCDs
    {1, 0, "1111111011100000", 0, 63},
    {10, 0, "1111111011100000", 0, 63},
    {20, 0, "1111111011100000", 0, 63},
    {51, 0, "1100011011100000", 0, 0},
    {52, 1, "1100011011111000", 0, 0},  // no balance even in colour
    {52, 0, "1100011011111000", 0, 0},
    {53, 1, "1111111011110100", 50, 200},
    {53, 0, "1100011011110100", 50, 200},  // the range stays, the balance is not offered
    {54, 0, "1100011011100000", 0, 0},
    {55, 0, "1100011011100000", 0, 0},
    {110, 0, "1111111011100000", 64, 255},
    {220, 0, "1100011111100001", 0, 0},  // register-block CCDs: offset and cooler
    {385, 0, "1100011111100001", 0, 0},
    {390, 0, "1100011111100001", 0, 0},
    {694, 0, "1100011111100001", 0, 0},
    {999, 1, "1100011011100000", 0, 0},  // an unknown code
};

struct ControlRangeCase {
    int32_t id;
    double minimum, maximum;
};

// Every id but the balance ids, whose range depends on the model.
const ControlRangeCase controlRangeCases[] = {
    {-1, 0, 0},   {0, 0, 255},  {1, 0, 2},  {5, 0, 2},
    {6, 0, 1000}, {7, 0, 255},  {8, 0, 0},  {9, 0, 1},
    {10, 8, 16},  {11, 0, 30},  {12, 0, 1}, {13, 0, 1},
    {14, 0, 0},   {15, 0, 100}, {16, 0, 0}, {std::numeric_limits<int32_t>::min(), 0, 0},
};

TEST_F(CapabilityTest, ControlAvailabilityAndRangePerModel) {
    for (const ControlModelCase& c : controlModelCases) {
        select(c.code, c.isColor);
        for (int32_t id = 0; id <= 15; ++id) {
            SCOPED_TRACE("code " + std::to_string(c.code) + " colour " + std::to_string(c.isColor) + " id " +
                         std::to_string(id));
            // The string has exactly 16 characters, so ids outside 0 to 15 must not index it and
            // are checked separately below.
            EXPECT_EQ(IsControlAvailable(id), c.available[id] == '1' ? 1 : 0);
        }
        EXPECT_EQ(IsControlAvailable(-1), 0);
        EXPECT_EQ(IsControlAvailable(16), 0);
        for (int32_t id : {2, 3, 4}) {
            SCOPED_TRACE("code " + std::to_string(c.code) + " balance id " + std::to_string(id));
            EXPECT_EQ(GetMinValue(id), c.balanceMinimum);
            EXPECT_EQ(GetMaxValue(id), c.balanceMaximum);
        }
        // The same ranges are expected of each model, whether it offers the control or not: id 15
        // reports 0 to 100 on a camera without a cooler too. A caller has to ask
        // IsControlAvailable first.
        for (const ControlRangeCase& r : controlRangeCases) {
            SCOPED_TRACE("code " + std::to_string(c.code) + " id " + std::to_string(r.id));
            EXPECT_EQ(GetMinValue(r.id), r.minimum);
            EXPECT_EQ(GetMaxValue(r.id), r.maximum);
        }
    }
    EXPECT_EQ(IsControlAvailable(std::numeric_limits<int32_t>::max()), 0);
    EXPECT_EQ(journal(), Journal{});
}

// ---------------------------------------------------------------------------------------------
// GetValue.

TEST_F(CapabilityTest, ValuesReadTheStoredSettings) {
    select(type::arden6, 1);
    // The settings are written directly and some lie outside the ranges of GetMinValue and
    // GetMaxValue, such as this one and the green of -3. GetValue must hand them back as stored,
    // without holding them to the range.
    state().brightness = std::numeric_limits<int32_t>::min();
    state().contrast = 1.25;
    state().wbRed = 150;
    state().wbBlue = 50;
    state().wbGreen = -3;
    state().gamma = 0.4;
    state().gain = 65535;
    state().offset = 255;
    state().exposureTime = 12.345;
    // Ids 9 to 13 and 15 can be set but are not read back: they answer 0, just like the ids
    // outside the list.
    const struct {
        int32_t id;
        double value;
    } cases[] = {
        {0, -2147483648.0},
        {1, 1.25},
        {2, 150.0},
        {3, 50.0},
        {4, -3.0},
        {5, 0.4},
        {6, 65535.0},
        {7, 255.0},
        {8, 12.345},
        {9, 0.0},
        {10, 0.0},
        {11, 0.0},
        {12, 0.0},
        {13, 0.0},
        {14, 0.0},  // not a cooled model:
                    // no temperature
        {15, 0.0},
        {-1, 0.0},
        {16, 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        // Exact comparison is right here: a double holds any 32-bit integer exactly, and the
        // settings stored as doubles come back unchanged.
        EXPECT_EQ(GetValue(c.id), c.value);
    }
    EXPECT_EQ(journal(), Journal{});
}

// ---------------------------------------------------------------------------------------------
// SetValue.

class SetValueTest : public KelvarinTest {
protected:
    // Opening sends calls of its own, so the journal is emptied afterwards and a test sees only
    // what SetValue causes.
    static void open(const char* camera, CameraTypeCode code) {
        connect(camera);
        ASSERT_EQ(OpenCameraById(code), code);
        clearJournal();
    }
};

TEST_F(SetValueTest, ToneControlsStoreAndRebuildTheCurve) {
    open("KELMO", type::kelmo);  // identity curve: contrast 1, gamma 1
    // The value is cut toward zero before it is stored, so 10.9 counts as 10. The tone controls
    // return 0.
    EXPECT_EQ(SetValue(0, 10.9), 0);
    EXPECT_EQ(state().brightness, 10);
    EXPECT_EQ(GetValue(0), 10.0);
    EXPECT_EQ(state().toneLut[0], 10);  // entry i is i + brightness
    EXPECT_EQ(state().toneLut[100], 110);
    // 250 + 10 = 260 is held to 255, the largest entry.
    EXPECT_EQ(state().toneLut[250], 255);

    SetValue(0, -10.9);  // toward zero: -10
    EXPECT_EQ(state().brightness, -10);
    EXPECT_EQ(state().toneLut[10], 0);
    EXPECT_EQ(state().toneLut[11], 1);

    // Brightness goes back to 0 first, so that the entries below show the contrast alone.
    SetValue(0, 0);
    SetValue(1, 0.5);  // contrast halves every entry
    EXPECT_EQ(GetValue(1), 0.5);
    EXPECT_EQ(state().toneLut[200], 100);
    // 201 x 0.5 = 100.5 is cut to 100, so two neighbouring inputs share one entry.
    EXPECT_EQ(state().toneLut[201], 100);

    SetValue(1, 1.0);
    SetValue(5, 0.0);  // gamma 0: every entry is trunc(256 - 0.5) = 255
    EXPECT_EQ(GetValue(5), 0.0);
    EXPECT_EQ(state().toneLut[0], 255);
    // The tone curve lives in the state only; changing it sends nothing to the camera.
    EXPECT_EQ(journal(), Journal{});
}

TEST_F(SetValueTest, BalanceIsStoredAndSentAsAWhole) {
    open("HALVIX", type::halvix);
    // HALVIX command 0x03: red, green, green, blue, low bytes.
    EXPECT_EQ(SetValue(2, 300.9), 0);  // red 300, low byte 44
    // Id 4 is green and id 3 is blue. The ids are set out of order here, so a mix-up of the two
    // shows in the bytes.
    EXPECT_EQ(SetValue(4, 100.5), 0);
    EXPECT_EQ(SetValue(3, 64.0), 0);
    // Each SetValue sends the whole balance, so the first command already carries green and blue,
    // still at 0. Green fills two of the four places, which is why setting it once changes two
    // bytes.
    EXPECT_EQ(journal(), (Journal{call("sendInterrupt", "HALVI-0", 5, Bytes{0x03, 44, 0, 0, 0}),
                                  call("sendInterrupt", "HALVI-0", 5, Bytes{0x03, 44, 100, 100, 0}),
                                  call("sendInterrupt", "HALVI-0", 5, Bytes{0x03, 44, 100, 100, 64})}));
    // Only the byte sent is cut: 300 = 256 + 44 goes out as 44, while the state and GetValue keep
    // 300.
    EXPECT_EQ(state().wbRed, 300);
    EXPECT_EQ(GetValue(2), 300.0);
    EXPECT_EQ(GetValue(3), 64.0);
    EXPECT_EQ(GetValue(4), 100.0);

    open("BALOR", type::balor);  // stored, nothing to send
    SetValue(2, 7.0);
    EXPECT_EQ(state().wbRed, 7);
    EXPECT_EQ(journal(), Journal{});
}

struct ForwardCase {
    const char* name;
    const char* camera;
    CameraTypeCode code;
    int32_t id;
    double value;
    // The complete journal after the one SetValue; an empty list means that the control must not
    // reach a library on this model.
    Journal expected;
};

std::string cooler(const char* device, int32_t level) { return call("setCB118FromInterrupt", device, level, 255); }
// Vendor request with value and index 0, the form the speed and long-exposure requests share;
// guide requests use both fields and are built elsewhere.
std::string lumoRequest(int32_t request, Bytes data) { return call("LumoDbgVendorReqWrite", 1, request, 0, 0, data); }

// Kept apart because the three speed cases end with it. It holds only while the exposure is still
// the 0 ms of a fresh open; a case that set an exposure first would need other entries.
const Journal exposure52AtZero = {call("LumoDbgI2CCacheRead", 1, 0x04), call("LumoDbgI2CCacheRead", 1, 0x05),
                                  call("LumoDbgI2CCacheRead", 1, 0x0C), lumoRequest(0xC1, Bytes{0, 0, 0, 0}),
                                  wait(100), lumoWrite(0x09, 1)};

TEST_F(SetValueTest, ForwardedControlsReachTheSetters) {
    // The first byte is the command, and the number before the bytes is their count. In the
    // expected journals the range step comes before the gain itself.
    auto legacyRange = [](uint8_t step) { return call("sendInterrupt", "ESKAR-0", 2, Bytes{0x06, step}); };
    auto legacyGain = [](uint8_t high, uint8_t low) {
        return call("sendInterrupt", "ESKAR-0", 3, Bytes{0x02, high, low});
    };
    // Values are cut to whole numbers before they are used. The switches then test for nonzero, so
    // 0.5 and 0.9 mean off while -3 and -7 mean on. The cooler is held to its range first: 101 %
    // would otherwise give 257, low byte 1, and -1 % would give -2, low byte 254. Traffic has no
    // such limit: 300 becomes 44, and 9 + 50 x 44 = 2209. The 688 shutter lines are 0x02B0, sent
    // high byte first.
    const ForwardCase cases[] = {
        // Cooler: v held to 0..100, then trunc(v / 100 x 255).
        {"cooler 50 %", "KELMO", type::kelmo, 15, 50.0, {cooler("KELMO-0", 127)}},  // 127.5
        {"cooler 100 %", "KELMO", type::kelmo, 15, 100.0, {cooler("KELMO-0", 255)}},
        {"cooler 0 %", "KELMO", type::kelmo, 15, 0.0, {cooler("KELMO-0", 0)}},
        {"cooler 101 %", "NESTO", type::nesto, 15, 101.0, {cooler("NESTO-0", 255)}},  // never wraps to 1
        {"cooler -1 %", "JOSKA", type::joska, 15, -1.0, {cooler("JOSKA-0", 0)}},      // never wraps to 254
        {"cooler NaN", "KELMO", type::kelmo, 15, nan, {cooler("KELMO-0", 0)}},
        {"cooler +inf", "KELMO", type::kelmo, 15, infinity, {cooler("KELMO-0", 255)}},
        {"cooler -inf", "KELMO", type::kelmo, 15, -infinity, {cooler("KELMO-0", 0)}},
        {"cooler 1e300 %", "KELMO", type::kelmo, 15, 1e300, {cooler("KELMO-0", 255)}},
        {"cooler on ESKAR", "ESKAR", type::eskar, 15, 50.0, {}},
        // Gain: low 16 bits of trunc(v); ESKAR 500 gives ch 33, 33 x 16 = 0x210.
        {"gain 500.7", "ESKAR", type::eskar, 6, 500.7, {legacyRange(0), legacyGain(0x02, 0x10)}},
        {"gain 65536 + 500", "ESKAR", type::eskar, 6, 66036.0, {legacyRange(0), legacyGain(0x02, 0x10)}},
        // Exposure: ESKAR 10 ms, 787 - 9.776 / 0.0996 = 688 shutter lines.
        {"exposure 10 ms",
         "ESKAR",
         type::eskar,
         8,
         10.0,
         {call("sendInterrupt", "ESKAR-0", 4, Bytes{0x04, 0, 0, 0}), wait(10),
          call("sendInterrupt", "ESKAR-0", 3, Bytes{0x05, 0x02, 0xB0})}},
        // Speed request 0xC8 of type 52 at 8 bits: fast 2, normal 1; then the exposure again (0 ms:
        // the row time from registers 0x04, 0x05 and 0x0C, the long exposure cancelled, one row).
        {"speed 0.5 is normal", "ARDEN:1:mono", type::arden1, 9, 0.5, Journal{lumoRequest(0xC8, Bytes{1})} + exposure52AtZero},
        {"speed -3 is fast", "ARDEN:1:mono", type::arden1, 9, -3.0, Journal{lumoRequest(0xC8, Bytes{2})} + exposure52AtZero},
        {"speed NaN is normal", "ARDEN:1:mono", type::arden1, 9, nan, Journal{lumoRequest(0xC8, Bytes{1})} + exposure52AtZero},
        // USB traffic: low byte of trunc(v); type 52 writes 9 + 50 x traffic to register 0x05.
        {"traffic 3.9", "ARDEN:1:mono", type::arden1, 11, 3.9, {lumoWrite(0x05, 159)}},
        {"traffic 300", "ARDEN:1:mono", type::arden1, 11, 300.0, {lumoWrite(0x05, 2209)}},  // 44
        // HDR on: one operation-mode write on type 53 only; off: HDRMode(0) toggles through HDR.
        {"HDR on", "ARDEN:6:mono", type::arden6, 13, 1.0, {lumoWrite(0x3082, 40)}},
        {"HDR on -7", "ARDEN:6:mono", type::arden6, 13, -7.0, {lumoWrite(0x3082, 40)}},
        {"HDR 0.9 is off",
         "ARDEN:6:mono",
         type::arden6,
         13,
         0.9,
         {lumoWrite(0x3082, 1), wait(1), lumoWrite(0x3082, 40), wait(1), lumoWrite(0x3082, 1), wait(1)}},
        {"HDR on type 52", "ARDEN:1:mono", type::arden1, 13, 1.0, {}},
        {"temperature is read only", "KELMO", type::kelmo, 14, 20.0, {}},
        {"id -1", "ARDEN:6:mono", type::arden6, -1, 1.0, {}},
        {"id 16", "ARDEN:6:mono", type::arden6, 16, 1.0, {}},
    };
    for (const ForwardCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The camera is opened anew for each case, so gain, speed or exposure set by one case
        // cannot change the calls expected of the next.
        open(c.camera, c.code);
        SetValue(c.id, c.value);
        EXPECT_EQ(journal(), c.expected);
    }
}

TEST_F(SetValueTest, ForwardedResultsAndStoredValues) {
    open("KELMO", type::kelmo);
    // Offset keeps the low byte: 300 - 256 = 44, and -1 becomes 255. The state and the register
    // block both get the cut value, so GetValue(7) does not return what was passed.
    EXPECT_EQ(SetValue(7, 300.0), type::kelmo);  // SetOffset's result
    EXPECT_EQ(state().offset, 44);
    EXPECT_EQ(state().ccd.offset, 44);
    EXPECT_EQ(GetValue(7), 44.0);
    EXPECT_EQ(SetValue(7, -1.0), type::kelmo);
    EXPECT_EQ(state().ccd.offset, 255);
    // Two forms of the exposure are kept: the block gets whole milliseconds, which are also the
    // result, while GetValue(8) returns the 10.7 as passed.
    EXPECT_EQ(SetValue(8, 10.7), 10);  // the whole milliseconds stored in the block
    EXPECT_EQ(state().ccd.exposure, 10);
    EXPECT_EQ(GetValue(8), 10.7);
    // The block takes the gain scaled to its own range, where 1000 becomes 63. GetValue reads the
    // unscaled setting, so it still gives 1000.
    SetValue(6, 1000.0);
    EXPECT_EQ(state().ccd.gain, 63);
    EXPECT_EQ(GetValue(6), 1000.0);
    SetValue(10, 8.0);  // the cooled CCDs keep 16 bits
    EXPECT_EQ(state().bitDepth, 16);
    SetValue(15, 50.0);
    EXPECT_EQ(GetValue(15), 0.0);  // the cooler level is not read back

    open("BALOR", type::balor);
    // The result depends on the control and the model: here it is the type code, for the tone
    // controls it is 0. It is therefore no general sign of success.
    EXPECT_EQ(SetValue(11, 5.0), type::balor);  // UsbTraffic answers the type code here
    EXPECT_EQ(SetValue(-1, 5.0), 0);
    EXPECT_EQ(SetValue(16, 5.0), 0);

    open("ESKAR", type::eskar);
    SetValue(9, 2.0);
    // The speed is stored as a flag, so 2.0 is kept as 1 and not as 2.
    EXPECT_EQ(state().highSpeed, 1);
    EXPECT_EQ(state().legacy.speedCode, 3);  // fast readout at 8 bits
    // 16.5 is cut to 16, and the eightBit field of the parameter request has to follow the depth.
    SetValue(10, 16.5);
    EXPECT_EQ(state().bitDepth, 16);
    EXPECT_EQ(state().legacy.eightBit, 0);
    SetValue(9, 0.0);
    EXPECT_EQ(state().highSpeed, 0);

    open("ARDEN:1:mono", type::arden1);
    SetValue(12, 2.5);
    EXPECT_EQ(state().rowNoiseRemoval, 1);
    // Cutting toward zero turns -0.5 into 0, so it switches off, although a negative value of -1
    // or below would be nonzero.
    SetValue(12, -0.5);
    EXPECT_EQ(state().rowNoiseRemoval, 0);
}

// Values no 32-bit integer holds are truncated with saturation, NaN as 0.
TEST_F(SetValueTest, NonFiniteAndHugeValuesAreDefined) {
    // A case sets one control but lists all three results, so a value stored in the wrong setting
    // shows as well.
    struct Case {
        int32_t id;
        double value;
        int32_t brightness, gain;
        uint8_t offset;
    };
    // Converting a double that does not fit to an integer is undefined in C++, so saturation has
    // to come first and the cut to 16 or 8 bits second. 5e9 becomes 0x7FFFFFFF and leaves a gain
    // of 0xFFFF; minus infinity becomes 0x80000000, whose low bits are 0.
    const Case cases[] = {
        {0, nan, 0, 0, 0},
        {0, infinity, std::numeric_limits<int32_t>::max(), 0, 0},
        {0, -infinity, std::numeric_limits<int32_t>::min(), 0, 0},
        {0, 1e300, std::numeric_limits<int32_t>::max(), 0, 0},
        {0, -3e9, std::numeric_limits<int32_t>::min(), 0, 0},
        {6, nan, 0, 0, 0},
        {6, infinity, 0, 0xFFFF, 0},  // low 16 bits of 0x7FFFFFFF
        {6, -infinity, 0, 0, 0},      // of 0x80000000
        {6, 5e9, 0, 0xFFFF, 0},
        {7, nan, 0, 0, 0},
        {7, infinity, 0, 0, 0xFF},
        {7, -1e300, 0, 0, 0},
    };
    open("KELMO", type::kelmo);
    for (const Case& c : cases) {
        SCOPED_TRACE("id " + std::to_string(c.id) + " value " + std::to_string(c.value));
        // The camera is opened once for all cases, so the three settings are cleared by hand
        // before each one.
        state().brightness = 0;
        state().gain = 0;
        state().offset = 0;
        SetValue(c.id, c.value);
        EXPECT_EQ(state().brightness, c.brightness);
        EXPECT_EQ(state().gain, c.gain);
        EXPECT_EQ(state().offset, c.offset);
    }
    // Doubles are stored as given.
    SetValue(1, nan);
    // EXPECT_EQ would fail even for a correctly stored NaN.
    EXPECT_TRUE(std::isnan(GetValue(1)));
    SetValue(5, -infinity);
    EXPECT_EQ(GetValue(5), -infinity);
    SetValue(8, nan);
    EXPECT_TRUE(std::isnan(GetValue(8)));
    // The setting keeps the NaN, but the block needs an integer and gets 0. In the same way 1e300
    // below saturates in the block to the largest int32_t.
    EXPECT_EQ(state().ccd.exposure, 0);
    SetValue(8, 1e300);
    EXPECT_EQ(state().ccd.exposure, std::numeric_limits<int32_t>::max());
}

}  // namespace
}  // namespace kelvarin::test
