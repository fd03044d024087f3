// SetGain, SetOffset and the colour balance: the dispatch on the open camera's family.
#include "gain.h"

#include <algorithm>

#include "camera/camera_state.h"

namespace kelvarin {
namespace {

// Register-block CCD gain byte: g x 63 / 1000. Multiplying first keeps gains below 1000 (the
// division first made every one of them 0); the result is kept to 8 bits.
uint8_t registerBlockGain(uint16_t gain) { return static_cast<uint8_t>(gain * 63 / 1000); }

int32_t programGain(uint16_t gain) {
    CameraState& state = cameraState();
    const CameraTypeCode code = state.typeCode;
    if (isLegacyCcd(code)) return setLegacyGain(gain);
    if (isRegisterBlockCcd(code)) {
        state.ccd.gain = registerBlockGain(gain);
        return 0;
    }
    switch (code) {
        case type::arden1:
            return setGain52(gain);
        case type::arden6:
            return setGain53(gain);
        case type::arden2:
            return setGain54(gain);
        case type::arden9:
            return setGain55(gain);
        // 8 x gain saturates at 16 bits, so every gain above 896 writes nothing instead of wrapping.
        case type::halvix:
            return setHalvixGain(static_cast<uint16_t>(std::min(gain * 8, 0xFFFF)));
        default:
            return 0;
    }
}

}  // namespace

int32_t setGain(int32_t gainArgument) {
    const auto gain = static_cast<uint16_t>(gainArgument);
    const int32_t result = programGain(gain);
    cameraState().gain = gain;
    return result;
}

int32_t setOffset(int32_t offsetArgument) {
    CameraState& state = cameraState();
    state.offset = static_cast<uint8_t>(offsetArgument);
    if (isRegisterBlockCcd(state.typeCode)) state.ccd.offset = state.offset;
    return state.typeCode;
}

int32_t applyColourBalance() {
    const CameraState& state = cameraState();
    if (isLegacyCcd(state.typeCode)) return sendLegacyColourBalance();
    switch (state.typeCode) {
        case type::arden6:
            return setGain53Colour(static_cast<uint16_t>(state.gain), state.wbRed / 100.0, state.wbBlue / 100.0);
        case type::halvix:
            return sendHalvixColourBalance();
        default:
            return 0;
    }
}

}  // namespace kelvarin
