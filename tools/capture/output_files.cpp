/*
 * Numbers a capture's files after those already in the folder and gives each its final name only
 * once it is complete. The data goes to a PendingFile's temporary path; commit then links it to
 * the real name, and without a commit the destructor removes it. The signal handler finds that
 * path in one global buffer, so only one PendingFile may exist at a time. The first number is
 * settled once, in the OutputFiles constructor; if a name is taken later, commit throws.
 */
#include "output_files.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <system_error>

#include "capture_error.h"

namespace kelvarin_capture {
namespace {

// The number of a file named STEM_<digits>.<anything> or STEM_<digits>_<anything>, else 0; any
// count of digits up to 18, so numbering continues past 9999 and past 32 bits.
int64_t numberInName(std::string_view name, std::string_view stem) {
    // The size test comes before the index, which would otherwise run past a name equal to the
    // stem.
    if (!name.starts_with(stem) || name.size() <= stem.size() + 1 || name[stem.size()] != '_') return 0;
    name.remove_prefix(stem.size() + 1);
    int64_t number = 0;
    std::size_t digits = 0;
    while (digits < name.size() && name[digits] >= '0' && name[digits] <= '9') {
        // 18 digits stay below 10^18, so number cannot overflow int64_t.
        if (++digits > 18) return 0;
        number = number * 10 + (name[digits - 1] - '0');
    }
    if (digits == 0 || digits == name.size() || (name[digits] != '.' && name[digits] != '_')) return 0;
    return number;
}

// The temporary file the signal handler removes: set only while pendingSet is 0.
std::atomic<int> pendingSet{0};
char pendingPath[4096];

void stopNow(int signal) {
    // _exit runs no destructors, so the pending file has to be removed here.
    if (pendingSet.load() != 0) unlink(pendingPath);
    const char* text = signal == SIGINT ? "kelvarin_capture: stopped by SIGINT; the files written are complete\n"
                                        : "kelvarin_capture: stopped by SIGTERM; the files written are complete\n";
    const ssize_t ignored = write(STDERR_FILENO, text, std::strlen(text));
    static_cast<void>(ignored);
    _exit(128 + signal);
}

}  // namespace

void stopOnSignals() {
    struct sigaction action {};
    action.sa_handler = stopNow;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
}

PendingFile::PendingFile(const std::string& path) : path_(path) {
    const std::filesystem::path name(path);
    // The same folder keeps both names on one filesystem, which link() requires.
    temporary_ = (name.parent_path() / (".part-" + name.filename().string())).string();
    if (temporary_.size() >= sizeof pendingPath) throw CaptureError("the path " + path + " is too long");
    // Cleared during the copy so that a signal cannot unlink a half-written path.
    pendingSet.store(0);
    std::memcpy(pendingPath, temporary_.c_str(), temporary_.size() + 1);
    pendingSet.store(1);
    unlink(temporary_.c_str());  // left by a run that was killed outright
}

PendingFile::~PendingFile() {
    if (!committed_) unlink(temporary_.c_str());
    pendingSet.store(0);
}

void PendingFile::commit() {
    // link() refuses an existing name, so nothing is overwritten.
    if (link(temporary_.c_str(), path_.c_str()) != 0) {
        // Saved first, because building the message may change errno.
        const int error = errno;
        throw CaptureError("cannot write " + path_ + ": " + std::strerror(error));
    }
    committed_ = true;
    unlink(temporary_.c_str());
}

OutputFiles::OutputFiles(const std::filesystem::path& folder, const std::string& model)
    : folder_(folder), model_(model) {
    std::error_code error;
    std::filesystem::create_directories(folder_, error);
    if (error || !std::filesystem::is_directory(folder_, error))
        throw CaptureError("cannot create the folder " + folder_.string() + ": " +
                           (error ? error.message() : "a file of that name is in the way"));
    int64_t highest = 0;
    // If the folder cannot be opened, the loop is skipped and the test below reports it.
    for (const auto& entry : std::filesystem::directory_iterator(folder_, error))
        highest = std::max(highest, numberInName(entry.path().filename().string(), model_));
    if (error) throw CaptureError("cannot read the folder " + folder_.string() + ": " + error.message());
    // Gaps are not filled: after 0001 and 0005 comes 0006; an empty folder starts at 1.
    firstNumber_ = highest + 1;
}

std::string OutputFiles::stem(int32_t index) const {
    char number[32];
    // Four digits are a minimum: 7 gives 0007, 12345 stays whole.
    std::snprintf(number, sizeof number, "%04lld", static_cast<long long>(firstNumber_ + index));
    return model_ + "_" + number;
}

}  // namespace kelvarin_capture
