// The simulated bus's configuration reader, its fault switches and the mount's pointing, as a test
// or the capture tool sets them.
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#if !defined(_WIN32)
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "kelvarin_test.h"

namespace kelvarin::test {
namespace {

void setVariable(const char* name, const char* value) {
#if defined(_WIN32)
    _putenv_s(name, value ? value : "");
#else
    if (value)
        setenv(name, value, 1);
    else
        unsetenv(name);
#endif
}

using SimulatedBusTest = KelvarinTest;

// ARDEN sub-types are one EEPROM byte: digits beyond it are refused, not converted.
TEST_F(SimulatedBusTest, ArdenSubTypesBeyondOneByteAreIgnored) {
    const struct {
        const char* cameras;
        int ardens;
        int subtype;  // of the first
    } cases[] = {
        {"ARDEN:255:mono", 1, 255}, {"ARDEN:256", 0, 0},        {"ARDEN:99999999999999999999 ARDEN:2", 1, 2},
        {"ARDEN:0001", 0, 0},       {"ARDEN:009:colour", 1, 9},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cameras);
        connect(c.cameras);
        EXPECT_EQ(simbus_connected("ARDEN"), c.ardens);
        int subtype = 0, colour = -1;
        EXPECT_EQ(simbus_arden(0, &subtype, &colour), c.ardens > 0 ? 1 : 0);
        if (c.ardens > 0) {
            EXPECT_EQ(subtype, c.subtype);
        }
    }
}

// Tokens are read without regard to case; "color" is "colour"; a model listed twice is one camera,
// and the list says so.
TEST_F(SimulatedBusTest, TokensIgnoreCaseAndARepeatedCameraIsWarnedAbout) {
    const struct {
        const char* cameras;
        int kelmos, ardens, subtype, colour;
        bool warned;
    } cases[] = {
        {"kelmo Arden:6:Colour", 1, 1, 6, 1, false},
        {"ARDEN:2:COLOR None", 0, 1, 2, 1, false},
        {"arden:9:MONO", 0, 1, 9, 0, false},
        {"KELMO Kelmo", 1, 0, 0, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cameras);
        testing::internal::CaptureStderr();
        connect(c.cameras);
        const std::string warnings = testing::internal::GetCapturedStderr();
        EXPECT_EQ(simbus_connected("KELMO"), c.kelmos);
        EXPECT_EQ(simbus_connected("ARDEN"), c.ardens);
        int subtype = 0, colour = -1;
        if (c.ardens > 0) {
            EXPECT_EQ(simbus_arden(0, &subtype, &colour), 1);
            EXPECT_EQ(subtype, c.subtype);
            EXPECT_EQ(colour, c.colour);
        }
        EXPECT_EQ(warnings.find("KELMO is listed more than once") != std::string::npos, c.warned) << warnings;
    }
}

// KELVARIN_SIM_CONFIG naming something other than a regular file (a directory, a FIFO nobody writes)
// is not read, so it cannot block: the default cameras answer.
TEST_F(SimulatedBusTest, ConfigurationThatIsNotARegularFileIsNotRead) {
    std::vector<std::string> paths{"."};
#if !defined(_WIN32)
    char directory[] = "/tmp/simbus-fifo-XXXXXX";
    ASSERT_NE(mkdtemp(directory), nullptr);
    const std::string fifo = std::string(directory) + "/cameras";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    paths.push_back(fifo);
#endif
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        setVariable("KELVARIN_SIM_CONFIG", path.c_str());
        testing::internal::CaptureStderr();
        simbus_configure(nullptr);
        const std::string warnings = testing::internal::GetCapturedStderr();
        setVariable("KELVARIN_SIM_CONFIG", nullptr);
        EXPECT_NE(warnings.find("is not a readable file"), std::string::npos) << warnings;
        EXPECT_EQ(simbus_connected("KELMO"), 1);  // the default: BALOR ARDEN:6:colour ESKAR HALVIX KELMO
        EXPECT_EQ(simbus_connected("BALOR"), 1);
    }
#if !defined(_WIN32)
    std::remove(fifo.c_str());
    rmdir(directory);
#endif
}

// KELVARIN_SIM_FAULTS switches faults for a process; unknown names are skipped.
TEST_F(SimulatedBusTest, FaultsComeFromTheVariableWithTheirFrameCounts) {
    setVariable("KELVARIN_SIM_CAMERAS", "CIRMA");
    setVariable("KELVARIN_SIM_FAULTS", "short-transfer,unplugged@2 register-read@x melted");
    simbus_configure(nullptr);
    setVariable("KELVARIN_SIM_FAULTS", nullptr);
    setVariable("KELVARIN_SIM_CAMERAS", nullptr);
    EXPECT_TRUE(simbus_fault_active(SIMBUS_FAULT_SHORT_TRANSFER));
    EXPECT_FALSE(simbus_fault_active(SIMBUS_FAULT_REGISTER_READ));
    EXPECT_FALSE(simbus_fault_active(SIMBUS_FAULT_ENDLESS_EXPOSURE));
    EXPECT_FALSE(simbus_fault_active(SIMBUS_FAULT_UNPLUGGED));
    EXPECT_EQ(simbus_connected("CIRMA"), 1);
    simbus_frame_delivered();
    EXPECT_FALSE(simbus_fault_active(SIMBUS_FAULT_UNPLUGGED));
    simbus_frame_delivered();
    EXPECT_TRUE(simbus_fault_active(SIMBUS_FAULT_UNPLUGGED));
    EXPECT_EQ(simbus_connected("CIRMA"), 0);

    // A configuration given by list starts without faults.
    connect("CIRMA");
    EXPECT_FALSE(simbus_fault_active(SIMBUS_FAULT_SHORT_TRANSFER));
    EXPECT_EQ(simbus_connected("CIRMA"), 1);
}

// A host that runs all night: the journal in memory stops at 200,000 entries by dropping the oldest
// 100,000, and keeps the newest.
TEST_F(SimulatedBusTest, JournalInMemoryDropsItsOldestHalfWhenFull) {
    for (int i = 0; i < 200000; ++i) simbus_record("isExposing()");
    EXPECT_EQ(simbus_journal_size(), 200000);
    simbus_record("wait(7)");
    EXPECT_EQ(simbus_journal_size(), 100001);
    const std::vector<std::string> entries = journal();
    EXPECT_EQ(entries.back(), wait(7));
    EXPECT_EQ(entries.front(), "isExposing()");
}

// --- The pointing of the simulated mount ------------------------------------------------------

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();

struct Pointing {
    int set;
    double ra, dec;
};

Pointing pointing() {
    Pointing p{0, -1, -1};
    p.set = simbus_pointing(&p.ra, &p.dec);
    return p;
}

TEST_F(SimulatedBusTest, SetPointingKeepsValidPositionsAndRefusesTheRest) {
    const struct {
        double ra, dec;
        int set;
        double expectedRa, expectedDec;  // after the call, starting from (10, 20)
    } cases[] = {
        {83.8, -5.4, 1, 83.8, -5.4}, {0, 90, 1, 0, 90},   {359.5, -90, 1, 359.5, -90}, {-10, 0, 1, 350, 0},
        {370, 1, 1, 10, 1},          {720, 2, 1, 0, 2},   {100, 90.5, 1, 10, 20},      {100, -91, 1, 10, 20},
        {nan, 0, 1, 10, 20},         {0, nan, 1, 10, 20}, {infinity, 0, 1, 10, 20},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.ra << ", " << c.dec);
        simbus_set_pointing(10, 20);
        simbus_set_pointing(c.ra, c.dec);
        const Pointing p = pointing();
        EXPECT_EQ(p.set, c.set);
        EXPECT_NEAR(p.ra, c.expectedRa, 1e-9);
        EXPECT_NEAR(p.dec, c.expectedDec, 1e-9);
    }
    simbus_clear_pointing();
    EXPECT_EQ(pointing().set, 0);
    EXPECT_EQ(pointing().ra, -1);  // untouched without a pointing
}

// A new configuration returns to the variable's pointing, or to none (the synthetic field).
TEST_F(SimulatedBusTest, ConfigurationTakesThePointingFromTheVariable) {
    const struct {
        const char* variable;
        int set;
        double ra, dec;
    } cases[] = {
        {nullptr, 0, 0, 0},
        {"83.8,-5.4", 1, 83.8, -5.4},
        {"  12.5,+45 ", 1, 12.5, 45},
        {"-1,0", 1, 359, 0},
        {"83.8", 0, 0, 0},
        {"83.8;-5.4", 0, 0, 0},
        {"83.8,-5.4x", 0, 0, 0},
        {"10,95", 0, 0, 0},
        {",", 0, 0, 0},
        {"", 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.variable ? c.variable : "(unset)");
        simbus_set_pointing(1, 2);
        setVariable("KELVARIN_SIM_POINTING", c.variable);
        connect("HALVIX");
        const Pointing p = pointing();
        EXPECT_EQ(p.set, c.set);
        if (c.set) {
            EXPECT_NEAR(p.ra, c.ra, 1e-9);
            EXPECT_NEAR(p.dec, c.dec, 1e-9);
        }
    }
    setVariable("KELVARIN_SIM_POINTING", nullptr);
    connect("none");
    EXPECT_EQ(pointing().set, 0);
}

}  // namespace
}  // namespace kelvarin::test
