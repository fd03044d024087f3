// File names of a capture: MODEL_0001.fits, MODEL_0001.png, MODEL_0001_hist.png, in order.
#ifndef KELVARIN_TOOLS_OUTPUT_FILES_H
#define KELVARIN_TOOLS_OUTPUT_FILES_H

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace kelvarin_capture {

class OutputFiles {
public:
    // Creates the folder if missing; numbering continues after the highest number already used
    // there by files of this stem ("KELMO", "KELMO_dark"), so nothing is overwritten.
    OutputFiles(const std::filesystem::path& folder, const std::string& stem);

    int64_t firstNumber() const { return firstNumber_; }
    std::string stem(int32_t index) const;  // "KELMO_0004" for index 0 when 0001 to 0003 exist
    std::string fits(int32_t index) const { return path(stem(index) + ".fits"); }
    std::string png(int32_t index) const { return path(stem(index) + ".png"); }
    std::string histogram(int32_t index) const { return path(stem(index) + "_hist.png"); }

private:
    std::string path(const std::string& name) const { return (folder_ / name).string(); }

    std::filesystem::path folder_;
    std::string model_;
    int64_t firstNumber_ = 1;
};

// A file that appears under its name only once it is complete: it is written under the temporary
// name ".part-NAME" in the same folder (which numbering ignores), then linked to its name, which
// never replaces a file, and the temporary name is removed. While one is pending, SIGINT or SIGTERM
// removes its temporary file (see stopOnSignals).
class PendingFile {
public:
    explicit PendingFile(const std::string& path);
    ~PendingFile();
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    const std::string& temporaryPath() const { return temporary_; }
    // Gives the complete file its name; throws CaptureError when that name is taken.
    void commit();

private:
    std::string path_;
    std::string temporary_;
    bool committed_ = false;
};

// SIGINT and SIGTERM end the program with status 128 + signal after removing the pending file's
// temporary name and writing one line to stderr; every file committed before stays complete.
// SIGPIPE and SIGXFSZ are ignored: a closed output pipe or a file-size limit is then a write
// error that ends the capture with its message (status 1), the pending file removed.
void stopOnSignals();

}  // namespace kelvarin_capture

#endif
