// The shipped library loaded by name as a host loads it: its export table, and calls through it
// against the simulated devices (real waits, so only calls that have none).
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "exported_names.h"
#include "kelvarin/kelvarin.h"
#include "platform.h"
#include "simbus.h"

namespace {

std::vector<std::string> expectedNames() {
    return {
#include "exported_names.inc"
    };
}

class LibraryTest : public ::testing::Test {
protected:
    void SetUp() override {
        library = platform::loadModule("kelvarin");
        ASSERT_NE(library, nullptr);
    }
    void TearDown() override { platform::releaseModule(library); }
    template <typename Function>
    Function entry(const char* name) {
        return reinterpret_cast<Function>(platform::findEntry(library, name));
    }
    platform::Module library = nullptr;
};

TEST_F(LibraryTest, EveryExportIsFoundByItsName) {
    const std::vector<std::string> names = expectedNames();
    ASSERT_FALSE(names.empty());
    for (const std::string& name : names)
        EXPECT_NE(platform::findEntry(library, exportedName(name).c_str()), nullptr) << name;
}

TEST_F(LibraryTest, ExportTableHoldsExactlyTheApi) {
    std::vector<std::string> names = listedExports(library);
    if (names.empty()) GTEST_SKIP() << "the export table is checked with nm on this platform";
    std::vector<std::string> expected = expectedNames();
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()), std::set<std::string>(expected.begin(), expected.end()));
}

TEST_F(LibraryTest, OpensASimulatedCameraThroughTheExports) {
    simbus_configure("ESKAR");
    auto openById = entry<decltype(&OpenCameraById)>("OpenCameraById");
    auto count = entry<decltype(&GetNumberOfCameras)>(exportedName("_GetNumberOfCameras@0").c_str());
    ASSERT_NE(openById, nullptr);
    ASSERT_NE(count, nullptr);
    EXPECT_EQ(count(), 1);
    simbus_journal_clear();
    EXPECT_EQ(openById(0), 0);
    // The calls of the shipped library reach the journal of this process.
    char first[64] = {};
    ASSERT_GT(simbus_journal_size(), 2);
    simbus_journal_entry(0, first, sizeof first);
    EXPECT_STREQ(first, "checkCamera(\"ESKAR-0\")");
    EXPECT_EQ(openById(51), -1);
    simbus_configure("none");
    EXPECT_EQ(count(), 0);
}

}  // namespace
