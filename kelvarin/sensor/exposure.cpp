// SetExposeTime: stores the request, then hands it to the routine of the open camera's family.
#include "exposure.h"

#include "camera/camera_state.h"
#include "truncation.h"

namespace kelvarin {
namespace {

// A negative time (or NaN) is programmed as 0 ms rather than wrapping into a huge unsigned count.
double nonNegative(double ms) { return ms > 0.0 ? ms : 0.0; }

// t = ms x 1000 truncated toward zero. Times of 2^32 us (or 2^31 for the signed type) and more
// saturate at the type's maximum; the conversion would otherwise be undefined.
template <typename Microseconds>
Microseconds microsecondsOf(double ms) {
    return truncateTowardZero<Microseconds>(nonNegative(ms) * 1000.0);
}

}  // namespace

int32_t setExposeTime(double ms) {
    CameraState& state = cameraState();
    state.exposureTime = ms;
    const CameraTypeCode code = state.typeCode;
    if (isLegacyCcd(code)) return setLegacyExposure(microsecondsOf<uint32_t>(ms));
    if (isRegisterBlockCcd(code)) {
        // Whole milliseconds wait in the block until the next live start.
        state.ccd.exposure = truncateTowardZero<int32_t>(nonNegative(ms));
        return state.ccd.exposure;
    }
    switch (code) {
        case type::arden1:
            return setExposure52(microsecondsOf<uint32_t>(ms));
        case type::arden6:
            return setExposure53(microsecondsOf<uint32_t>(ms));
        case type::arden2:
            return setExposure54(microsecondsOf<uint32_t>(ms));
        case type::arden9:
            return setExposure55(microsecondsOf<int32_t>(ms));
        case type::halvix:
            return setHalvixExposure(nonNegative(ms));
        default:
            return 0;  // BALOR takes its exposure with every frame; other codes have none
    }
}

}  // namespace kelvarin
