// Camera state after load, the legacy parameter request and the register-block defaults.
#include <cstddef>
#include <cstring>

#include "camera/library_tables.h"
#include "camera/model_catalogue.h"
#include "kelvarin_test.h"

namespace kelvarin::test {
namespace {

using CatalogueTest = KelvarinTest;

TEST_F(CatalogueTest, ProbeTableWalksTheModelsInOrder) {
    const char* const expected[] = {"BALOR", "ARDEN", "CIRMA", "DELVO", "ESKAR", "FENRO", "GALDI",
                                    "IRVEL", "HALVIX", "JOSKA", "KELMO", "LORVA", "NESTO", "END"};
    // END is an ordinary string that closes the table, not a null pointer, so it is compared like
    // a name. MIRVA has no entry of its own.
    for (size_t i = 0; i < std::size(expected); ++i) EXPECT_STREQ(modelProbeTable[i], expected[i]) << i;
}

TEST_F(CatalogueTest, LegacyParameterRequestPutsEachFieldInItsByte) {
    connect("CIRMA");
    // The library is bound but no camera is opened, so the fields hold just what is set here and
    // the journal just the one request.
    bindVorncamLibrary();
    LegacyCcdParams& legacy = state().legacy;
    // The values are positional, so their order must follow the declaration of LegacyCcdParams.
    // The ten numbers all differ, so two swapped fields show up as wrong bytes.
    legacy = LegacyCcdParams{"CIRMA-0", 692, 208, 0x11, 0x22, 32, 3, 1, 2, 0x33, 0x44};
    sendLegacyCcdParams();

    // Bytes not set below must be zero in the request. Words go high byte first: 692 is 2 x 256 +
    // 180, so 0x02 and then 0xB4.
    Bytes request(64, 0);
    request[7] = 0x02, request[8] = 0xB4;    // lineLength 692
    request[17] = 0x00, request[18] = 0xD0;  // padWords 208
    request[32] = 0x11;                      // param8
    request[33] = 3;                         // speedCode
    request[36] = 0x22;                      // param9
    request[42] = 1;                         // eightBit
    request[58] = 32;                        // param10
    request[59] = 0x44;                      // param15
    request[60] = 2;                         // readoutMode
    request[61] = 0x33;                      // param14
    EXPECT_EQ(journal(), std::vector<std::string>{call("vendTXD", "CIRMA-0", 0xB5, 64, request)});
}

// Offsets of the camera's 48-byte block; the pointer is 4 bytes there, so on 64-bit every later
// field sits sizeof(void*) - 4 bytes further on.
TEST_F(CatalogueTest, RegisterBlockFollowsTheCameraLayout) {
    // 0 with 4-byte pointers and 4 with 8-byte ones, where gain moves from 4 to 8.
    constexpr size_t widening = sizeof(void*) - 4;
    const struct {
        const char* field;
        size_t offset;
        size_t cameraOffset;
    } fields[] = {
        {"gain", offsetof(CcdRegisterBlock, gain), 4},           {"offset", offsetof(CcdRegisterBlock, offset), 5},
        {"exposure", offsetof(CcdRegisterBlock, exposure), 8},   {"hBin", offsetof(CcdRegisterBlock, hBin), 12},
        {"vBin", offsetof(CcdRegisterBlock, vBin), 13},          {"lineSize", offsetof(CcdRegisterBlock, lineSize), 14},
        {"verticalSize", offsetof(CcdRegisterBlock, verticalSize), 16},
        {"word24", offsetof(CcdRegisterBlock, word24), 24},      {"byte26", offsetof(CcdRegisterBlock, byte26), 26},
        {"byte34", offsetof(CcdRegisterBlock, byte34), 34},      {"lineOffset", offsetof(CcdRegisterBlock, lineOffset), 36},
        {"byte40", offsetof(CcdRegisterBlock, byte40), 40},      {"word42", offsetof(CcdRegisterBlock, word42), 42},
        {"dword44", offsetof(CcdRegisterBlock, dword44), 44},
    };
    for (const auto& f : fields) EXPECT_EQ(f.offset, f.cameraOffset + widening) << f.field;
    constexpr size_t alignment = alignof(CcdRegisterBlock);  // 64-bit: tail padding to the pointer's alignment
    // Rounds up to a multiple of the alignment: with 8-byte pointers (52 + 7) / 8 x 8 = 56, with
    // 4-byte ones 48 stays 48.
    EXPECT_EQ(sizeof(CcdRegisterBlock), (48 + widening + alignment - 1) / alignment * alignment);
}

TEST_F(CatalogueTest, RegisterBlockDefaultsPerModel) {
    // LORVA and MIRVA share a type code; the variant picks the device name, and the other defaults
    // checked are the same for both.
    const struct {
        CameraTypeCode code;
        int32_t variant;
        const char* device;
        uint16_t word24;
        uint8_t byte30, byte34;
        int32_t exposure;  // the start-up exposure: 0, KELMO's own 10
    } rows[] = {
        {type::joska, 0, "JOSKA-0", 0, 1, 30, 0}, {type::kelmo, 0, "KELMO-0", 1, 0, 100, 10},
        {type::lorva, 0, "LORVA-0", 0, 1, 30, 0}, {type::lorva, 1, "MIRVA-0", 0, 1, 30, 0},
        {type::nesto, 0, "NESTO-0", 0, 0, 30, 0},
    };
    for (const auto& row : rows) {
        CcdRegisterBlock& ccd = state().ccd;
        // This overwrites the deviceName pointer too, so the name must not be read until the
        // defaults have set it.
        std::memset(&ccd, 0xEE, sizeof ccd);  // every field "dirty" before the defaults
        // 77 is neither 0 nor KELMO's 10, so the check below proves that the exposure is written.
        ccd.exposure = 77;
        // Set before the defaults are applied, because they read the variant to choose between
        // LORVA-0 and MIRVA-0.
        state().ccdVariant = row.variant;
        applyRegisterBlockDefaults(row.code);
        SCOPED_TRACE(row.device);
        EXPECT_STREQ(ccd.deviceName, row.device);
        EXPECT_EQ(ccd.word24, row.word24);
        EXPECT_EQ(ccd.byte30, row.byte30);
        EXPECT_EQ(ccd.byte34, row.byte34);
        EXPECT_EQ(ccd.exposure, row.exposure);
        // The OR is 0 only if each of the fields is 0; a failure shows the bits left over, not the
        // field they came from.
        EXPECT_EQ(ccd.word18 | ccd.word20 | ccd.word22 | ccd.lineOffset | ccd.word42, 0);
        EXPECT_EQ(ccd.byte26 | ccd.byte29 | ccd.byte31 | ccd.byte33 | ccd.byte38 | ccd.byte39, 0);
        EXPECT_EQ(ccd.byte27, 1);
        EXPECT_EQ(ccd.byte28, 1);
        EXPECT_EQ(ccd.byte40, 100);
        // Gain and offset are the start-up ones an open reports, never an earlier session's;
        // binning and sizes keep what they held until SetResolution.
        EXPECT_EQ(ccd.gain, 0);
        EXPECT_EQ(ccd.offset, 0);
        EXPECT_EQ(ccd.hBin, 0xEE);
        EXPECT_EQ(ccd.lineSize, 0xEEEE);
        EXPECT_EQ(ccd.verticalSize, 0xEEEE);
    }
}

// Code 4 belongs to no model. byte40 serves as the witness: the models with defaults get 100
// there, so a remaining 0xEE means that the block was left alone.
TEST_F(CatalogueTest, OtherCodesHaveNoRegisterBlockDefaults) {
    for (CameraTypeCode code : {type::eskar, type::balor, type::arden6, type::halvix, 4}) {
        CcdRegisterBlock& ccd = state().ccd;
        std::memset(&ccd, 0xEE, sizeof ccd);
        applyRegisterBlockDefaults(code);
        EXPECT_EQ(ccd.byte40, 0xEE) << code;
    }
}

}  // namespace
}  // namespace kelvarin::test
