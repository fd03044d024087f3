// Reads a FITS file written by kelvarin_capture and checks what the test asks for; prints one line
// per failed check and exits 1 when any failed.
//   check_fits FILE.fits [--naxis1 N] [--naxis2 N] [--bitpix N] [--key NAME=VALUE] [--match NAME=REGEX]
//              [--absent NAME] [--png CHANNELS] [--png-stretched] [--histogram] [--star]
// --key compares numbers as numbers and texts without their quotes; --png checks FILE.png has
// the image's size and CHANNELS channels; --histogram checks FILE_hist.png is 512 x 256 colour with
// bars over at least a quarter of its width (a sky background is more than one column);
// --star checks the brightest pixel stands far above the median.
#include <fitsio.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <opencv2/imgcodecs.hpp>
#include <optional>
#include <regex>
#include <string>
#include <vector>

namespace {

// Shared by all the checks: fail() raises it and main turns it into the exit status. A failed
// check does not end the run, so one call can report several problems.
int failures = 0;

// Returns void, so that the void checks below can write "return fail(...)" to report and leave in
// one statement.
void fail(const std::string& file, const std::string& message) {
    std::printf("%s: %s\n", file.c_str(), message.c_str());
    ++failures;
}

// Succeeds only when strtod consumes the whole text: "12.5" gives 12.5, while "12abc" stops at the
// a and gives nullopt, as does a number followed by a blank.
std::optional<double> numberOf(const std::string& text) {
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    // The empty text needs its own test: strtod consumes nothing there, so end equals the end of
    // the text and it would pass as 0.
    if (text.empty() || end != text.c_str() + text.size()) return std::nullopt;
    return value;
}

// The keyword's value as written, a text without its quotes and trailing blanks; nullopt if absent.
std::optional<std::string> keywordValue(fitsfile* fits, const std::string& name) {
    char value[FLEN_VALUE] = {};
    int status = 0;
    // Any CFITSIO error counts as absent. The status is local because CFITSIO calls do nothing
    // when handed an earlier error, so one missing keyword must not spoil the next lookup.
    if (fits_read_keyword(fits, name.c_str(), value, nullptr, &status)) return std::nullopt;
    std::string text = value;
    if (text.size() >= 2 && text.front() == '\'') {
        // Searching from the back finds the closing quote even when a comment-free value holds
        // quotes itself; for 'RGGB    ' it stands at index 9, so 8 characters are kept before the
        // blanks go. A doubled quote inside the text stays doubled.
        text = text.substr(1, text.rfind('\'') - 1);
        while (!text.empty() && text.back() == ' ') text.pop_back();
    }
    return text;
}

// Splits at the first equals sign, so a value or regular expression may contain more of them.
// Without one the second part is empty, which as a --match pattern accepts any value of a keyword
// that is present.
std::pair<std::string, std::string> splitAssignment(const std::string& text) {
    const std::size_t equals = text.find('=');
    if (equals == std::string::npos) return {text, ""};
    return {text.substr(0, equals), text.substr(equals + 1)};
}

// A name with another ending comes back whole, so a.fit leads to a.fit.png.
std::string withoutFitsSuffix(const std::string& file) {
    const std::string suffix = ".fits";
    return file.ends_with(suffix) ? file.substr(0, file.size() - suffix.size()) : file;
}

void checkPicture(const std::string& file, const std::string& picture, int width, int height, int channels) {
    // IMREAD_UNCHANGED keeps the file's own channels and depth; the default mode converts to 8-bit
    // colour and would make those two comparisons meaningless.
    const cv::Mat image = cv::imread(picture, cv::IMREAD_UNCHANGED);
    if (image.empty()) return fail(file, picture + " is missing or unreadable");
    if (image.cols != width || image.rows != height || image.channels() != channels || image.depth() != CV_8U)
        fail(file, picture + " is " + std::to_string(image.cols) + "x" + std::to_string(image.rows) + "x" +
                       std::to_string(image.channels()) + ", expected " + std::to_string(width) + "x" +
                       std::to_string(height) + "x" + std::to_string(channels) + " 8-bit");
}

void checkHistogram(const std::string& file, const std::string& picture) {
    checkPicture(file, picture, 580, 300, 3);
    // Read again as colour so that each pixel is a Vec3b, which at<cv::Vec3b> below relies on
    // whatever the file holds.
    const cv::Mat image = cv::imread(picture, cv::IMREAD_COLOR);
    // checkPicture has already reported a wrong size or an unreadable file; leaving here keeps the
    // pixel access inside the image.
    if (image.rows != 300 || image.cols != 580) return;
    // Only the plot's bottom row, 271, is probed, over columns 60 to 571: a bar of any height that
    // stands on it counts once, by its exact grey.
    constexpr int plotLeft = 60, plotBottom = 16 + 255, plotWidth = 512;
    int barColumns = 0;
    for (int x = plotLeft; x < plotLeft + plotWidth; ++x)
        barColumns += image.at<cv::Vec3b>(plotBottom, x) == cv::Vec3b(220, 220, 220) ? 1 : 0;
    // The limit is 512 / 4 = 128 columns, so 127 fail.
    if (barColumns < plotWidth / 4)
        fail(file, picture + " has bars in " + std::to_string(barColumns) + " of " + std::to_string(plotWidth) + " columns");
}

// A stretched preview spans the display: its 99th percentile is near white, its 1st near black.
void checkStretched(const std::string& file, const std::string& picture) {
    const cv::Mat image = cv::imread(picture, cv::IMREAD_GRAYSCALE);
    if (image.empty()) return fail(file, "cannot read " + picture);
    std::vector<uint8_t> values(image.begin<uint8_t>(), image.end<uint8_t>());
    std::sort(values.begin(), values.end());
    // With 1000 pixels these are ranks 10 and 990. Both indices stay below the size for any image
    // that is not empty.
    const int low = values[values.size() / 100], high = values[values.size() * 99 / 100];
    if (high < 200 || low > 50)
        fail(file, picture + " is not stretched: 1st percentile " + std::to_string(low) + ", 99th " + std::to_string(high));
}

// The brightest pixel at least 20 robust deviations (median absolute deviation) above the median.
void checkStar(const std::string& file, fitsfile* fits, long width, long height) {
    std::vector<double> pixels(static_cast<std::size_t>(width * height));
    int status = 0;
    int anyNull = 0;
    // CFITSIO counts pixels from 1 and converts any BITPIX to double, applying BSCALE and BZERO,
    // so the check works on physical values.
    fits_read_img(fits, TDOUBLE, 1, static_cast<LONGLONG>(pixels.size()), nullptr, pixels.data(), &anyNull, &status);
    if (status) return fail(file, "cannot read the image");
    const double brightest = *std::max_element(pixels.begin(), pixels.end());
    std::vector<double> sorted = pixels;
    // Places only the middle element, which is cheaper than a full sort; for an even count this is
    // the upper of the two middle values.
    std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
    const double median = sorted[sorted.size() / 2];
    for (double& value : sorted) value = std::abs(value - median);
    std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
    // The factor 1.4826 turns a median absolute deviation into a standard deviation for Gaussian
    // noise. The floor of 1 matters on a flat background, where the deviation is 0: with a median
    // of 100 the star must still reach 120.
    const double deviation = std::max(1.4826 * sorted[sorted.size() / 2], 1.0);
    if (brightest < median + 20 * deviation)
        fail(file, "no star: brightest " + std::to_string(brightest) + ", median " + std::to_string(median) +
                       ", deviation " + std::to_string(deviation));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: check_fits FILE.fits [checks]\n");
        // Status 2 marks a wrong command line, apart from 1 for a failed check.
        return 2;
    }
    const std::string file = argv[1];
    fitsfile* fits = nullptr;
    int status = 0;
    // The diskfile variant takes the name literally, so brackets in a path are not parsed as
    // CFITSIO's extended syntax.
    if (fits_open_diskfile(&fits, file.c_str(), READONLY, &status)) {
        std::printf("%s: cannot open\n", file.c_str());
        return 1;
    }
    int bitpix = 0;
    int axisCount = 0;
    long axes[2] = {0, 0};
    // At most two axis lengths are written to axes, while axisCount receives the real number,
    // which is how a cube is noticed.
    fits_get_img_param(fits, 2, &bitpix, &axisCount, axes, &status);
    if (status || axisCount != 2) fail(file, "not a two-dimensional image");

    for (int i = 2; i < argc; ++i) {
        const std::string option = argv[i];
        // Captures i by reference and advances it, so the loop does not take the value for an
        // option. Call it once per expected value.
        const auto next = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "%s needs a value\n", option.c_str());
                std::exit(2);
            }
            return argv[++i];
        };
        // Compares decimal texts, so the expected number must be written plainly: "016" does not
        // match 16.
        const auto expectNumber = [&](const char* what, long actual, const std::string& expected) {
            if (std::to_string(actual) != expected)
                fail(file, std::string(what) + " is " + std::to_string(actual) + ", expected " + expected);
        };
        if (option == "--naxis1") {
            expectNumber("NAXIS1", axes[0], next());
        } else if (option == "--naxis2") {
            expectNumber("NAXIS2", axes[1], next());
        } else if (option == "--bitpix") {
            expectNumber("BITPIX", bitpix, next());
        } else if (option == "--key") {
            const auto [name, expected] = splitAssignment(next());
            const std::optional<std::string> actual = keywordValue(fits, name);
            const std::optional<double> expectedNumber = numberOf(expected);
            const std::optional<double> actualNumber = actual ? numberOf(*actual) : std::nullopt;
            // Two numbers may differ by 1e-9 of the expected one, or by 1e-9 outright when it is
            // below 1 in size: 300 allows 3e-7. If either side is not a number, the texts must be
            // identical.
            if (!actual)
                fail(file, name + " is missing, expected " + expected);
            else if (expectedNumber && actualNumber
                         ? std::abs(*expectedNumber - *actualNumber) > 1e-9 * std::max(1.0, std::abs(*expectedNumber))
                         : *actual != expected)
                fail(file, name + " is '" + *actual + "', expected '" + expected + "'");
        } else if (option == "--match") {
            const auto [name, pattern] = splitAssignment(next());
            const std::optional<std::string> actual = keywordValue(fits, name);
            // regex_search accepts a match anywhere in the value; a pattern for the whole value
            // needs ^ and $.
            if (!actual || !std::regex_search(*actual, std::regex(pattern)))
                fail(file, name + " is '" + actual.value_or("(missing)") + "', expected to match " + pattern);
        } else if (option == "--absent") {
            const std::string name = next();
            if (const auto actual = keywordValue(fits, name)) fail(file, name + " is '" + *actual + "', expected none");
        } else if (option == "--png") {
            checkPicture(file, withoutFitsSuffix(file) + ".png", static_cast<int>(axes[0]), static_cast<int>(axes[1]),
                         std::atoi(next().c_str()));
        } else if (option == "--png-stretched") {
            checkStretched(file, withoutFitsSuffix(file) + ".png");
        } else if (option == "--histogram") {
            checkHistogram(file, withoutFitsSuffix(file) + "_hist.png");
        } else if (option == "--star") {
            checkStar(file, fits, axes[0], axes[1]);
        } else {
            std::fprintf(stderr, "unknown check %s\n", option.c_str());
            return 2;
        }
    }
    // Cleared because an error from reading the image parameters may still be in it.
    status = 0;
    fits_close_file(fits, &status);
    // Any number of failures becomes 1, since a raw count could wrap to 0 in an 8-bit exit status.
    return failures == 0 ? 0 : 1;
}
