// Delivering a frame at the caller's size, depth and channel count, or a rectangle of it.
//
// Working buffers are kept between frames (grown by the first frame of a mode, then reused: no
// allocation per frame): the frame buffer of GetMaxFrameLength() bytes, the depth-converted and
// three-channel images where a call scales them, and the scaler's plan (a few kB). With the frame
// reading's own kept buffers (the KELMO full-frame transfer, the tone curve's 128 kB pair table),
// a KELMO keeps about 27 MB resident (13.5 MB frame + 13.5 MB transfer); the other models the size
// of their largest transfer, a few MB at most.
#pragma once

#include <cstdint>

namespace kelvarin {

void getImageData(int32_t outWidth, int32_t outHeight, int32_t outBitDepth, int32_t channels, uint8_t* buffer);
void getRoiImageData(int32_t left, int32_t top, int32_t roiWidth, int32_t roiHeight, int32_t outBitDepth,
                     int32_t channels, uint8_t* buffer);

}  // namespace kelvarin
