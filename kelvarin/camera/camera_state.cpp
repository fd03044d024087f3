/*
 * Holds the program's single camera record and hands it out by reference to every caller.
 */
#include "camera_state.h"

#include <type_traits>

namespace kelvarin {

static_assert(std::is_trivially_copyable_v<CameraState>, "the state is plain data, zero-filled at load");

namespace {
CameraState state;  // zero-initialised static storage
}

CameraState& cameraState() { return state; }

}  // namespace kelvarin
