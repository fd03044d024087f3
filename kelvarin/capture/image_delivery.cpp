// Placeholder until image delivery lands.
#include "image_delivery.h"

#include "frame_reading.h"

namespace kelvarin {

void getImageData(int32_t, int32_t, int32_t, int32_t, uint8_t* buffer) {
    FrameGeometry geometry{};
    readFrame(buffer, geometry);
}
void getRoiImageData(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, uint8_t* buffer) {
    FrameGeometry geometry{};
    readFrame(buffer, geometry);
}

}  // namespace kelvarin
