// Three-channel images: blue, green, red decoded from the frame's Bayer mosaic where it has one,
// the grey value three times where it has none.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kelvarin {

// One-channel frame samples of 8 or 16 bits, rows stride bytes apart.
struct FrameSamples {
    const uint8_t* data;
    size_t stride;
    int32_t bits, width, height;
};

// Whether the delivered frame is a colour mosaic: CIRMA's and a colour type 53's, unless software
// binning summed each 2 x 2 cell into one sample.
bool frameHasMosaic();
// The conversion of an image whose top-left sample is frame sample (left, top): the mosaic's
// phase moves with the parity of the corner. The grey repeated where the frame has no mosaic.
int colourConversion(int32_t left, int32_t top);
// Writes the rectangle (left, top, width, height) of frame at bits (8 or 16) as three channels into
// target (rows targetStride bytes apart). A mosaic is decoded from each sample's neighbours: a
// rectangle under 3 samples wide or high is widened by frame samples around it for the conversion
// and cut from the result. False, with nothing written, where the frame itself is too small for
// that.
bool colourRectangle(const FrameSamples& frame, int32_t left, int32_t top, int32_t width, int32_t height, int32_t bits,
                     uint8_t* target, size_t targetStride);

}  // namespace kelvarin
