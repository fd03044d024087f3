// SetResolution's ladders per family, and the binning, speed, depth and line controls.
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "camera/library_tables.h"
#include "kelvarin/kelvarin.h"
#include "kelvarin_test.h"

namespace kelvarin::test {
namespace {

using Entries = std::vector<std::string>;

// Expected journal entry for one register write on Lumo handle 1. It matches only when the camera
// under test has that handle, which useArden sets by hand.
std::string write(uint16_t reg, uint16_t value) { return call("LumoDbgI2CWrite", 1, reg, value); }

// Signed, because requests may be zero or negative: the standard ladder is also asked for 0 x 0
// and -1 x -1 and answers both with its smallest step.
struct Size {
    int32_t width, height;
};

// Offers two ways to get a camera ready. open runs the real open sequence, while useArden fills in
// just the state that the geometry calls need. Both clear the journal last, so a test sees just
// what its own calls send. Some tests use neither and set typeCode alone, where no traffic is
// expected.
class GeometryTest : public KelvarinTest {
protected:
    // An ARDEN camera of this code, bound without running the open sequence.
    static void useArden(CameraTypeCode code, const char* cameras) {
        // The order matters: the cameras are connected before the library is bound, and the
        // journal is cleared at the end so that nothing from the set-up shows in it. State not
        // assigned here, such as width, highSpeed or rowNoiseRemoval, has to be set by the test
        // that depends on it.
        connect(cameras);
        bindLumoLibrary();
        state().typeCode = code;
        state().lumoHandle = 1;
        state().bitDepth = 8;
        clearJournal();
    }
    // ASSERT_EQ needs a function returning void, and on failure it leaves just this function: the
    // calling test goes on, with the failure recorded.
    static void open(const char* cameras, CameraTypeCode code) {
        connect(cameras);
        ASSERT_EQ(OpenCameraById(code), code);
        clearJournal();
    }
    // Entries up to the first raw data length, which SetResolution sets before exposure and gain.
    static Entries entriesBeforeExposure() {
        // The raw length entry itself is included, so callers can check it as the last one. If no
        // such entry was sent, the loop runs out and the whole journal is returned, which then
        // fails the caller's comparison. rfind with position 0 matches just at the start of the
        // entry, making it a prefix test.
        Entries entries;
        for (const std::string& entry : journal()) {
            entries.push_back(entry);
            if (entry.rfind("LumoDbgSetRawDataLength", 0) == 0) break;
        }
        return entries;
    }
};

// The standard ladder of BALOR and code 52, with the row-noise cropLeft of each size.
struct StandardCase {
    // With row-noise removal the crop centres the image in the wider raw line: (1280 - width) / 2
    // + 16, so 640 gives 320 + 16 = 336 and 1280 x 720 gives 16. The 1280 x 1024 step is the
    // exception, with 14, so the column can't be replaced by the formula.
    Size request;
    Size size;
    int32_t rowNoiseCropLeft;
};
// A step is taken when it holds both the width and the height, so one side alone can push a
// request up: 900 x 800 is too tall for 1024 x 768 and lands on 1280 x 1024. The 960 x 720 step
// has a narrower limit than its own width: 950 still takes it, but exactly 960 goes on to 1024 x
// 768.
constexpr StandardCase standardCases[] = {
    {{320, 240}, {320, 240}, 496},
    {{321, 240}, {400, 400}, 456},
    {{400, 401}, {640, 480}, 336},
    {{640, 480}, {640, 480}, 336},
    {{641, 480}, {800, 600}, 256},
    {{800, 601}, {800, 800}, 256},
    {{801, 720}, {960, 720}, 176},
    {{950, 720}, {960, 720}, 176},
    {{960, 720}, {1024, 768}, 144},
    {{1000, 700}, {1024, 768}, 144},
    {{900, 800}, {1280, 1024}, 14},
    {{1025, 700}, {1280, 720}, 16},
    {{1280, 721}, {1280, 1024}, 14},
    {{0, 0}, {320, 240}, 496},
    {{-1, -1}, {320, 240}, 496},
    // Beyond every step: snapped to the largest.
    {{1281, 100}, {1280, 1024}, 14},
    {{100, 1025}, {1280, 1024}, 14},
    {{5000, 5000}, {1280, 1024}, 14},
};

TEST_F(GeometryTest, BalorSnapsToTheStandardLadderAndProgramsTheCamera) {
    open("BALOR", type::balor);
    // The fraction is dropped, not rounded: 3.9 is programmed as 3. The gain of 17 is expected in
    // all four of the last arguments of ProgramCamera.
    state().exposureTime = 3.9;
    state().gain = 17;
    for (const StandardCase& c : standardCases) {
        SCOPED_TRACE(testing::Message() << c.request.width << " x " << c.request.height);
        clearJournal();
        SetResolution(c.request.width, c.request.height);
        EXPECT_EQ(state().width, c.size.width);
        EXPECT_EQ(state().height, c.size.height);
        EXPECT_EQ(journalOf({"ProgramCamera"}),
                  Entries{call("ProgramCamera", 3, 0, 0, c.size.width, c.size.height, 17, 17, 17, 17)});
    }
}

// Converting a double that is NaN or out of range to an integer is undefined in C++, so the value
// has to be limited before the conversion. The expected results fix those limits: negative and NaN
// become 0, and 1e12 becomes the largest int32_t.
TEST_F(GeometryTest, BalorExposureIsWholeNonNegativeMilliseconds) {
    open("BALOR", type::balor);
    const struct {
        double exposureTime;
        int32_t programmed;
    } cases[] = {
        {0.99, 0}, {250.7, 250}, {-5.0, 0}, {1e12, 2147483647}, {std::numeric_limits<double>::quiet_NaN(), 0},
    };
    for (const auto& c : cases) {
        state().exposureTime = c.exposureTime;
        clearJournal();
        SetResolution(640, 480);
        EXPECT_EQ(journalOf({"ProgramCamera"}),
                  Entries{call("ProgramCamera", c.programmed, 0, 0, 640, 480, 0, 0, 0, 0)})
            << c.exposureTime;
    }
}

TEST_F(GeometryTest, Code52WindowFollowsTheLadderWithAndWithoutRowNoiseRemoval) {
    useArden(type::arden1, "ARDEN:1:mono");
    // Both passes share one camera and one state, so the geometry of the last case is still there
    // when the next one starts. Each SetResolution must therefore write all the fields checked
    // below, including cropLeft going back to 0 without row-noise removal.
    for (const uint8_t rowNoise : {0, 1}) {
        for (const StandardCase& c : standardCases) {
            // The cast is needed because a uint8_t would be streamed as a character, and 0 or 1
            // would be unreadable in the failure message.
            SCOPED_TRACE(testing::Message()
                         << c.request.width << " x " << c.request.height << " row noise " << int(rowNoise));
            state().rowNoiseRemoval = rowNoise;
            // A value that no case expects, so that the check for 0 proves SetResolution resets
            // the field.
            state().cropTop = 3;
            clearJournal();
            SetResolution(c.request.width, c.request.height);
            // Row-noise removal reads lines of 1312 pixels at each size, 1280 plus 16 on both
            // sides. Just the raw width changes: the reported size and the crop size stay those of
            // the ladder step.
            const int32_t rawWidth = rowNoise ? 1312 : c.size.width;
            EXPECT_EQ(state().width, c.size.width);
            EXPECT_EQ(state().height, c.size.height);
            EXPECT_EQ(state().rawWidth, rawWidth);
            EXPECT_EQ(state().rawHeight, c.size.height);
            EXPECT_EQ(state().cropWidth, c.size.width);
            EXPECT_EQ(state().cropHeight, c.size.height);
            EXPECT_EQ(state().cropLeft, rowNoise ? c.rowNoiseCropLeft : 0);
            EXPECT_EQ(state().cropTop, 0);
            ASSERT_EQ(journalOf({"LumoDbgSetRawDataLength"}).size(), 1u);
        }
    }
}

// The first row is (1024 - height) / 2 + 8 and the first column (1280 - raw width) / 2 + 16. The
// column uses the raw width, not the image width, so with row-noise removal it comes to 0 at each
// size. The raw length is raw width x height x bytes per pixel, plus 5.
TEST_F(GeometryTest, Code52ProgramsTheSensorWindowAndRawLength) {
    useArden(type::arden1, "ARDEN:1:mono");
    const struct {
        Size request;
        uint8_t rowNoise;
        int32_t bitDepth;
        uint16_t firstRow, firstColumn, rowsMinusOne, columnsMinusOne;
        int32_t rawLength;
    } cases[] = {
        // (1024 - 480) / 2 + 8 = 280, (1280 - 640) / 2 + 16 = 336; 640 * 480 + 5
        {{640, 480}, 0, 8, 280, 336, 479, 639, 307205},
        // (1280 - 1312) / 2 + 16 = 0; 1312 * 1024 + 5
        {{1280, 1024}, 1, 8, 8, 0, 1023, 1311, 1343493},
        // (1024 - 240) / 2 + 8 = 400; 1312 * 240 + 5
        {{320, 240}, 1, 8, 400, 0, 239, 1311, 314885},
        // 960 x 720: (1024 - 720) / 2 + 8 = 160, (1280 - 960) / 2 + 16 = 176; 960 * 720 + 5
        {{950, 720}, 0, 8, 160, 176, 719, 959, 691205},
        // snapped to 1280 x 1024: 1280 * 1024 + 5
        {{5000, 5000}, 0, 8, 8, 16, 1023, 1279, 1310725},
        // 16 bits: 2 * 640 * 480 + 5
        {{640, 480}, 0, 16, 280, 336, 479, 639, 614405},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.request.width << " x " << c.request.height);
        state().rowNoiseRemoval = c.rowNoise;
        // Set directly in the state, not through SetTransferBit, so that the journal starts with
        // the window writes of SetResolution.
        state().bitDepth = c.bitDepth;
        clearJournal();
        SetResolution(c.request.width, c.request.height);
        // Whole sequences are compared, so the order counts as much as the values: register 0x09
        // first, then the four window registers, then 0x22 and 0x23, and the raw data length after
        // them all.
        EXPECT_EQ(entriesBeforeExposure(),
                  (Entries{write(0x09, 200), write(0x01, c.firstRow), write(0x02, c.firstColumn),
                           write(0x03, c.rowsMinusOne), write(0x04, c.columnsMinusOne), write(0x22, 0), write(0x23, 0),
                           call("LumoDbgSetRawDataLength", 1, c.rawLength)}));
    }
}

// Legacy CCDs: one row of the mode table per request.
struct LegacyCase {
    // chunkSize is the raw frame in bytes plus two bytes for each pad word. ESKAR's full frame at
    // 8 bits: 1080 x 788 = 851040, plus 2 x 464 = 851968. The padding brings each listed total to
    // a multiple of 512, so raw size, padWords and chunkSize must be changed together.
    CameraTypeCode code;
    Size request;
    Size size;
    Size raw;
    int32_t cropLeft, cropTop;
    uint8_t readoutMode;
    uint16_t padWords;
    uint32_t chunkSize;
};

// A model's smaller, binned row applies only while both sides fit it, so 640 x 481 already takes
// ESKAR's full frame. FENRO has a single row and gives 640 x 480 for 100 x 100 and for 4000 x 4000
// alike.
TEST_F(GeometryTest, LegacyModelsPickTheirModeRow) {
    const LegacyCase cases[] = {
        {type::eskar, {800, 600}, {1024, 768}, {1080, 788}, 44, 10, 0, 464, 851968},
        {type::eskar, {640, 480}, {640, 480}, {1080, 480}, 220, 0, 2, 384, 519168},
        {type::eskar, {640, 481}, {1024, 768}, {1080, 788}, 44, 10, 0, 464, 851968},
        {type::cirma, {501, 300}, {640, 480}, {692, 504}, 32, 12, 0, 208, 349184},
        {type::cirma, {500, 300}, {500, 300}, {692, 300}, 90, 0, 2, 136, 207872},
        {type::delvo, {500, 301}, {640, 480}, {692, 504}, 32, 12, 0, 208, 349184},
        {type::delvo, {1, 1}, {500, 300}, {692, 300}, 90, 0, 2, 136, 207872},
        {type::fenro, {100, 100}, {640, 480}, {692, 504}, 32, 12, 0, 208, 349184},
        {type::fenro, {4000, 4000}, {640, 480}, {692, 504}, 32, 12, 0, 208, 349184},
        {type::galdi, {640, 480}, {640, 480}, {1436, 480}, 398, 0, 2, 448, 690176},
        {type::galdi, {2000, 2000}, {1392, 1040}, {1436, 1050}, 35, 10, 0, 276, 1508352},
        {type::irvel, {641, 480}, {1392, 1040}, {1436, 1050}, 35, 10, 0, 276, 1508352},
    };
    for (const LegacyCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "code " << c.code << ", " << c.request.width << " x " << c.request.height);
        open("ESKAR CIRMA DELVO FENRO GALDI IRVEL", c.code);
        // Seeded with values that differ from what a mode writes: the count must become 1, and the
        // 7 shows whether param14 was written or left alone.
        state().transferChunkCount = 0;
        state().legacy.param14 = 7;
        SetResolution(c.request.width, c.request.height);

        EXPECT_EQ(state().width, c.size.width);
        EXPECT_EQ(state().height, c.size.height);
        EXPECT_EQ(state().rawWidth, c.raw.width);
        EXPECT_EQ(state().rawHeight, c.raw.height);
        EXPECT_EQ(state().cropWidth, c.size.width);
        EXPECT_EQ(state().cropHeight, c.size.height);
        EXPECT_EQ(state().cropLeft, c.cropLeft);
        EXPECT_EQ(state().cropTop, c.cropTop);
        const LegacyCcdParams& legacy = state().legacy;
        EXPECT_EQ(legacy.lineLength, c.raw.width);
        EXPECT_EQ(legacy.readoutMode, c.readoutMode);
        EXPECT_EQ(legacy.padWords, c.padWords);
        EXPECT_EQ(legacy.eightBit, 1);
        EXPECT_EQ(legacy.speedCode, 0);
        EXPECT_EQ(legacy.param10, 32);
        EXPECT_EQ(legacy.param14, c.readoutMode == 0 ? 0 : 7);  // binned rows leave it
        EXPECT_EQ(state().transferChunkSize, c.chunkSize);
        EXPECT_EQ(state().transferChunkCount, 1u);
        EXPECT_EQ(journalOf({"vendTXD"}).size(), 1u);
    }
}

TEST_F(GeometryTest, LegacyModeSendsTheParameterRequest) {
    open("ESKAR", type::eskar);
    SetResolution(640, 480);
    Bytes request(64, 0);
    // Two-byte fields are sent high byte first: 0x04 x 256 + 0x38 = 1024 + 56 = 1080. Bytes not
    // assigned here are expected to be 0, the speed code among them.
    request[7] = 0x04, request[8] = 0x38;    // line length 1080
    request[17] = 0x01, request[18] = 0x80;  // pad words 384
    request[42] = 1;                         // 8-bit
    request[58] = 32;                        // param10
    request[60] = 2;                         // binned readout
    EXPECT_EQ(journalOf({"vendTXD"}), Entries{call("vendTXD", "ESKAR-0", 0xB5, 64, request)});
}

// At 16 bits the raw frame counts double and the padding changes with it. CIRMA at 500 x 300: 692
// x 300 x 2 = 415200, plus 2 x 16 = 415232. The speed code becomes 3 only for high speed together
// with 8 bits; FENRO and IRVEL at high speed with 16 bits keep 0.
TEST_F(GeometryTest, LegacyTransferFieldsFollowDepthAndSpeed) {
    const struct {
        CameraTypeCode code;
        Size request;
        int32_t bitDepth;
        uint8_t highSpeed;
        uint16_t padWords;
        uint32_t chunkSize;
        uint8_t eightBit, speedCode;
    } cases[] = {
        {type::cirma, {500, 300}, 16, 0, 16, 415232, 0, 0},   {type::fenro, {640, 480}, 16, 1, 160, 697856, 0, 0},
        {type::eskar, {640, 480}, 16, 0, 0, 2073600, 0, 0},   {type::eskar, {1024, 768}, 16, 0, 416, 1702912, 0, 0},
        {type::galdi, {640, 480}, 16, 0, 384, 1379328, 0, 0}, {type::irvel, {1392, 1040}, 16, 1, 40, 3015680, 0, 0},
        {type::delvo, {500, 300}, 8, 1, 136, 207872, 1, 3},   {type::galdi, {1392, 1040}, 8, 1, 276, 1508352, 1, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "code " << c.code << ", " << c.request.width << " x " << c.request.height);
        open("ESKAR CIRMA DELVO FENRO GALDI IRVEL", c.code);
        state().bitDepth = c.bitDepth;
        state().highSpeed = c.highSpeed;
        SetResolution(c.request.width, c.request.height);
        EXPECT_EQ(state().legacy.padWords, c.padWords);
        EXPECT_EQ(state().transferChunkSize, c.chunkSize);
        EXPECT_EQ(state().legacy.eightBit, c.eightBit);
        EXPECT_EQ(state().legacy.speedCode, c.speedCode);
    }
}

TEST_F(GeometryTest, LegacyTransferBitResendsAfterTheResolution) {
    open("CIRMA", type::cirma);
    SetResolution(500, 300);
    // Opening and a slow mode leave 0 here, so the 3 is planted to tell the two calls apart: 12
    // bits must keep it, and 16 bits must clear it.
    state().legacy.speedCode = 3;  // as a fast 8-bit mode left it
    clearJournal();

    // 12 bits: stored, the depth-dependent fields kept, the parameters sent twice.
    EXPECT_EQ(SetTransferBit(12), 1);
    EXPECT_EQ(state().bitDepth, 12);
    EXPECT_EQ(state().legacy.padWords, 136);
    EXPECT_EQ(state().transferChunkSize, 207872u);
    EXPECT_EQ(state().legacy.eightBit, 1);
    EXPECT_EQ(state().legacy.speedCode, 3);
    // One request more than a plain SetResolution, which sends the parameters once.
    EXPECT_EQ(journalOf({"vendTXD"}).size(), 2u);

    clearJournal();
    // Continues from the 12-bit state without reopening, so the transfer fields still hold the
    // 8-bit values: padWords moves from 136 to 16, and the chunk grows from 207872 to 415232.
    SetTransferBit(16);
    EXPECT_EQ(state().bitDepth, 16);
    EXPECT_EQ(state().legacy.padWords, 16);
    EXPECT_EQ(state().transferChunkSize, 415232u);
    EXPECT_EQ(state().legacy.eightBit, 0);
    EXPECT_EQ(state().legacy.speedCode, 0);
    EXPECT_EQ(journalOf({"vendTXD"}).size(), 2u);
}

TEST_F(GeometryTest, TransferBitOfFixedDepthFamilies) {
    const struct {
        CameraTypeCode code;
        int32_t bits;
        int32_t bitDepth;
    } cases[] = {
        {type::arden1, 16, 8}, {type::balor, 16, 8}, {type::arden2, 16, 8}, {type::arden9, 12, 8},
        {type::halvix, 16, 8}, {999, 16, 8},         {type::nesto, 8, 16},  {type::joska, 0, 16},
        {type::kelmo, 8, 16},  {type::lorva, 8, 16},
    };
    for (const auto& c : cases) {
        // No camera is connected or opened; the type code alone selects the branch. That is enough
        // because these families just record their fixed depth and send nothing, whatever bits is.
        // Code 999, which belongs to no model here, ends up at 8.
        state().typeCode = c.code;
        // Neither of the two expected depths, so a call that stored nothing would be noticed.
        state().bitDepth = 0;
        SetTransferBit(c.bits);
        EXPECT_EQ(state().bitDepth, c.bitDepth) << "code " << c.code;
    }
    EXPECT_EQ(journal(), Entries{});
}

// Both bytes depend on the depth. Depth byte 1 stands for 16 bits and 0 for 8 or 12. The speed
// byte is 1 for fast and 0 for slow, plus 1 when the depth is not 16, so 8 bits fast gives 2. At
// 12 bits the depth is stored as given, but the raw length still counts one byte per pixel: 640 x
// 480 + 5 = 307205.
TEST_F(GeometryTest, Code53TransferBitSetsDepthSpeedAndResolution) {
    const struct {
        int32_t bits;
        uint8_t highSpeed;
        uint8_t depthByte, speedByte;
        int32_t rawLength;
    } cases[] = {
        {16, 1, 1, 1, 614405},  // 2 * 640 * 480 + 5
        {8, 1, 0, 2, 307205},
        {8, 0, 0, 1, 307205},
        {12, 0, 0, 1, 307205},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bits);
        useArden(type::arden6, "ARDEN:6:mono");
        // SetTransferBit takes no size, so the resolution it sets again comes from these stored
        // values.
        state().width = 640;
        state().height = 480;
        state().highSpeed = c.highSpeed;
        SetTransferBit(c.bits);
        EXPECT_EQ(state().bitDepth, c.bits);
        EXPECT_EQ(state().highSpeed, c.highSpeed);
        const Entries entries = entriesBeforeExposure();
        // Stops the test before the indexing below, which would read past the end of a shorter
        // journal. The first two entries are the depth and speed bytes, and the last is the raw
        // length.
        ASSERT_EQ(entries.size(), 2u + 317 + 9 + 7 + 1);
        EXPECT_EQ(entries[0], call("LumoDbgVendorReqWrite", 1, 0xCD, 0, 0, Bytes{c.depthByte}));
        EXPECT_EQ(entries[1], call("LumoDbgVendorReqWrite", 1, 0xC8, 0, 0, Bytes{c.speedByte}));
        EXPECT_EQ(entries.back(), call("LumoDbgSetRawDataLength", 1, c.rawLength));
    }
}

TEST_F(GeometryTest, LegacySpeedRewritesTheSpeedCodeOfTheCurrentMode) {
    const struct {
        CameraTypeCode code;
        Size mode;
        int32_t bitDepth;
        int32_t speed;
        uint8_t speedCode;
        uint8_t readoutMode;
    } cases[] = {
        {type::cirma, {500, 300}, 8, 1, 3, 2},     {type::cirma, {640, 480}, 8, 1, 3, 0},
        {type::cirma, {640, 480}, 16, 1, 0, 0},    {type::cirma, {640, 480}, 8, 0, 0, 0},
        {type::cirma, {640, 480}, 8, 0x100, 0, 0},  // only the low byte counts
        {type::eskar, {1024, 768}, 8, 1, 3, 0},    {type::galdi, {640, 480}, 8, 1, 3, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "code " << c.code << ", speed " << c.speed);
        open("ESKAR CIRMA GALDI", c.code);
        state().bitDepth = c.bitDepth;
        // Chooses the mode whose speed code is rewritten. SetSpeed is given no size and must find
        // the same mode again, which the readoutMode check confirms: 2 for the binned rows and 0
        // for the full frames.
        SetResolution(c.mode.width, c.mode.height);
        clearJournal();
        SetSpeed(c.speed);
        // The bitwise and binds tighter than the conditional, so this reads (speed & 0xFF) ? 1 :
        // 0. A speed of 0x100 has a zero low byte and counts as slow.
        EXPECT_EQ(state().highSpeed, c.speed & 0xFF ? 1 : 0);
        EXPECT_EQ(state().legacy.speedCode, c.speedCode);
        EXPECT_EQ(state().legacy.readoutMode, c.readoutMode);
        EXPECT_EQ(journalOf({"vendTXD"}).size(), 1u);
        EXPECT_EQ(journalOf({"sendInterrupt"}), Entries{});  // the exposure is not re-applied
    }
}

TEST_F(GeometryTest, FenroSpeedAlwaysUsesItsFullFrameMode) {
    open("FENRO", type::fenro);
    // 500 is the width of the binned mode on CIRMA and DELVO. FENRO has no such mode, so a stored
    // width of 500 must still lead to the 692 x 504 readout.
    state().width = 500;
    SetSpeed(1);
    EXPECT_EQ(state().rawWidth, 692);
    EXPECT_EQ(state().rawHeight, 504);
    EXPECT_EQ(state().legacy.readoutMode, 0);
    EXPECT_EQ(state().legacy.speedCode, 3);
}

// At 8 bits slow and fast are sent as 1 and 2, at 16 bits as 0 and 1. Unlike the legacy models, an
// ARDEN camera also gets its exposure sent again.
TEST_F(GeometryTest, ArdenSpeedSendsTheSpeedByte) {
    const struct {
        CameraTypeCode code;
        int32_t bitDepth;
        int32_t speed;
        uint8_t speedByte;
    } cases[] = {
        {type::arden1, 8, 1, 2},  {type::arden1, 8, 0, 1},     {type::arden6, 16, 1, 1},
        {type::arden6, 16, 0, 0}, {type::arden6, 8, 0x100, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "code " << c.code << ", speed " << c.speed);
        useArden(c.code, c.code == type::arden1 ? "ARDEN:1:mono" : "ARDEN:6:mono");
        state().bitDepth = c.bitDepth;
        SetSpeed(c.speed);
        EXPECT_EQ(state().highSpeed, c.speed & 0xFF ? 1 : 0);
        // Takes the entries out of the journal, so that it holds nothing but the output of
        // SetExposeTime when the two are compared below. The speed byte is the first entry sent
        // and is skipped in that comparison.
        const Entries sent = takeJournal();
        ASSERT_FALSE(sent.empty());
        EXPECT_EQ(sent.front(), call("LumoDbgVendorReqWrite", 1, 0xC8, 0, 0, Bytes{c.speedByte}));
        // The exposure follows, re-applied at the new pixel clock: what SetExposeTime sends now.
        SetExposeTime(state().exposureTime);
        EXPECT_EQ(Entries(sent.begin() + 1, sent.end()), journal());
    }
}

TEST_F(GeometryTest, BinningPairsOfTheFamiliesThatBinInSoftware) {
    const struct {
        CameraTypeCode code;
        int32_t x, y;
        int32_t binMode;
    } cases[] = {
        {type::eskar, 1, 1, 11},  {type::eskar, 2, 2, 22},  {type::irvel, 2, 2, 22}, {type::balor, 2, 2, 22},
        {type::arden1, 1, 1, 11}, {type::arden6, 2, 2, 22}, {type::eskar, 2, 1, 33}, {type::eskar, 3, 3, 33},
        {type::halvix, 2, 2, 33}, {type::arden2, 2, 2, 33}, {type::lorva, 1, 1, 33},
    };
    for (const auto& c : cases) {
        state().typeCode = c.code;
        // Marks an unchanged mode. Cases that expect 33 are ignored requests: an unequal pair, a
        // factor of 3, or a family that takes no binning here.
        state().binMode = 33;
        SetBin(c.x, c.y);
        EXPECT_EQ(state().binMode, c.binMode) << "code " << c.code << ", " << c.x << " x " << c.y;
    }
}

// Only the low byte of the flag counts, so 0x100 switches the mode off. Switching on is a single
// write of 0x28, while switching off writes 1, 0x28 and 1 to the same register with a wait after
// each. Code 52 ignores both calls.
TEST_F(GeometryTest, HdrModeOnCode53) {
    const struct {
        int32_t flag;
        Entries steps;
    } cases[] = {
        {1, {write(0x3082, 0x28)}},
        {0, {write(0x3082, 1), wait(1), write(0x3082, 0x28), wait(1), write(0x3082, 1), wait(1)}},
        {0x100, {write(0x3082, 1), wait(1), write(0x3082, 0x28), wait(1), write(0x3082, 1), wait(1)}},
    };
    for (const auto& c : cases) {
        useArden(type::arden6, "ARDEN:6:mono");
        HDRMode(c.flag);
        EXPECT_EQ(journal(), c.steps) << c.flag;
    }
    useArden(type::arden1, "ARDEN:1:mono");
    HDRMode(1);
    HDRMode(0);
    EXPECT_EQ(journal(), Entries{});
}

// The register gets traffic x 50 plus a base: 9 on code 52, and on code 53 1650 at width 1280 but
// 1388 at 640 and 1024. Traffic is cut to its low byte, so 286 acts as 30; the largest, 255, gives
// 12759 and fits the 16-bit register.
TEST_F(GeometryTest, UsbTrafficPadsTheLines) {
    const struct {
        CameraTypeCode code;
        int32_t width;
        int32_t traffic;
        Entries writes;
    } cases[] = {
        {type::arden6, 1280, 30, {write(0x300C, 3150)}},  // 30 * 50 + 1650
        {type::arden6, 640, 30, {write(0x300C, 2888)}},   // 30 * 50 + 1388
        {type::arden6, 1024, 0, {write(0x300C, 1388)}},
        {type::arden1, 640, 30, {write(0x05, 1509)}},  // 30 * 50 + 9
        {type::arden1, 640, 256 + 30, {write(0x05, 1509)}},
        {type::arden1, 640, 255, {write(0x05, 12759)}},  // 255 * 50 + 9
    };
    for (const auto& c : cases) {
        useArden(c.code, c.code == type::arden1 ? "ARDEN:1:mono" : "ARDEN:6:mono");
        state().width = c.width;
        UsbTraffic(c.traffic);
        EXPECT_EQ(journal(), c.writes) << "code " << c.code << ", traffic " << c.traffic;
    }
    useArden(type::arden2, "ARDEN:2:mono");
    // A camera without this control sends nothing and gets its own type code back.
    EXPECT_EQ(UsbTraffic(30), type::arden2);
    EXPECT_EQ(journal(), Entries{});
}

TEST_F(GeometryTest, RowNoiseRemovalWidensTheCode52Window) {
    useArden(type::arden1, "ARDEN:1:mono");
    state().width = 640;
    state().height = 480;
    // 0x101 has low byte 1 and switches removal on; 0x100 below has low byte 0 and switches it
    // off. SetResolution is not called here, so RowNoiseRe itself must work out the window again
    // from the stored 640 x 480: cropLeft is (1280 - 640) / 2 + 16 = 336.
    RowNoiseRe(0x101);
    EXPECT_EQ(state().rowNoiseRemoval, 1);
    EXPECT_EQ(state().rawWidth, 1312);
    EXPECT_EQ(state().cropLeft, 336);
    RowNoiseRe(0x100);
    EXPECT_EQ(state().rowNoiseRemoval, 0);
    EXPECT_EQ(state().rawWidth, 640);
    EXPECT_EQ(state().cropLeft, 0);

    useArden(type::arden6, "ARDEN:6:mono");
    RowNoiseRe(1);
    EXPECT_EQ(state().rowNoiseRemoval, 0);
    EXPECT_EQ(journal(), Entries{});
}

// The requested size is ignored. The chunk is one full frame at a byte per pixel, 1280 x 1024 =
// 1310720. SetResolution just marks the switch as pending, and the planted raw width of 7 must
// survive it.
TEST_F(GeometryTest, HalvixAlwaysReportsItsFullFrame) {
    state().typeCode = type::halvix;
    state().rawWidth = 7;
    SetResolution(640, 480);
    EXPECT_EQ(state().width, 1280);
    EXPECT_EQ(state().height, 1024);
    EXPECT_EQ(state().modeSwitchPending, 1);
    EXPECT_EQ(state().transferChunkSize, 1310720u);
    EXPECT_EQ(state().transferChunkCount, 1u);
    EXPECT_EQ(state().rawWidth, 7);  // frame reading switches the sensor
}

// lineSize is what the sensor reads and can be wider than the image: KELMO's 832 x 508 reads lines
// of 1664. There the chunk holds the whole frame at two bytes per pixel, 1664 x 508 x 2 = 1690624;
// its larger modes use chunks of 26624, far below a frame.
TEST_F(GeometryTest, RegisterBlockModelsFillTheirBlock) {
    constexpr int32_t untouched = 77;
    const struct {
        CameraTypeCode code;
        Size request;
        Size size;
        uint8_t hBin, vBin;
        uint16_t lineSize, verticalSize;
        int32_t lineOffset;
        uint32_t chunkSize;
    } cases[] = {
        {type::joska, {360, 263}, {360, 263}, 2, 4, 720, 263, untouched, 94720},
        {type::joska, {361, 263}, {720, 525}, 2, 2, 720, 525, untouched, 756736},
        {type::joska, {720, 526}, {1436, 1050}, 1, 1, 1436, 1050, untouched, 3015680},
        {type::kelmo, {832, 508}, {832, 508}, 2, 4, 1664, 508, 0, 1690624},
        {type::kelmo, {833, 508}, {1664, 1015}, 2, 2, 1664, 1015, 1120, 26624},
        {type::kelmo, {1664, 1016}, {3328, 2030}, 1, 1, 3328, 2030, 1200, 26624},
        {type::lorva, {896, 644}, {896, 644}, 4, 4, 896, 644, untouched, 1024},
        {type::lorva, {896, 645}, {1196, 858}, 3, 3, 1196, 858, untouched, 1024},
        {type::lorva, {1792, 1292}, {1792, 1292}, 2, 2, 1792, 1287, untouched, 7168},  // 1287 lines read
        {type::lorva, {1793, 10}, {3584, 2574}, 1, 1, 3584, 2574, untouched, 7168},
        {type::nesto, {712, 560}, {712, 560}, 2, 4, 1424, 560, 0, 1594880},
        {type::nesto, {713, 560}, {1536, 1120}, 2, 2, 1536, 1120, 1035, 15360},
        {type::nesto, {1537, 1}, {3072, 2240}, 1, 1, 3072, 2240, 1035, 61440},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "code " << c.code << ", " << c.request.width << " x " << c.request.height);
        state().typeCode = c.code;
        // Planted again for each case, because JOSKA and LORVA must leave the field alone while
        // KELMO and NESTO write it, sometimes with 0.
        state().ccd.lineOffset = untouched;
        SetResolution(c.request.width, c.request.height);
        EXPECT_EQ(state().width, c.size.width);
        EXPECT_EQ(state().height, c.size.height);
        EXPECT_EQ(state().ccd.hBin, c.hBin);
        EXPECT_EQ(state().ccd.vBin, c.vBin);
        EXPECT_EQ(state().ccd.lineSize, c.lineSize);
        EXPECT_EQ(state().ccd.verticalSize, c.verticalSize);
        EXPECT_EQ(state().ccd.lineOffset, c.lineOffset);
        EXPECT_EQ(state().transferChunkSize, c.chunkSize);
    }
    EXPECT_EQ(journal(), Entries{});  // the block reaches the camera at the next live start
}

// The smallest mode writes 200 and neither larger mode puts 30 back, so the value depends on the
// modes used since opening. Restoring it in SetResolution would change what the camera is sent and
// fail the check after 1436 x 1050.
TEST_F(GeometryTest, JoskaSmallModeByte34StaysUntilTheNextOpen) {
    open("JOSKA", type::joska);
    EXPECT_EQ(state().ccd.byte34, 30);
    SetResolution(720, 525);
    EXPECT_EQ(state().ccd.byte34, 30);
    SetResolution(360, 263);
    EXPECT_EQ(state().ccd.byte34, 200);
    SetResolution(720, 525);
    SetResolution(1436, 1050);
    EXPECT_EQ(state().ccd.byte34, 200);
    open("JOSKA", type::joska);
    EXPECT_EQ(state().ccd.byte34, 30);
}

TEST_F(GeometryTest, Codes54And55TakeAnySizeWithoutTouchingTheGeometry) {
    for (const auto& [code, cameras] :
         {std::pair{type::arden2, "ARDEN:2:mono"}, std::pair{type::arden9, "ARDEN:9:mono"}}) {
        useArden(code, cameras);
        // Planted values that SetResolution must leave in place: for these two codes it records
        // width and height, with no ladder and no crop. The journal check covers just the two
        // named calls, so other traffic would not fail it.
        state().rawWidth = 11;
        state().rawHeight = 12;
        state().cropLeft = 13;
        SetResolution(123, 45);
        EXPECT_EQ(state().width, 123);
        EXPECT_EQ(state().height, 45);
        EXPECT_EQ(state().rawWidth, 11);
        EXPECT_EQ(state().rawHeight, 12);
        EXPECT_EQ(state().cropLeft, 13);
        EXPECT_EQ(journalOf({"LumoSetResolution", "LumoDbgSetRawDataLength"}), Entries{});
    }
}

}  // namespace
}  // namespace kelvarin::test
