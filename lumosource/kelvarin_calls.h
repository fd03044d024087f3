// The eight Kelvarin functions LumoSource calls, one call at a time. Kelvarin serves one caller at
// a time, and LumoSource calls it from every streaming thread, the control interfaces and the
// General page: each call here waits for its turn. Settings and live-mode calls go before the
// frame reads waiting (each kind in the order asked), so a control call waits at most for the
// frame in flight and takes effect from the next frame, however many filters stream. Nothing in LumoSource calls Kelvarin but these. GetImageData reads a frame of the
// size it is given: when the camera was last set to another size (by another filter streaming at
// the same time), it sets this one first, in the same turn.
#pragma once

#include <stdint.h>

#include <atomic>

namespace kelvarin_calls {

int32_t OpenCameraById(int32_t typeCode);
void SetExposeTime(double milliseconds);
void SetGain(int32_t gain);
void SetResolution(int32_t width, int32_t height);
void BeginLive();
int32_t GetMaxFrameLength();
// Reads one frame; false, with nothing read, when abandon was set while the read waited for its
// turn (after setting it, call WakeFrameReads).
bool GetImageData(int32_t width, int32_t height, int32_t bitDepth, int32_t channels, uint8_t* buffer,
                  const std::atomic<bool>& abandon);
void WakeFrameReads();
void StopLive();

}  // namespace kelvarin_calls
