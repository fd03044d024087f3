// Binding the Lumo and VORNCAM libraries by name: missing libraries or entry points make their
// probes find nothing, and nothing ever reaches a library that is not loaded.
#include <cstring>
#include <string>

#include "camera/library_tables.h"
#include "camera/model_catalogue.h"
#include "kelvarin_test.h"
#include "platform.h"

namespace kelvarin::test {
namespace {

// The system loader, except for one library that cannot be loaded or one entry point it lacks.
struct HidingLoader {
    static inline std::string module;
    static inline std::string entry;

    static platform::Module load(const char* name) {
        return module == name ? nullptr : platform::systemModuleLoader().load(name);
    }
    static void* find(platform::Module m, const char* name) {
        return entry == name ? nullptr : platform::systemModuleLoader().find(m, name);
    }
    static void release(platform::Module m) { platform::systemModuleLoader().release(m); }
    static bool isLoaded(const char* name) { return platform::systemModuleLoader().isLoaded(name); }
};

class BindingTest : public KelvarinTest {
protected:
    void hide(const char* module, const char* entry) {
        HidingLoader::module = module;
        HidingLoader::entry = entry;
        platform::setModuleLoader(&loader);
    }
    const platform::ModuleLoader loader{HidingLoader::load, HidingLoader::find, HidingLoader::release,
                                        HidingLoader::isLoaded};
};

TEST_F(BindingTest, BindsEveryEntryPointByName) {
    connect("none");
    bindLumoLibrary();
    bindVorncamLibrary();
    EXPECT_NE(state().lumo.LumoDbgI2CBatchWrite, nullptr);
    EXPECT_NE(state().lumo.LumoDbgSetReadTransSize, nullptr);  // bound though never called
    EXPECT_NE(state().vorncam.setCB118FromInterrupt, nullptr);
    EXPECT_NE(state().vorncam.closeCamera, nullptr);
    EXPECT_NE(state().vorncamModule, nullptr);
}

TEST_F(BindingTest, MissingLibraryOrEntryPointSkipsOnlyItsProbes) {
    const struct {
        const char* module;
        const char* entry;
        const char* cameras;
        int32_t opened;
    } cases[] = {
        {"Lumo", "", "ARDEN:6:colour ESKAR", type::eskar},       // no Lumo: the ARDEN probe finds nothing
        {"", "LumoInit", "ARDEN:6:colour ESKAR", type::eskar},   // no camera list
        {"", "LumoDbgEepromRead", "ARDEN:1 KELMO", type::kelmo},  // no sub-type to read
        {"VORNCAM", "", "ARDEN:9 ESKAR", type::arden9},          // VORNCAM models not probed
        {"VORNCAM", "", "ESKAR KELMO", type::none},
        {"", "checkCamera", "ESKAR NESTO", type::none},
        {"BALORDLL-is-linked", "", "BALOR ESKAR", type::balor},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.module) + c.entry + " / " + c.cameras);
        hide(c.module, c.entry);
        connect(c.cameras);
        EXPECT_EQ(OpenCamera(), c.opened);
        EXPECT_EQ(state().typeCode, c.opened == type::none ? type::eskar : c.opened);
    }
}

TEST_F(BindingTest, NothingIsSentBeforeAnyOpen) {
    connect("ESKAR ARDEN:6");
    SetExposeTime(10);
    SetGain(500);
    SetResolution(640, 480);
    SetOffset(3);
    EXPECT_EQ(journal(), std::vector<std::string>{});
}

TEST_F(BindingTest, FailedOpenReleasesVorncamAndLeavesNothingToCall) {
    connect("ESKAR");
    ASSERT_EQ(OpenCameraById(type::kelmo), type::none);
    EXPECT_FALSE(platform::isModuleLoaded("VORNCAM"));
    EXPECT_EQ(state().vorncam.sendInterrupt, nullptr);
    clearJournal();
    // typeCode 0 selects the ESKAR routines, which find no library to call.
    SetExposeTime(10);
    SetGain(500);
    SetResolution(640, 480);
    EXPECT_EQ(journal(), std::vector<std::string>{});
}

TEST_F(BindingTest, DiscoveryReleasesVorncamButAnOpenCameraKeepsIt) {
    connect("ESKAR");
    EXPECT_EQ(GetNumberOfCameras(), 1);
    EXPECT_FALSE(platform::isModuleLoaded("VORNCAM"));

    ASSERT_EQ(OpenCamera(), type::eskar);
    EXPECT_EQ(GetNumberOfCameras(), 1);
    EXPECT_TRUE(platform::isModuleLoaded("VORNCAM"));
    clearJournal();
    sendLegacyCcdParams();  // the open ESKAR is still driven
    ASSERT_EQ(journal().size(), 1u);
    EXPECT_EQ(journal()[0].rfind("vendTXD(\"ESKAR-0\", 181, 64", 0), 0u);
}

}  // namespace
}  // namespace kelvarin::test
