// Reading one frame through the family library and turning it into a plain image in place.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kelvarin {

// The result of a frame call, as GetLastFrameStatus reports it.
enum class FrameStatus : int32_t {
    delivered = 0,
    timedOut = 1,       // no frame within the exposure time plus the margin
    noCamera = 2,       // no successful open
    refused = 3,        // arguments refused, nothing written
    shortTransfer = 4,  // the library delivered less than a whole frame
};

// Waits for a BALOR exposure or an ARDEN frame give up this long after the exposure time.
constexpr uint32_t frameWaitMarginMs = 5000;

struct FrameGeometry {
    int32_t width, height, bitDepth;
    size_t rowBytes;        // bytes from one row to the next: padded to 4 where cut from a raw frame
    bool inTarget = false;  // the image went straight into the FrameTarget, at its depth
    bool finished = false;  // tone curve and binning already applied (cut frames, and images in target)
};

// A caller's image that takes the frame as it is: one channel, width x height samples of bits
// (8 or 16), rows padded to 4 bytes. A frame cut from a raw frame (legacy CCDs, HALVIX, Lumo; its
// size halved by software binning), and a register-block frame without binning whose last stage
// maps each transferred line to one image line (sample swap, line interleave; pair sums and
// averages at 16 bits), is written there straight from the transfer, fused with the row-noise
// correction, tone curve, binning and depth conversion, once the transfer is known complete: one
// pass instead of a cut or reassembly and a copy. Any other frame, and a frame that fails, leaves
// it untouched.
//
// With a scaling plan, a register-block frame without binning whose rule maps lines as above also
// goes into a target of another size, scaled as scaleNearest samples: each sampled line straight
// from the transfer into a kept line at the target's depth, then its sampled columns into the
// target, so that only the sampled lines are read.
struct NearestScalePlan;
struct FrameTarget {
    uint8_t* data;
    int32_t width, height, bits;
    NearestScalePlan* scaling = nullptr;  // the caller's kept plan; null: the frame as it is only
};

// Reads one frame into buffer (GetMaxFrameLength() bytes) and leaves the image at its start, or
// in target where given and possible (geometry.inTarget); the geometry is the state's, halved
// when binning. Records and returns the status.
FrameStatus readFrame(uint8_t* buffer, FrameGeometry& geometry, const FrameTarget* target = nullptr);
// GetFrame: readFrame with the geometry stored through the three pointers.
void getFrame(uint8_t* buffer, int32_t* width, int32_t* height, int32_t* bitDepth);
int32_t lastFrameStatus();
// Keeps status as the result of the frame call; returns it.
FrameStatus recordFrameStatus(FrameStatus status);

}  // namespace kelvarin
