// Placeholder until frame reading lands.
#include "frame_reading.h"

#include "camera/camera_state.h"

namespace kelvarin {

FrameStatus readFrame(uint8_t*, FrameGeometry&) {
    cameraState().lastFrameStatus = static_cast<int32_t>(FrameStatus::noCamera);
    return FrameStatus::noCamera;
}
void getFrame(uint8_t* buffer, int32_t*, int32_t*, int32_t*) {
    FrameGeometry geometry{};
    readFrame(buffer, geometry);
}
int32_t lastFrameStatus() { return cameraState().lastFrameStatus; }

}  // namespace kelvarin
