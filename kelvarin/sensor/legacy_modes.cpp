// The legacy CCD readout modes: raw frame, crop, readout mode and the depth-dependent transfer.
#include <array>

#include "camera/camera_state.h"
#include "camera/model_catalogue.h"
#include "geometry.h"

namespace kelvarin {

namespace {

constexpr unsigned groupBit(LegacyModelGroup group) { return 1u << static_cast<unsigned>(group); }
constexpr unsigned cirmaDelvo = groupBit(LegacyModelGroup::cirmaDelvo);
constexpr unsigned fenro = groupBit(LegacyModelGroup::fenro);
constexpr unsigned eskar = groupBit(LegacyModelGroup::eskar);
constexpr unsigned galdiIrvel = groupBit(LegacyModelGroup::galdiIrvel);

constexpr uint8_t fullFrameReadout = 0;
constexpr uint8_t binnedReadout = 2;
constexpr uint8_t normalSpeedCode = 0;
constexpr uint8_t fastSpeedCode = 3;

// The padded frame: the pad in 16-bit words before the raw data and the bytes of one read request.
struct LegacyTransfer {
    uint16_t padWords;
    uint32_t chunkSize;
};

struct LegacyMode {
    unsigned groups;
    int32_t modeWidth;
    int32_t rawWidth, rawHeight;
    int32_t cropWidth, cropHeight, cropLeft, cropTop;
    uint8_t readoutMode;
    LegacyTransfer eightBit, sixteenBit;
};

constexpr std::array<LegacyMode, 6> legacyModes{{
    // groups                     mode   raw          crop w x h at (left, top)  readout         8-bit          16-bit
    {cirmaDelvo, 500, 692, 300, 500, 300, 90, 0, binnedReadout, {136, 207872}, {16, 415232}},
    {cirmaDelvo | fenro, 640, 692, 504, 640, 480, 32, 12, fullFrameReadout, {208, 349184}, {160, 697856}},
    {eskar, 640, 1080, 480, 640, 480, 220, 0, binnedReadout, {384, 519168}, {0, 2073600}},
    {eskar, 1024, 1080, 788, 1024, 768, 44, 10, fullFrameReadout, {464, 851968}, {416, 1702912}},
    {galdiIrvel, 640, 1436, 480, 640, 480, 398, 0, binnedReadout, {448, 690176}, {384, 1379328}},
    {galdiIrvel, 1392, 1436, 1050, 1392, 1040, 35, 10, fullFrameReadout, {276, 1508352}, {40, 3015680}},
}};

const LegacyMode* findLegacyMode(LegacyModelGroup group, int32_t modeWidth) {
    for (const LegacyMode& mode : legacyModes)
        if ((mode.groups & groupBit(group)) && mode.modeWidth == modeWidth) return &mode;
    return nullptr;
}

void writeLegacyMode(const LegacyMode& mode) {
    CameraState& state = cameraState();
    LegacyCcdParams& legacy = state.legacy;
    state.rawWidth = mode.rawWidth;
    state.rawHeight = mode.rawHeight;
    state.cropWidth = mode.cropWidth;
    state.cropHeight = mode.cropHeight;
    state.cropLeft = mode.cropLeft;
    state.cropTop = mode.cropTop;
    state.transferChunkCount = 1;
    legacy.lineLength = static_cast<uint16_t>(mode.rawWidth);
    legacy.readoutMode = mode.readoutMode;
    legacy.param8 = legacy.param9 = legacy.param15 = 0;
    legacy.param10 = 32;
    if (mode.readoutMode == fullFrameReadout) legacy.param14 = 0;  // binned modes leave it

    // Depths other than 8 and 16 keep the transfer fields of the previous mode.
    const LegacyTransfer* transfer = nullptr;
    if (state.bitDepth == 8) {
        transfer = &mode.eightBit;
        legacy.eightBit = 1;
        legacy.speedCode = state.highSpeed == 1 ? fastSpeedCode : normalSpeedCode;
    } else if (state.bitDepth == 16) {
        transfer = &mode.sixteenBit;
        legacy.eightBit = 0;
        legacy.speedCode = normalSpeedCode;
    }
    if (transfer) {
        legacy.padWords = transfer->padWords;
        state.transferChunkSize = transfer->chunkSize;
    }
}

}  // namespace

std::optional<LegacyModelGroup> legacyModelGroup(CameraTypeCode code) {
    switch (code) {
        case type::eskar:
            return LegacyModelGroup::eskar;
        case type::cirma:
        case type::delvo:
            return LegacyModelGroup::cirmaDelvo;
        case type::fenro:
            return LegacyModelGroup::fenro;
        case type::galdi:
        case type::irvel:
            return LegacyModelGroup::galdiIrvel;
        default:
            return std::nullopt;
    }
}

int32_t setLegacyMode(LegacyModelGroup group, int32_t modeWidth) {
    // A width without a row in the group changes nothing, but the parameters are still sent.
    if (const LegacyMode* mode = findLegacyMode(group, modeWidth)) writeLegacyMode(*mode);
    return sendLegacyCcdParams();
}

}  // namespace kelvarin
