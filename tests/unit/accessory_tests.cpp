// Cooler, temperature and guide port: the board calls and their arguments, the temperature
// arithmetic through substituted board entry points, the guide requests, bytes and waits, and that
// nothing reaches a library once an open has failed.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "kelvarin/kelvarin.h"
#include "kelvarin_test.h"
#include "platform.h"

namespace kelvarin::test {
namespace {

using Journal = std::vector<std::string>;

// Journal entry of one board call. The trailing 255 is the same at each level, so a test varies
// only the device name and the level. Switching off is a call with level 0, not the absence of a
// call.
std::string cooler(const char* device, int32_t level) { return call("setCB118FromInterrupt", device, level, 255); }

class AccessoryTest : public KelvarinTest {
protected:
    // The journal is cleared last, so that a test compares only the calls it makes itself.
    // ASSERT_EQ needs a function returning void, and its failure leaves only this helper, before
    // the journal is cleared; the calling test goes on.
    static void open(const char* camera, CameraTypeCode code) {
        connect(camera);
        ASSERT_EQ(OpenCameraById(code), code);
        clearJournal();
    }
};

// ---------------------------------------------------------------------------------------------
// Cooler.

TEST_F(AccessoryTest, CoolerLevelGoesToTheBoardOfEveryCooledModel) {
    // MIRVA is opened under LORVA's type code but answers as MIRVA-0, so the type code alone does
    // not give the device name.
    const struct {
        const char* camera;
        CameraTypeCode code;
        const char* device;
    } cases[] = {
        {"JOSKA", type::joska, "JOSKA-0"}, {"KELMO", type::kelmo, "KELMO-0"}, {"LORVA", type::lorva, "LORVA-0"},
        {"MIRVA", type::lorva, "MIRVA-0"}, {"NESTO", type::nesto, "NESTO-0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.camera);
        open(c.camera, c.code);
        BeginCooler(300);  // held to the drive range 0..255
        BeginCooler(-5);
        BeginCooler(128);
        StopCooler();
        // The fourth entry is StopCooler's: it sends level 0 through the same call. Comparing the
        // whole journal also shows that no other call came between.
        EXPECT_EQ(journal(),
                  (Journal{cooler(c.device, 255), cooler(c.device, 0), cooler(c.device, 128), cooler(c.device, 0)}));
    }
}

// Zero is the answer without a board, and the empty journal shows that it is given without asking
// a library.
TEST_F(AccessoryTest, ModelsWithoutTheBoardSendNothingAndReadZero) {
    const struct {
        const char* camera;
        CameraTypeCode code;
    } cases[] = {
        {"ESKAR", type::eskar},           {"GALDI", type::galdi},         {"BALOR", type::balor},
        {"ARDEN:1:colour", type::arden1}, {"ARDEN:6:mono", type::arden6}, {"ARDEN:2", type::arden2},
        {"ARDEN:9", type::arden9},        {"HALVIX", type::halvix},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.camera);
        open(c.camera, c.code);
        BeginCooler(200);
        StopCooler();
        EXPECT_EQ(GetTemp(), 0.0);
        EXPECT_EQ(GetValue(14), 0.0);
        EXPECT_EQ(journal(), Journal{});
    }
}

// ---------------------------------------------------------------------------------------------
// Temperature: the board reading and the conversion are substituted, so the arithmetic between
// them is checked whatever the simulated board reads.

struct SubstitutedBoard {
    // Static because the loader and the library calls take plain function addresses, which carry
    // no object. The test writes reading before GetTemp and looks at device and millivolts after
    // it.
    static inline int16_t reading = 0;
    static inline std::string device;
    static inline std::vector<double> millivolts;

    // A std::string cannot be built from a null pointer, so a null name is recorded as a word,
    // which then fails the comparison with the device name.
    static int16_t MAKER_CALL read(const char* name) {
        device = name ? name : "null";
        return reading;
    }
    // Marks the result so that the test sees GetTemp return the conversion's value.
    static double MAKER_CALL toDegrees(double mv) {
        millivolts.push_back(mv);
        // For whole 16-bit inputs a quarter plus a half is exact in a double, so the test can use
        // EXPECT_EQ: 1024 gives 256.5. An input of 0 gives 0.5, which differs from the 0.0 of a
        // model without the board.
        return mv / 4.0 + 0.5;
    }

    static platform::Module load(const char* name) { return platform::systemModuleLoader().load(name); }
    // Only the two temperature functions are replaced; other names go on to the system loader, so
    // that the camera still opens on the simulated library. reinterpret_cast drops the type check,
    // so the signature and MAKER_CALL of each replacement must match what the caller expects.
    static void* find(platform::Module module, const char* name) {
        if (std::strcmp(name, "getCB118FromInterrupt") == 0) return reinterpret_cast<void*>(&read);
        if (std::strcmp(name, "mVToDegree") == 0) return reinterpret_cast<void*>(&toDegrees);
        return platform::systemModuleLoader().find(module, name);
    }
    static void release(platform::Module module) { platform::systemModuleLoader().release(module); }
    static bool isLoaded(const char* name) { return platform::systemModuleLoader().isLoaded(name); }
};

TEST_F(AccessoryTest, TemperatureFromTheReadingTimes1024ClampedTo16Bits) {
    const platform::ModuleLoader loader{SubstitutedBoard::load, SubstitutedBoard::find, SubstitutedBoard::release,
                                        SubstitutedBoard::isLoaded};
    // Installed before open, because opening looks the entry points up by name through the loader
    // in force at that moment.
    platform::setModuleLoader(&loader);
    open("KELMO", type::kelmo);
    // The expected value is reading x 1.024, cut toward zero and held to -32768..32767. The first
    // positive reading to exceed the range is 32000, which gives 32768.
    const struct {
        int16_t reading;
        double millivolts;
    } cases[] = {
        {1000, 1024.0},     {-1000, -1024.0}, {1, 1.0},  // 1.024 toward zero
        {-1, -1.0},                                      //
        {0, 0.0},           {12345, 12641.0},            // 12641.28
        {31999, 32766.0},                                // 32766.976, the largest reading that fits
        {32767, 32767.0},                                // 33553.408 would wrap to -31983: clamped
        {-32768, -32768.0},                              // -33554.432 would wrap to 31982: clamped
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reading);
        SubstitutedBoard::reading = c.reading;
        SubstitutedBoard::millivolts.clear();
        SubstitutedBoard::device.clear();
        EXPECT_EQ(GetTemp(), c.millivolts / 4.0 + 0.5);
        // Has to come before the GetValue(14) below, which converts again and adds a second entry
        // to the list. One entry here means one conversion per GetTemp.
        EXPECT_EQ(SubstitutedBoard::millivolts, std::vector<double>{c.millivolts});
        EXPECT_EQ(SubstitutedBoard::device, "KELMO-0");
        EXPECT_EQ(GetValue(14), c.millivolts / 4.0 + 0.5);  // control 14 reads the same temperature
    }
}

TEST_F(AccessoryTest, TemperatureOfTheSimulatedBoardGoesThroughTheLibrary) {
    open("NESTO", type::nesto);
    GetTemp();
    const Journal entries = journal();
    EXPECT_NE(std::find(entries.begin(), entries.end(), call("getCB118FromInterrupt", "NESTO-0")), entries.end());
    // The argument is left open because the test does not fix what the simulated board reads; only
    // the start of the entry is matched.
    EXPECT_NE(std::find_if(entries.begin(), entries.end(),
                           [](const std::string& entry) { return entry.rfind("mVToDegree(", 0) == 0; }),
              entries.end());
}

// ---------------------------------------------------------------------------------------------
// Guide port.

std::string guideRequest(int32_t value, int32_t index, Bytes data) {
    // Pulse on and pulse off share value and data; only the index differs, and it is 0 for off.
    return call("LumoDbgVendorReqWrite", 1, 0xC0, value, index, data);
}

struct GuideCase {
    const char* name;
    int32_t direction, duration;
    Journal expected;
};

TEST_F(AccessoryTest, ArdenGuidePulseSwitchesOnWaitsAndSwitchesOff) {
    // For directions 0 to 3 the index is 0x80 >> direction, and the value is 1 for 0 and 3 but 2
    // for 1 and 2. A direction that is not taken drops the whole pulse, the wait included.
    const GuideCase cases[] = {
        {"direction 0", 0, 100, {guideRequest(1, 0x80, {0, 0}), wait(100), guideRequest(1, 0, {0, 0})}},
        {"direction 1", 1, 20, {guideRequest(2, 0x40, {1, 0}), wait(20), guideRequest(2, 0, {1, 0})}},
        {"direction 2", 2, 500, {guideRequest(2, 0x20, {2, 0}), wait(500), guideRequest(2, 0, {2, 0})}},
        {"direction 3", 3, 1, {guideRequest(1, 0x10, {3, 0}), wait(1), guideRequest(1, 0, {3, 0})}},
        // The wait uses the low 16 bits of the duration: 70,000 mod 65,536.
        {"70,000 ms", 2, 70000, {guideRequest(2, 0x20, {2, 0}), wait(4464), guideRequest(2, 0, {2, 0})}},
        {"-1 ms", 0, -1, {guideRequest(1, 0x80, {0, 0}), wait(65535), guideRequest(1, 0, {0, 0})}},
        // The direction is the low byte; the data bytes are the slot's first two bytes as passed.
        {"256 acts as 0", 256, 10, {guideRequest(1, 0x80, {0, 1}), wait(10), guideRequest(1, 0, {0, 1})}},
        {"0x0203 acts as 3", 0x0203, 10, {guideRequest(1, 0x10, {3, 2}), wait(10), guideRequest(1, 0, {3, 2})}},
        {"direction 4", 4, 100, {}},
        {"direction -1", -1, 100, {}},  // low byte 255
    };
    for (const char* camera : {"ARDEN:1:mono", "ARDEN:6:colour"}) {
        // Index 6 is the character after the colon, the 1 or 6 that tells the two models apart.
        open(camera, camera[6] == '1' ? type::arden1 : type::arden6);
        for (const GuideCase& c : cases) {
            SCOPED_TRACE(std::string(camera) + " " + c.name);
            clearJournal();
            GuideControl(c.direction, c.duration);
            EXPECT_EQ(journal(), c.expected);
        }
    }
}

TEST_F(AccessoryTest, HalvixGuideCommandCarriesTenthsOfAMillisecond) {
    // The bit is 1 << direction; the two bytes after it are duration x 10, high byte first, cut to
    // 16 bits. At 10^9 ms the product is beyond 32 bits, so it must not be formed in int32_t,
    // where overflow is undefined.
    auto command = [](uint8_t bit, uint8_t high, uint8_t low) {
        return Journal{call("sendInterrupt", "HALVI-0", 4, Bytes{9, bit, high, low})};
    };
    const GuideCase cases[] = {
        {"direction 1, 250 ms", 1, 250, command(0x02, 0x09, 0xC4)},  // 2,500 = 0x09C4
        {"direction 0", 0, 1, command(0x01, 0x00, 0x0A)},
        {"direction 2", 2, 1, command(0x04, 0x00, 0x0A)},
        {"direction 3", 3, 1, command(0x08, 0x00, 0x0A)},
        {"7,000 ms", 0, 7000, command(0x01, 0x11, 0x70)},       // 70,000 mod 65,536 = 4,464
        {"-1 ms", 0, -1, command(0x01, 0xFF, 0xF6)},            // -10 in 16 bits
        {"10^9 ms", 0, 1000000000, command(0x01, 0xE4, 0x00)},  // 10^10 mod 65,536 = 0xE400
        {"256 acts as 0", 256, 250, command(0x01, 0x09, 0xC4)},
        {"direction 4", 4, 250, {}},
    };
    open("HALVIX", type::halvix);
    for (const GuideCase& c : cases) {
        SCOPED_TRACE(c.name);
        clearJournal();
        GuideControl(c.direction, c.duration);
        EXPECT_EQ(journal(), c.expected);  // no wait: the camera times the pulse
    }
}

TEST_F(AccessoryTest, ModelsWithoutAGuidePortSendNothing) {
    const struct {
        const char* camera;
        CameraTypeCode code;
    } cases[] = {
        {"ARDEN:2", type::arden2}, {"ARDEN:9", type::arden9}, {"ESKAR", type::eskar}, {"CIRMA", type::cirma},
        {"BALOR", type::balor},    {"JOSKA", type::joska},    {"KELMO", type::kelmo}, {"NESTO", type::nesto},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.camera);
        open(c.camera, c.code);
        // 0 to 3 are the directions the guide-port models accept, so the silence comes from the
        // model and not from a rejected direction.
        for (int32_t direction = 0; direction < 4; ++direction) GuideControl(direction, 500);
        EXPECT_EQ(journal(), Journal{});
    }
}

// ---------------------------------------------------------------------------------------------
// After a failed open no camera is open: nothing reaches a maker library.

// Journal entries that are calls of a maker library (waits of the virtual clock are not).
Journal libraryCalls(const Journal& entries) {
    Journal calls;
    // rfind with position 0 matches only at the start of the entry.
    for (const std::string& entry : entries)
        if (entry.rfind("wait(", 0) != 0) calls.push_back(entry);
    return calls;
}

TEST_F(AccessoryTest, NothingReachesALibraryAfterAFailedOpen) {
    // KELMO is opened successfully first, so that there are bound entry points for the failed open
    // to drop.
    open("KELMO ARDEN:6:colour HALVIX", type::kelmo);
    ASSERT_EQ(OpenCameraById(type::eskar), type::none);  // no ESKAR connected
    clearJournal();
    BeginCooler(100);
    StopCooler();
    EXPECT_EQ(GetTemp(), 0.0);
    for (int32_t direction = 0; direction < 4; ++direction) GuideControl(direction, 50);
    // Id 14 is left out because GetValue reads it below. Setting 1.0 and then 0.0 takes the
    // switches among these controls both ways.
    for (int32_t id : {6, 7, 8, 9, 10, 11, 12, 13, 15}) {
        SCOPED_TRACE(id);
        SetValue(id, 1.0);
        SetValue(id, 0.0);
    }
    EXPECT_EQ(GetValue(14), 0.0);
    EXPECT_EQ(libraryCalls(journal()), Journal{});

    // Even a type code of a camera with a board or a guide port finds no bound entry point.
    for (CameraTypeCode code : {type::kelmo, type::arden6, type::halvix}) {
        SCOPED_TRACE(code);
        // Writing the code into the state selects the model's routines without an open, so only
        // the missing entry points keep these calls from a library.
        state().typeCode = code;
        BeginCooler(100);
        StopCooler();
        EXPECT_EQ(GetTemp(), 0.0);
        GuideControl(1, 50);
        SetValue(13, 1.0);
        SetValue(15, 50.0);
    }
    EXPECT_EQ(libraryCalls(journal()), Journal{});
}

}  // namespace
}  // namespace kelvarin::test
