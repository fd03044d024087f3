/*
 * Chooses the file names of a capture from one scan of the output folder. The constructor creates
 * the folder, finds the highest number among the model's files and stores the next one. After that
 * stem() only adds an index to the stored number, so files that appear later do not shift the
 * names.
 */
#include "output_files.h"

#include <cstdio>
#include <string_view>
#include <system_error>

#include "capture_error.h"

namespace kelvarin_capture {
namespace {

// The number of a file named MODEL_<digits>.<anything> or MODEL_<digits>_<anything>, else 0.
int32_t numberInName(std::string_view name, std::string_view model) {
    if (!name.starts_with(model) || name.size() <= model.size() + 1 || name[model.size()] != '_') return 0;
    name.remove_prefix(model.size() + 1);
    int64_t number = 0;
    std::size_t digits = 0;
    // Stopping at nine digits keeps the number within int32_t; a tenth digit then fails the
    // separator test below.
    while (digits < name.size() && name[digits] >= '0' && name[digits] <= '9' && digits < 9)
        number = number * 10 + (name[digits++] - '0');
    // For the model KELMO, KELMO_0003.fits and KELMO_0003_hist.png both give 3, while
    // KELMO_12x.fits gives 0.
    if (digits == 0 || digits == name.size() || (name[digits] != '.' && name[digits] != '_')) return 0;
    return static_cast<int32_t>(number);
}

}  // namespace

OutputFiles::OutputFiles(const std::filesystem::path& folder, const std::string& model)
    : folder_(folder), model_(model) {
    std::error_code error;
    std::filesystem::create_directories(folder_, error);
    if (error || !std::filesystem::is_directory(folder_, error))
        throw CaptureError("cannot create the folder " + folder_.string() + ": " +
                           (error ? error.message() : "a file of that name is in the way"));
    int32_t highest = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder_, error))
        highest = std::max(highest, numberInName(entry.path().filename().string(), model_));
    if (error) throw CaptureError("cannot read the folder " + folder_.string() + ": " + error.message());
    firstNumber_ = highest + 1;
}

std::string OutputFiles::stem(int32_t index) const {
    char number[16];
    std::snprintf(number, sizeof number, "%04d", firstNumber_ + index);
    return model_ + "_" + number;
}

}  // namespace kelvarin_capture
