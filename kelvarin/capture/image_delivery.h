// Delivering a frame at the caller's size, depth and channel count, or a rectangle of it.
//
// Working buffers are kept between frames (grown by the first frame that needs them, then reused:
// no allocation per frame) and never filled, so only the pages a frame writes take memory: the
// frame buffer of GetMaxFrameLength() bytes (KELMO 40.5 MB of address space), the depth-converted
// and three-channel images where a call scales or colours them, and the scaler's plan (a few kB).
// Frame reading keeps the KELMO full-frame transfer (13.5 MB), one line of a scaled register-block
// frame (at most 7 kB) and, for the SSE2 and SSSE3 kernel tables, the tone curve's pair table
// (128 kB). A KELMO thus keeps about 13.5 MB resident while its full frames are taken as they are
// or scaled to one channel (they go from the transfer straight into the caller's buffer), and
// about 27 MB once a frame goes through the frame buffer (GetFrame, a rectangle, a colour image);
// the other models at most their largest frame (NESTO 13.8 MB).
#pragma once

#include <cstdint>

namespace kelvarin {

void getImageData(int32_t outWidth, int32_t outHeight, int32_t outBitDepth, int32_t channels, uint8_t* buffer);
void getRoiImageData(int32_t left, int32_t top, int32_t roiWidth, int32_t roiHeight, int32_t outBitDepth,
                     int32_t channels, uint8_t* buffer);

}  // namespace kelvarin
