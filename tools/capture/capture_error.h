// The two kinds of failure the tool reports: a bad command line and a failed capture.
#ifndef KELVARIN_TOOLS_CAPTURE_ERROR_H
#define KELVARIN_TOOLS_CAPTURE_ERROR_H

#include <stdexcept>

namespace kelvarin_capture {

// A bad option or option value: exit status 2.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Anything that stops a capture (no camera, a refused setting, a failed frame or file): exit status 1.
struct CaptureError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

}  // namespace kelvarin_capture

#endif
