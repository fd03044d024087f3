// Shows "elapsed / total s" in place on stderr while a blocking frame call runs (terminals only).
#ifndef KELVARIN_TOOLS_EXPOSURE_PROGRESS_H
#define KELVARIN_TOOLS_EXPOSURE_PROGRESS_H

#include <string>
#include <thread>

namespace kelvarin_capture {

class ExposureProgress {
public:
    // Starts the display for exposures of a second or more when stderr is a terminal.
    ExposureProgress(std::string label, double totalSeconds);
    // Stops the display and clears its line.
    ~ExposureProgress();
    ExposureProgress(const ExposureProgress&) = delete;
    ExposureProgress& operator=(const ExposureProgress&) = delete;

private:
    std::jthread thread_;
};

}  // namespace kelvarin_capture

#endif
