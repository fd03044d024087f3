/*
 * Holds the probe order and the start-up values by model, and packs the legacy ones for the wire.
 * An open copies a legacy row into CameraState::legacy, and sendLegacyCcdParams then sends what
 * stands there. A register-block row only fills CameraState::ccd; nothing is sent here. Rows are
 * found by type code, and LORVA also depends on ccdVariant, so both must be set before the
 * defaults are applied.
 */
#include "model_catalogue.h"

#include <array>

#include "camera_state.h"

namespace kelvarin {

// With several cameras attached, openCamera takes the first that answers, so the order decides.
// Discovery matches entries by text: a name it does not know answers nothing, and both walks stop
// only at "END".
const char* const modelProbeTable[14] = {"BALOR", "ARDEN", "CIRMA", "DELVO", "ESKAR", "FENRO", "GALDI",
                                         "IRVEL", "HALVIX", "JOSKA", "KELMO", "LORVA", "NESTO", "END"};

namespace {

// Each crop lies inside its raw frame: for CIRMA 32 + 640 = 672 of 692 columns and 12 + 480 = 492
// of 504 rows.
constexpr std::array<LegacyModelDefaults, 6> legacyDefaults{{
    // code        device     line  pad  raw          crop w x h   left top  readout
    {type::cirma, "CIRMA-0", 692, 208, 692, 504, 640, 480, 32, 12, 0},
    {type::delvo, "DELVO-0", 692, 208, 692, 504, 640, 480, 32, 12, 2},
    {type::eskar, "ESKAR-0", 1080, 464, 1080, 788, 1024, 768, 44, 10, 0},
    {type::fenro, "FENRO-0", 692, 208, 692, 504, 640, 480, 32, 12, 2},
    {type::galdi, "GALDI-0", 1436, 276, 1436, 1050, 1392, 1040, 35, 10, 0},
    {type::irvel, "IRVEL-0", 1436, 276, 1436, 1050, 1392, 1040, 35, 10, 0},
}};

// The fields in which the register-block defaults differ; every row shares the rest.
struct RegisterBlockDefaults {
    CameraTypeCode code;
    const char* deviceName;
    uint16_t word24;
    uint8_t byte30;
    uint8_t byte34;
    bool setsExposure;
    int32_t exposure;
};

constexpr std::array<RegisterBlockDefaults, 4> registerBlockDefaults{{
    {type::joska, "JOSKA-0", 0, 1, 30, false, 0},
    {type::kelmo, "KELMO-0", 1, 0, 100, true, 10},
    {type::lorva, "LORVA-0", 0, 1, 30, false, 0},  // "MIRVA-0" for the variant
    {type::nesto, "NESTO-0", 0, 0, 30, false, 0},
}};

// High byte first whatever the host's byte order: 692 (0x02B4) is stored as 0x02, 0xB4.
void putBigEndian16(uint8_t* at, uint16_t value) {
    at[0] = static_cast<uint8_t>(value >> 8);
    at[1] = static_cast<uint8_t>(value);
}

}  // namespace

const LegacyModelDefaults* findLegacyModelDefaults(CameraTypeCode code) {
    for (const LegacyModelDefaults& row : legacyDefaults)
        if (row.code == code) return &row;
    return nullptr;
}

void applyRegisterBlockDefaults(CameraTypeCode code) {
    CameraState& state = cameraState();
    for (const RegisterBlockDefaults& row : registerBlockDefaults) {
        if (row.code != code) continue;
        CcdRegisterBlock& ccd = state.ccd;
        // The variant shares LORVA's code and row, so only ccdVariant tells which device name to
        // address.
        ccd.deviceName = (code == type::lorva && state.ccdVariant == 1) ? "MIRVA-0" : row.deviceName;
        ccd.word18 = ccd.word20 = ccd.word22 = 0;
        ccd.word24 = row.word24;
        ccd.byte26 = ccd.byte29 = ccd.byte31 = ccd.byte33 = ccd.byte38 = ccd.byte39 = 0;
        ccd.byte27 = ccd.byte28 = 1;
        ccd.byte30 = row.byte30;
        ccd.byte34 = row.byte34;
        ccd.byte40 = 100;
        ccd.lineOffset = 0;
        ccd.word42 = 0;
        // The camera is sent the start-up settings the open reports (gain 0, offset 0, exposure
        // 0), never those of an earlier session; KELMO starts with its own exposure.
        ccd.gain = 0;
        ccd.offset = 0;
        ccd.exposure = row.setsExposure ? row.exposure : 0;
        return;
    }
}

int sendLegacyCcdParams() {
    CameraState& state = cameraState();
    const LegacyCcdParams& legacy = state.legacy;
    // Bytes not filled below go out as zero.
    uint8_t request[64] = {};
    putBigEndian16(request + 7, legacy.lineLength);
    putBigEndian16(request + 17, legacy.padWords);
    request[32] = legacy.param8;
    request[33] = legacy.speedCode;
    request[36] = legacy.param9;
    request[42] = legacy.eightBit;
    request[58] = legacy.param10;
    request[59] = legacy.param15;
    request[60] = legacy.readoutMode;
    request[61] = legacy.param14;
    // Yields 0 without sending when vendTXD is not bound.
    return callIfBound(state.vorncam.vendTXD, legacy.deviceName, 0xB5, 64, request);
}

}  // namespace kelvarin
