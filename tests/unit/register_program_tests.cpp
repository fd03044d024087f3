// The code-53 base, clock and window programs and the code-55 register image, as the simulated
// Lumo library receives them.
#include <map>
#include <string>
#include <vector>

#include "camera/library_tables.h"
#include "kelvarin/kelvarin.h"
#include "kelvarin_test.h"
#include "sensor/register_programs.h"

namespace kelvarin::test {
namespace {

// Drives camera 53 and camera 55 through the camera API and compares what reached the Lumo library
// as journal text. The expected entries are built here as strings and nothing is sent by building
// them. For camera 53 the fixture opens the camera and clears the journal, a test changes the
// resolution, and the recorded steps are cut into programs at fixed offsets. That works because
// one resolution change makes a fixed number of steps in a fixed order, so a step added to one
// program shifts the offsets of those after it. Camera 55 is checked on opening instead, where its
// register image is loaded.
std::string write(uint16_t reg, uint16_t value) { return call("LumoDbgI2CWrite", 1, reg, value); }

using Steps = std::vector<std::string>;

// Returns an empty list when the range runs past the end, so a journal that is too short shows up
// as a failed comparison and not as a read outside the vector.
Steps slice(const Steps& steps, size_t from, size_t count) {
    if (from + count > steps.size()) return {};
    return Steps(steps.begin() + static_cast<std::ptrdiff_t>(from),
                 steps.begin() + static_cast<std::ptrdiff_t>(from + count));
}

// Where each part of one code-53 resolution change starts among its register writes and waits.
constexpr size_t resetAt = 0;
// The reset part before it takes three steps: two writes and a wait.
constexpr size_t sequencerAddressAt = 3;
constexpr size_t sequencerAt = 4;  // 276 words
// 4 + 276 sequencer words = 280; the 21 steps from here end at 301, where the base clock program
// starts.
constexpr size_t analogAt = 280;   // 20 writes and a wait
constexpr size_t baseClockAt = 301;
constexpr size_t baseWindowAt = 310;
// The base clock program takes 9 steps (301 to 309) and the base window program 7 (310 to 316), so
// the programs chosen by size start at 317.
constexpr size_t clockAt = 317;
constexpr size_t windowAt = 326;
// 317 steps that do not depend on the size, then 9 for the clock and 7 for the window: 333.
constexpr size_t stepsPerResolution = 317 + 9 + 7;

class Sensor53Test : public KelvarinTest {
protected:
    // Opening the camera writes registers too, so the journal is cleared last and a test sees only
    // what it causes itself. A failed ASSERT here makes the test framework skip the test body.
    void SetUp() override {
        KelvarinTest::SetUp();
        connect("ARDEN:6:mono");
        ASSERT_EQ(OpenCameraById(53), 53);
        clearJournal();
    }
    // The register writes and waits of one resolution change's programs: those before the raw data
    // length, which SetResolution sets right after them (exposure and gain follow it).
    static Steps sensorSteps() {
        Steps steps;
        // rfind with position 0 matches only at the start of the entry, so it serves as a prefix
        // test. Entries of other calls are passed over, which keeps the fixed offsets valid. If no
        // raw data length were recorded, the loop would run to the end and count later writes as
        // well.
        for (const std::string& entry : journal()) {
            if (entry.rfind("LumoDbgSetRawDataLength", 0) == 0) break;
            if (entry.rfind("LumoDbgI2CWrite", 0) == 0 || entry.rfind("wait", 0) == 0) steps.push_back(entry);
        }
        return steps;
    }
};

TEST_F(Sensor53Test, ResolutionRunsBaseClockAndWindowProgramsInOrder) {
    SetResolution(640, 480);
    const Steps steps = sensorSteps();
    // Fatal on purpose: the lines below index steps directly and need the full length.
    ASSERT_EQ(steps.size(), stepsPerResolution);

    EXPECT_EQ(slice(steps, resetAt, 3), (Steps{write(0x301A, 0x0001), write(0x301A, 0x10D8), wait(100)}));
    EXPECT_EQ(steps[sequencerAddressAt], write(0x3088, 0x8000));
    // The journal prints numbers in decimal: 0x3086 = 12288 + 134 = 12422.
    const std::string sequencerWrite = "LumoDbgI2CWrite(1, 12422, ";  // register 0x3086
    // The 276 words go to one and the same register, so their order carries the content. This loop
    // checks the register alone; the values are compared for the first eight and the last six.
    for (size_t i = sequencerAt; i < sequencerAt + 276; ++i)
        EXPECT_EQ(steps[i].rfind(sequencerWrite, 0), 0u) << "step " << i << ": " << steps[i];
    EXPECT_EQ(slice(steps, sequencerAt, 8),
              (Steps{write(0x3086, 0x0025), write(0x3086, 0x5050), write(0x3086, 0x2D26), write(0x3086, 0x0828),
                     write(0x3086, 0x0D17), write(0x3086, 0x0926), write(0x3086, 0x0028), write(0x3086, 0x0526)}));
    // Words 270 to 275, the last ones before the analog part.
    EXPECT_EQ(slice(steps, sequencerAt + 270, 6),
              (Steps{write(0x3086, 0x0314), write(0x3086, 0x0020), write(0x3086, 0x0314), write(0x3086, 0x0050),
                     write(0x3086, 0x2C2C), write(0x3086, 0x2C2C)}));

    // Order matters in this comparison: register 0x3EE6 is written twice, first 0x4303 and later
    // 0x8303, so the last value is the one that stays.
    EXPECT_EQ(slice(steps, analogAt, 21), (Steps{write(0x309E, 0x018A), write(0x301A, 0x10D8), write(0x3082, 0x0029),
                                                 write(0x301E, 0x00C8), write(0x3EDA, 0x0F03), write(0x3EDE, 0xC007),
                                                 write(0x3ED8, 0x01EF), write(0x3EE2, 0xA46B), write(0x3EE0, 0x067D),
                                                 write(0x3EDC, 0x0070), write(0x3044, 0x0404), write(0x3EE6, 0x4303),
                                                 write(0x3EE4, 0xD208), write(0x3ED6, 0x00BD), write(0x3EE6, 0x8303),
                                                 write(0x30E4, 0x6372), write(0x30E2, 0x7253), write(0x30E0, 0x5470),
                                                 write(0x30E6, 0xC4CC), write(0x30E8, 0x8050), wait(200)}));
    EXPECT_EQ(slice(steps, baseClockAt, 9),
              (Steps{write(0x302A, 14), write(0x302C, 1), write(0x302E, 3), write(0x3030, 65), write(0x3082, 0x29),
                     write(0x30B0, 0x5330), write(0x305E, 0xFF), write(0x3012, 0x20), write(0x3064, 0x1802)}));
    // The full window: rows 4 to 963 are 960 and columns 4 to 1283 are 1280, both ends included.
    EXPECT_EQ(slice(steps, baseWindowAt, 7),
              (Steps{write(0x3002, 4), write(0x3004, 4), write(0x3006, 963), write(0x3008, 1283), write(0x300A, 990),
                     write(0x300C, 1650), write(0x301A, 0x10DC)}));
    // 640 x 480 takes clock variant 1, outside long-exposure mode.
    EXPECT_EQ(slice(steps, clockAt, 9),
              (Steps{write(0x302A, 14), write(0x302C, 1), write(0x302E, 3), write(0x3030, 65), write(0x3082, 0x29),
                     write(0x30B0, 0x1330), write(0x305E, 0xFF), write(0x3012, 0x20), write(0x3064, 0x1802)}));
    // The 640 x 480 window lies centred in the full one: (960 - 480) / 2 + 4 = 244 and (1280 -
    // 640) / 2 + 4 = 324.
    EXPECT_EQ(slice(steps, windowAt, 7),
              (Steps{write(0x3002, 244), write(0x3004, 324), write(0x3006, 723), write(0x3008, 963), write(0x300A, 506),
                     write(0x300C, 1388), write(0x301A, 0x10DC)}));

    // The raw data length follows the programs: 640 x 480 + 5.
    EXPECT_EQ(journalOf({"LumoDbgSetRawDataLength"}), Steps{call("LumoDbgSetRawDataLength", 1, 307205)});
}

TEST_F(Sensor53Test, EveryResolutionChangeReprogramsTheWholeSensor) {
    for (int run = 0; run < 2; ++run) {
        clearJournal();
        // The second run asks for the size that is already set and must still give 333 steps;
        // nothing is skipped because the size is unchanged.
        SetResolution(1280, 960);
        EXPECT_EQ(sensorSteps().size(), stepsPerResolution);
    }
}

// A requested size, the size the camera settles on, and the values that go to 0x3030 and to the
// window registers for it.
struct Window53Case {
    int32_t requestWidth, requestHeight;
    int32_t width, height;
    uint16_t clockMultiplier;
    uint16_t window[6];  // 0x3002, 0x3004, 0x3006, 0x3008, 0x300A, 0x300C
};

TEST_F(Sensor53Test, EachSizeHasItsClockVariantAndWindow) {
    // A request takes the first size that holds both its sides: 321 x 240 is one column too wide
    // for 320 x 240 and gets 640 x 480. Requests above the largest size end at 1280 x 960,
    // negative ones at 320 x 240.
    const Window53Case cases[] = {
        {320, 240, 320, 240, 65, {324, 484, 563, 803, 266, 1388}},
        {321, 240, 640, 480, 65, {244, 324, 723, 963, 506, 1388}},
        {640, 480, 640, 480, 65, {244, 324, 723, 963, 506, 1388}},
        {641, 480, 800, 600, 57, {184, 244, 783, 1043, 626, 1388}},
        {1000, 700, 1024, 768, 42, {100, 132, 867, 1155, 795, 1388}},
        {1024, 769, 1280, 960, 42, {4, 4, 963, 1283, 990, 1650}},
        {2000, 2000, 1280, 960, 42, {4, 4, 963, 1283, 990, 1650}},
        {-5, -5, 320, 240, 65, {324, 484, 563, 803, 266, 1388}},
    };
    for (const Window53Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.requestWidth << " x " << c.requestHeight);
        // Starting values that differ from the expected 1 and 0, so a pass proves that
        // SetResolution stored them. The camera stays open from case to case.
        state().cmosClockFactor = 0;
        state().cropLeft = state().cropTop = 9;
        clearJournal();
        SetResolution(c.requestWidth, c.requestHeight);

        EXPECT_EQ(state().width, c.width);
        EXPECT_EQ(state().height, c.height);
        EXPECT_EQ(state().rawWidth, c.width);
        EXPECT_EQ(state().rawHeight, c.height);
        EXPECT_EQ(state().cropWidth, c.width);
        EXPECT_EQ(state().cropHeight, c.height);
        EXPECT_EQ(state().cropLeft, 0);
        EXPECT_EQ(state().cropTop, 0);
        EXPECT_EQ(state().cmosClockFactor, 1);

        const Steps steps = sensorSteps();
        ASSERT_EQ(steps.size(), stepsPerResolution);
        // The fourth write of the clock program is the one to 0x3030.
        EXPECT_EQ(steps[clockAt + 3], write(0x3030, c.clockMultiplier));
        EXPECT_EQ(slice(steps, windowAt, 7),
                  (Steps{write(0x3002, c.window[0]), write(0x3004, c.window[1]), write(0x3006, c.window[2]),
                         write(0x3008, c.window[3]), write(0x300A, c.window[4]), write(0x300C, c.window[5]),
                         write(0x301A, 0x10DC)}));
        EXPECT_EQ(journalOf({"LumoDbgSetRawDataLength"}),
                  Steps{call("LumoDbgSetRawDataLength", 1, c.width * c.height + 5)});
    }
}

TEST_F(Sensor53Test, LongExposureModeSelectsTheClockGainMode) {
    struct {
        uint8_t longExposureMode;
        uint16_t clockGainMode;
    } const cases[] = {{0, 0x1330}, {1, 0x5330}};
    for (const auto& c : cases) {
        state().longExposureMode = c.longExposureMode;
        clearJournal();
        SetResolution(800, 600);
        const Steps steps = sensorSteps();
        ASSERT_EQ(steps.size(), stepsPerResolution);
        // The sixth write of both clock programs goes to 0x30B0; only the later one follows the
        // mode, and being later it decides the final value.
        EXPECT_EQ(steps[baseClockAt + 5], write(0x30B0, 0x5330));  // the base program's, always
        EXPECT_EQ(steps[clockAt + 5], write(0x30B0, c.clockGainMode));
    }
}

TEST_F(Sensor53Test, SixteenBitFramesCarryTwoBytesPerPixel) {
    // Set before the resolution, because SetResolution works out the transfer length from it.
    state().bitDepth = 16;
    SetResolution(2000, 2000);
    EXPECT_EQ(journalOf({"LumoDbgSetRawDataLength"}),
              Steps{call("LumoDbgSetRawDataLength", 1, 2457605)});  // 2*1280*960+5
}

TEST_F(Sensor53Test, UnknownClockVariantOrWindowSizeWritesNothing) {
    // An unknown variant returns 1 and must leave the journal as empty as SetUp left it.
    EXPECT_EQ(programClock53(3), 1);
    EXPECT_EQ(programClock53(-1), 1);
    // Marker values: an unknown window size must return before it touches the state as well as
    // before it writes a register.
    state().rawWidth = 1234;
    state().cmosClockFactor = 7;
    programWindow53(700, 500);
    EXPECT_EQ(journal(), Steps{});
    EXPECT_EQ(state().rawWidth, 1234);
    EXPECT_EQ(state().cmosClockFactor, 7);
}

using Sensor55Test = KelvarinTest;

TEST_F(Sensor55Test, OpenLoadsTheWholeRegisterImageInAscendingOrder) {
    connect("ARDEN:9:mono");
    ASSERT_EQ(OpenCameraById(55), 55);
    const Steps writes = journalOf({"LumoDbgI2CBatchWrite"});
    // 0xAC + 1 = 173 writes. With the register number in the prefix equal to the index, the loop
    // proves ascending order with no gaps and no repeats.
    ASSERT_EQ(writes.size(), 173u);  // registers 0x00..0xAC
    for (size_t reg = 0; reg < writes.size(); ++reg) {
        const std::string prefix = "LumoDbgI2CBatchWrite(1, " + std::to_string(reg) + ", [";
        EXPECT_EQ(writes[reg].rfind(prefix, 0), 0u) << writes[reg];
        EXPECT_EQ(writes[reg].substr(writes[reg].size() - 5), " 00])") << writes[reg];  // value, then 0
    }

    // A sample of the image with full values. For registers not listed here, only the number and
    // the zero second byte are checked.
    std::map<uint8_t, uint8_t> listed = {{0x00, 0x0C}, {0x01, 0x4A}, {0x08, 0x02}, {0x0A, 0x77}, {0x0B, 0x21},
                                         {0x10, 0x08}, {0x12, 0x01}, {0x2D, 0x00}, {0x2E, 0x00}, {0xAC, 0xFF}};
    for (uint8_t reg = 0x55; reg <= 0x5F; ++reg) listed[reg] = 0xFC;
    for (const auto& [reg, value] : listed)
        EXPECT_EQ(writes[reg], call("LumoDbgI2CBatchWrite", 1, reg, Bytes{value, 0}));

    // Read back from the simulated device, so the values are also shown to have been stored, not
    // just journalled.
    EXPECT_EQ(state().lumo.LumoDbgI2CRead(1, 0x0A), 0x77);
    EXPECT_EQ(state().lumo.LumoDbgI2CRead(1, 0x0B), 0x21);
}

}  // namespace
}  // namespace kelvarin::test
