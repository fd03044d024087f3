// Discovery and opening: probe order, what each open writes, and the failures.
#include "kelvarin_test.h"
#include "platform.h"

namespace kelvarin::test {
namespace {

using DiscoveryTest = KelvarinTest;

// Probes up to and including the one of this table entry, as the open walk issues them.
std::vector<std::string> probesThrough(const char* last) {
    // openUSB is the BALOR probe and LumoInit the ARDEN one; the other models are asked by device
    // name. MIRVA-0 follows LORVA-0 directly because it is the second name tried for the same type
    // code. The HALVIX device is called HALVI-0.
    const std::vector<std::string> walk = {call("openUSB", 0),       call("LumoInit"),
                                           call("checkCamera", "CIRMA-0"), call("checkCamera", "DELVO-0"),
                                           call("checkCamera", "ESKAR-0"), call("checkCamera", "FENRO-0"),
                                           call("checkCamera", "GALDI-0"), call("checkCamera", "IRVEL-0"),
                                           call("checkCamera", "HALVI-0"), call("checkCamera", "JOSKA-0"),
                                           call("checkCamera", "KELMO-0"), call("checkCamera", "LORVA-0"),
                                           call("checkCamera", "MIRVA-0"), call("checkCamera", "NESTO-0")};
    std::vector<std::string> probes;
    for (const std::string& probe : walk) {
        // The entry is added before it is compared, so the probe that answers is part of the
        // result. A text that matches nothing returns the whole walk.
        probes.push_back(probe);
        if (probe == last) break;
    }
    return probes;
}

TEST_F(DiscoveryTest, OpenCameraTakesTheFirstModelThatAnswers) {
    const struct {
        const char* cameras;
        CameraTypeCode opened;
        // Must be spelled exactly as the journal prints the call, quotes included, because it is
        // compared as text.
        const char* lastProbe;
    } cases[] = {
        {"ESKAR BALOR", type::balor, "openUSB(0)"},
        {"ESKAR CIRMA", type::cirma, "checkCamera(\"CIRMA-0\")"},
        {"NESTO HALVIX IRVEL", type::irvel, "checkCamera(\"IRVEL-0\")"},
        {"NESTO MIRVA", type::lorva, "checkCamera(\"MIRVA-0\")"},
        {"NESTO", type::nesto, "checkCamera(\"NESTO-0\")"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cameras);
        connect(c.cameras);
        EXPECT_EQ(OpenCamera(), c.opened);
        EXPECT_EQ(state().typeCode, c.opened);
        std::vector<std::string> probes = journal();
        // Opening may log further calls after the successful probe, and these are cut off before
        // the comparison. Taking the smaller size keeps a short journal from being padded with
        // empty strings, so a missing probe still fails.
        probes.resize(std::min(probes.size(), probesThrough(c.lastProbe).size()));
        EXPECT_EQ(probes, probesThrough(c.lastProbe));
    }
}

TEST_F(DiscoveryTest, NothingConnectedWalksEveryProbeAndReleasesVorncam) {
    connect("none");
    EXPECT_EQ(OpenCamera(), type::none);
    EXPECT_EQ(journal(), probesThrough("checkCamera(\"NESTO-0\")"));
    // The stored type falls back to 0, which is also ESKAR's code. Only the returned value tells
    // that nothing was opened.
    EXPECT_EQ(state().typeCode, type::eskar);
    EXPECT_FALSE(platform::isModuleLoaded("VORNCAM"));
}

TEST_F(DiscoveryTest, ArdenSubtypeSelectsTheTypeCode) {
    const struct {
        const char* camera;
        CameraTypeCode code;
        uint8_t colour;
    } cases[] = {
        {"ARDEN:1:colour", type::arden1, 1}, {"ARDEN:6:colour", type::arden6, 1}, {"ARDEN:6", type::arden6, 0},
        {"ARDEN:2:colour", type::arden2, 0},  // the walk keeps the colour flag of sub-types 1 and 6 only
        {"ARDEN:9", type::arden9, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.camera);
        connect(c.camera);
        EXPECT_EQ(OpenCamera(), c.code);
        EXPECT_EQ(state().isColor, c.colour);
        EXPECT_EQ(state().lumoHandle, 1);
    }
}

TEST_F(DiscoveryTest, UnknownArdenSubtypeFindsNothing) {
    // An ARDEN with an unlisted sub-type does not end the walk: the later ESKAR is still found.
    // Without another camera the open fails.
    connect("ARDEN:3 ESKAR");
    EXPECT_EQ(OpenCamera(), type::eskar);
    connect("ARDEN:3");
    EXPECT_EQ(OpenCameraById(type::arden1), type::none);
}

TEST_F(DiscoveryTest, OpenByIdRunsOnlyThatProbe) {
    // BALOR comes first in the walk and would win with OpenCamera; asking by code skips it.
    connect("BALOR ESKAR");
    EXPECT_EQ(OpenCameraById(type::eskar), type::eskar);
    EXPECT_EQ(journal()[0], call("checkCamera", "ESKAR-0"));

    connect("ARDEN:6");
    EXPECT_EQ(OpenCameraById(type::arden1), type::none);  // sub-type 6 is not 52
    // The sub-type is known only after the EEPROM read, so a mismatch is found after the library
    // was initialised and the camera was read.
    EXPECT_EQ(journal(), (std::vector<std::string>{call("LumoInit"), call("LumoDbgEepromRead", 1, 16, 16)}));
    EXPECT_EQ(OpenCamera(), type::arden6);
}

TEST_F(DiscoveryTest, OpenByIdTakesTheColourFlagForEveryArdenCode) {
    // Unlike the walk, which leaves the flag at 0 for this same camera, opening by code keeps it
    // for sub-type 2 as well.
    connect("ARDEN:2:colour");
    EXPECT_EQ(OpenCameraById(type::arden2), type::arden2);
    EXPECT_EQ(state().isColor, 1);
}

TEST_F(DiscoveryTest, LorvaFallsBackToMirva) {
    connect("MIRVA");
    EXPECT_EQ(OpenCameraById(type::lorva), type::lorva);
    // Both cameras return the same type code, so the variant and the device name are what tells
    // them apart afterwards.
    EXPECT_EQ(state().ccdVariant, 1);
    EXPECT_STREQ(state().ccd.deviceName, "MIRVA-0");
    EXPECT_EQ(journal()[0], call("checkCamera", "LORVA-0"));
    EXPECT_EQ(journal()[1], call("checkCamera", "MIRVA-0"));

    // The order in this text does not matter: LORVA-0 is asked first and wins although MIRVA is
    // named before it.
    connect("MIRVA LORVA");
    EXPECT_EQ(OpenCameraById(type::lorva), type::lorva);  // a later open clears the variant first
    EXPECT_EQ(state().ccdVariant, 0);
    EXPECT_STREQ(state().ccd.deviceName, "LORVA-0");
}

TEST_F(DiscoveryTest, CodesOutsideTheCatalogueOpenNothing) {
    connect("ESKAR");
    ASSERT_EQ(OpenCameraById(type::eskar), type::eskar);
    for (CameraTypeCode code : {4, -5, 1000, -1, 56}) {
        SCOPED_TRACE(code);
        state().typeCode = type::eskar;
        // The preceding open logged its own probes, which would otherwise be taken for probes of
        // the rejected code.
        clearJournal();
        EXPECT_EQ(OpenCameraById(code), type::none);
        EXPECT_EQ(state().typeCode, type::eskar);
        EXPECT_EQ(journal(), std::vector<std::string>{});  // no probe runs
    }
}

TEST_F(DiscoveryTest, FailedOpenAfterAnOpenCameraLeavesTypeZero) {
    connect("KELMO");
    ASSERT_EQ(OpenCamera(), type::kelmo);
    // The failed attempt does not keep KELMO as the current camera, so callers have to open it
    // again before using it.
    EXPECT_EQ(OpenCameraById(type::nesto), type::none);
    EXPECT_EQ(state().typeCode, type::eskar);
}

TEST_F(DiscoveryTest, KelmoIsStoppedAndResetAfterOpening) {
    connect("KELMO");
    ASSERT_EQ(OpenCameraById(type::kelmo), type::kelmo);
    // The stop has to come before the reset, and both follow the probe; the comparison fixes this
    // order.
    const std::vector<std::string> expected = {call("checkCamera", "KELMO-0"), call("sendForceStop", "KELMO-0"),
                                               call("cmosReset", "KELMO-0")};
    EXPECT_EQ(journal(), expected);  // the register-block defaults reach the camera only at live start
    EXPECT_EQ(state().bitDepth, 16);
    EXPECT_EQ(state().ccd.exposure, 10);
}

TEST_F(DiscoveryTest, DiscoveryListsEachAnsweringModelOnce) {
    // KELMO is named twice but counts once, because discovery asks per model and not per device.
    // The result follows the probe order, not the order of this text.
    connect("NESTO KELMO KELMO ARDEN:9 MIRVA BALOR");
    EXPECT_EQ(GetNumberOfCameras(), 5);
    const CameraTypeCode expected[] = {type::balor, type::arden9, type::kelmo, type::lorva, type::nesto};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(state().detectedTypes[i], expected[i]) << i;
    EXPECT_EQ(state().ccdVariant, 0);  // the MIRVA answer is listed as 390 without the variant
    EXPECT_FALSE(platform::isModuleLoaded("VORNCAM"));
}

TEST_F(DiscoveryTest, DiscoveryLeavesTheOpenCameraAlone) {
    connect("ESKAR BALOR");
    ASSERT_EQ(OpenCameraById(type::eskar), type::eskar);
    // Marker values that discovery would not produce itself, so an overwritten setting or list
    // slot is noticed.
    state().exposureTime = 12.5;
    state().detectedTypes[5] = 77;
    EXPECT_EQ(GetNumberOfCameras(), 2);
    EXPECT_EQ(state().typeCode, type::eskar);
    EXPECT_EQ(state().exposureTime, 12.5);
    EXPECT_EQ(state().detectedTypes[0], type::balor);
    EXPECT_EQ(state().detectedTypes[1], type::eskar);
    EXPECT_EQ(state().detectedTypes[5], 77);  // slots past the count keep earlier values
}

TEST_F(DiscoveryTest, OpenAtIndexUsesTheDiscoveryList) {
    connect("ESKAR NESTO");
    EXPECT_EQ(OpeniCamera(0), type::eskar);  // slot 0 is 0 after load: ESKAR is tried
    ASSERT_EQ(GetNumberOfCameras(), 2);
    // Discovery put ESKAR in slot 0 and NESTO in slot 1, following the probe order.
    EXPECT_EQ(OpeniCamera(1), type::nesto);
    EXPECT_EQ(OpeniCamera(2), type::eskar);  // an unfilled slot still holds 0
    clearJournal();
    // The list has slots 0 to 15, and an index outside them is refused before any probe is sent.
    for (int32_t index : {16, -1, 1000}) EXPECT_EQ(OpeniCamera(index), type::none) << index;
    EXPECT_EQ(journal(), std::vector<std::string>{});
    EXPECT_EQ(state().typeCode, type::eskar);
}

TEST_F(DiscoveryTest, GetCameraListEntriesBeyondTheCount) {
    connect("NESTO");
    ASSERT_EQ(GetNumberOfCameras(), 1);
    connect("none");
    EXPECT_EQ(GetNumberOfCameras(), 0);
    // A count of 0 does not clear the list, so entries at or past the returned count must not be
    // taken for connected cameras.
    EXPECT_EQ(state().detectedTypes[0], type::nesto);  // nothing answered: the slot keeps its value
}

}  // namespace
}  // namespace kelvarin::test
