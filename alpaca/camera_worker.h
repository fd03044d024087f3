// The camera side of a device: one process per camera (the library holds one camera per process),
// the camera session on its own thread, commands from the server on standard input, replies and
// frames on standard output (worker_link.h).
//
// Commands: {"op":"expose", "seconds", "binning", "subframe":[left,top,width,height]|null, "gain",
// "offset"|null, "fast", "bits"}, {"op":"abort"}, {"op":"cooler", "on", "target"},
// {"op":"guide", "direction":"north"|"south"|"east"|"west", "ms"}, {"op":"quit"}.
// Messages: "opened" (the camera's facts) or "error" first; then "exposing", "frame" (+ samples),
// "failed", "guided", "status" (temperature and cooler, about once a second while idle).
#ifndef KELVARIN_ALPACA_CAMERA_WORKER_H
#define KELVARIN_ALPACA_CAMERA_WORKER_H

#include <cstdint>

namespace kelvarin_alpaca {

// Runs the worker for the camera at index of the library's list; returns the exit code.
int runCameraWorker(int32_t index);

}  // namespace kelvarin_alpaca

#endif
