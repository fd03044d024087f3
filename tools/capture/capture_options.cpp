// Parsing of the kelvarin_capture command line: every value is checked before a camera is touched.
#include "capture_options.h"

#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <string_view>

#include "../model_names.h"
#include "capture_error.h"

namespace kelvarin_capture {
namespace {

struct GuideDirectionName {
    GuideDirection direction;
    std::string_view name;
};

constexpr std::array guideDirectionNames{
    GuideDirectionName{GuideDirection::north, "north"},
    GuideDirectionName{GuideDirection::east, "east"},
    GuideDirectionName{GuideDirection::west, "west"},
    GuideDirectionName{GuideDirection::south, "south"},
};

[[noreturn]] void badValue(std::string_view option, std::string_view value, std::string_view expected) {
    throw UsageError(std::string(option) + ": '" + std::string(value) + "' is not " + std::string(expected));
}

std::optional<int32_t> parseInteger(std::string_view text) {
    int32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return value;
}

std::optional<double> parseNumber(std::string_view text) {
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size() || text.empty() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

int32_t integerIn(std::string_view option, std::string_view text, int32_t low, int32_t high) {
    const std::optional<int32_t> value = parseInteger(text);
    if (!value || *value < low || *value > high)
        badValue(option, text, "a whole number from " + std::to_string(low) + " to " + std::to_string(high));
    return *value;
}

// Whole numbers separated by one character, e.g. "1280x1024" or "10,20,300,200".
std::optional<std::vector<int32_t>> parseIntegerList(std::string_view text, char separator, std::size_t count) {
    std::vector<int32_t> values;
    while (true) {
        const std::size_t end = text.find(separator);
        const std::optional<int32_t> value = parseInteger(text.substr(0, end));
        if (!value) return std::nullopt;
        values.push_back(*value);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    if (values.size() != count) return std::nullopt;
    return values;
}

Size parseSize(std::string_view option, std::string_view text) {
    const auto values = parseIntegerList(text, 'x', 2);
    if (!values || (*values)[0] <= 0 || (*values)[1] <= 0) badValue(option, text, "a size WIDTHxHEIGHT");
    return {(*values)[0], (*values)[1]};
}

// "RA,DEC" in degrees: RA 0 to 360, Dec -90 to 90.
Pointing parsePointing(std::string_view option, std::string_view text) {
    const std::size_t comma = text.find(',');
    const std::optional<double> ra = parseNumber(text.substr(0, comma));
    const std::optional<double> dec =
        comma == std::string_view::npos ? std::nullopt : parseNumber(text.substr(comma + 1));
    if (!ra || !dec || *ra < 0 || *ra > 360 || *dec < -90 || *dec > 90)
        badValue(option, text, "RA,DEC in degrees (RA 0 to 360, Dec -90 to 90)");
    return {*ra, *dec};
}

Rectangle parseRectangle(std::string_view option, std::string_view text) {
    const auto values = parseIntegerList(text, ',', 4);
    if (!values || (*values)[0] < 0 || (*values)[1] < 0 || (*values)[2] <= 0 || (*values)[3] <= 0)
        badValue(option, text, "a rectangle X,Y,WIDTH,HEIGHT");
    // The right and bottom edges in 64 bits: no frame reaches beyond the 32-bit range.
    constexpr int64_t largest = std::numeric_limits<int32_t>::max();
    if (int64_t{(*values)[0]} + (*values)[2] > largest || int64_t{(*values)[1]} + (*values)[3] > largest)
        badValue(option, text, "a rectangle that ends within 2147483647 pixels");
    return {(*values)[0], (*values)[1], (*values)[2], (*values)[3]};
}

// DIRECTION:MS with the direction as a name (any case) or as its number 0 to 3.
GuidePulse parseGuidePulse(std::string_view option, std::string_view text) {
    const std::size_t colon = text.find(':');
    const std::string_view direction = text.substr(0, colon);
    const std::optional<int32_t> number = parseInteger(direction);
    for (const GuideDirectionName& entry : guideDirectionNames) {
        const bool named = kelvarin_tools::sameNameIgnoringCase(entry.name, direction) ||
                           (number && *number == static_cast<int32_t>(entry.direction));
        if (!named || colon == std::string_view::npos) continue;
        const std::optional<int32_t> ms = parseInteger(text.substr(colon + 1));
        if (!ms || *ms <= 0 || *ms > 65535) break;
        return {entry.direction, *ms};
    }
    badValue(option, text, "DIRECTION:MS (north 0, east 1, west 2 or south 3, and 1 to 65535 ms)");
}

std::array<int32_t, 3> parseBalance(std::string_view option, std::string_view text) {
    const auto values = parseIntegerList(text, ',', 3);
    if (!values) badValue(option, text, "a balance RED,GREEN,BLUE of whole numbers");
    return {(*values)[0], (*values)[1], (*values)[2]};
}

}  // namespace

const char* guideDirectionName(GuideDirection direction) {
    for (const GuideDirectionName& entry : guideDirectionNames)
        if (entry.direction == direction) return entry.name.data();
    return "?";
}

int32_t CaptureOptions::framesToCapture() const {
    if (frames) return *frames;
    const bool accessoriesOnly = coolerPercent || coolerOff || temperature || !guidePulses.empty();
    return accessoriesOnly ? 0 : 1;
}

CaptureOptions parseOptions(int argc, char** argv) {
    CaptureOptions options;
    int cameraChoices = 0;
    for (int i = 1; i < argc; ++i) {
        std::string_view option = argv[i];
        std::optional<std::string_view> inlineValue;
        if (const std::size_t equals = option.find('='); option.starts_with("--") && equals != std::string_view::npos) {
            inlineValue = option.substr(equals + 1);
            option = option.substr(0, equals);
        }
        const auto value = [&]() -> std::string_view {
            if (inlineValue) return *inlineValue;
            if (i + 1 >= argc) throw UsageError(std::string(option) + " needs a value");
            return argv[++i];
        };
        const auto flag = [&] {
            if (inlineValue) throw UsageError(std::string(option) + " takes no value");
        };

        if (option == "--help" || option == "-h") {
            flag();
            options.help = true;
        } else if (option == "--list") {
            flag();
            options.list = true;
        } else if (option == "--modes") {
            flag();
            options.modes = true;
        } else if (option == "--camera") {
            options.cameraIndex = integerIn(option, value(), 0, 15);
            ++cameraChoices;
        } else if (option == "--model") {
            options.modelArgument = value();
            options.typeCode = kelvarin_tools::typeCodeOfModel(options.modelArgument);
            if (!options.typeCode) throw UsageError("--model: unknown model '" + options.modelArgument + "'");
            ++cameraChoices;
        } else if (option == "--type") {
            const std::string_view text = value();
            const std::optional<int32_t> code = parseInteger(text);
            if (!code || !kelvarin_tools::findModel(*code)) badValue(option, text, "a known type code");
            options.typeCode = code;
            ++cameraChoices;
        } else if (option == "--exposure") {
            const std::string_view text = value();
            options.exposureMs = parseNumber(text);
            if (!options.exposureMs || *options.exposureMs < 0) badValue(option, text, "a time in ms, 0 or more");
        } else if (option == "--gain") {
            options.gain = integerIn(option, value(), 0, 1000);
        } else if (option == "--offset") {
            options.offset = integerIn(option, value(), 0, 255);
        } else if (option == "--resolution") {
            options.resolution = parseSize(option, value());
        } else if (option == "--bin") {
            options.bin = integerIn(option, value(), 1, 2);
        } else if (option == "--bits") {
            const std::string_view text = value();
            const std::optional<int32_t> bits = parseInteger(text);
            if (bits != 8 && bits != 16) badValue(option, text, "8 or 16");
            options.bits = bits;
        } else if (option == "--fast") {
            flag();
            options.fast = true;
        } else if (option == "--roi") {
            options.roi = parseRectangle(option, value());
        } else if (option == "--white-balance") {
            options.whiteBalance = parseBalance(option, value());
        } else if (option == "--frames") {
            options.frames = integerIn(option, value(), 1, 9999);
        } else if (option == "--output") {
            options.outputDirectory = value();
            if (options.outputDirectory.empty()) throw UsageError("--output needs a folder");
        } else if (option == "--png") {
            flag();
            options.png = true;
        } else if (option == "--histogram") {
            flag();
            options.histogram = true;
        } else if (option == "--cooler") {
            const std::string_view text = value();
            if (text == "off") {
                options.coolerOff = true;
                options.coolerPercent.reset();
            } else {
                options.coolerPercent = parseNumber(text);
                if (!options.coolerPercent || *options.coolerPercent < 0 || *options.coolerPercent > 100)
                    badValue(option, text, "a power from 0 to 100 (percent) or 'off'");
                options.coolerOff = false;
            }
        } else if (option == "--temperature") {
            flag();
            options.temperature = true;
        } else if (option == "--guide") {
            options.guidePulses.push_back(parseGuidePulse(option, value()));
        } else if (option == "--pointing") {
            options.pointing = parsePointing(option, value());
        } else if (option == "--focal-length") {
            const std::string_view text = value();
            options.focalLengthMm = parseNumber(text);
            if (!options.focalLengthMm || *options.focalLengthMm <= 0) badValue(option, text, "a length in mm above 0");
        } else {
            throw UsageError("unknown option '" + std::string(argv[i]) + "' (see --help)");
        }
    }
    if (cameraChoices > 1) throw UsageError("choose the camera with one of --camera, --model and --type");
    return options;
}

const char* usageText() {
    return R"(Usage: kelvarin_capture [options]
Captures frames from a Kelvarin camera into FITS files, with optional PNG previews.

Cameras:
  --list                 list the connected cameras (index, type code, model) and exit
  --modes                list each model's sizes, bit depths, binning and longest exposure, and exit
  --camera N             open the camera at index N of the list
  --model NAME           open a camera by model: ESKAR CIRMA DELVO FENRO GALDI IRVEL BALOR
                         ARDEN-52 ARDEN-53 ARDEN-54 ARDEN-55 HALVIX JOSKA KELMO LORVA MIRVA NESTO
  --type CODE            open a camera by type code (see --list)
                         (default: the first camera that answers)
Settings:
  --exposure MS          exposure time in milliseconds (default: the camera's, 0), at most the
                         model's longest (see --modes)
  --gain G               gain, 0 to 1000
  --offset O             black level, 0 to 255 (the cooled CCDs)
  --resolution WxH       frame size, one of the model's sizes (see --modes)
                         (default: the model's full size)
  --bin 1|2              2: 2x2 binning (frames of half the width and height)
  --bits 8|16            bits per sample; the camera must deliver this depth
  --fast                 fast readout
  --roi X,Y,W,H          save only this rectangle of the (binned) frame
  --white-balance R,G,B  colour balance red, green, blue (CIRMA DELVO ESKAR FENRO GALDI IRVEL 0 to 63,
                         colour ARDEN-53 50 to 200, HALVIX 64 to 255)
Capture:
  --frames N             number of frames (default 1; none when only accessories are asked for)
  --output DIR           folder for the files, created if missing (default: .)
                         files are MODEL_0001.fits, MODEL_0002.fits, ...; numbering continues
                         after the files already there, nothing is overwritten; each file is
                         written under a temporary name and appears only when complete
  --png                  an 8-bit PNG preview beside each FITS file (16-bit frames stretched,
                         colour mosaics debayered)
  --histogram            the histogram picture of each 16-bit frame as MODEL_0001_hist.png
Accessories (the cooled CCDs: JOSKA KELMO LORVA NESTO; guide port: ARDEN-52 ARDEN-53 HALVIX):
  --cooler PERCENT|off   cooler power 0 to 100 percent, kept after the program ends; off stops it
  --temperature          print the sensor temperature in degrees Celsius
  --guide DIR:MS         a guide pulse, DIR north (or 0), east (1), west (2) or south (3), MS
                         milliseconds (repeatable; sent before the frames are captured)
Sky:
  --pointing RA,DEC      where the telescope points (J2000 degrees): the simulated cameras
                         photograph the catalogue stars there; the files get RA, DEC, FOCALLEN,
                         XPIXSZ and YPIXSZ
  --focal-length MM      focal length for FOCALLEN (default: the simulated cameras' lens)
  --help                 this text

Exit status: 0 done, 1 the capture failed (no camera, a refused setting, a frame that timed
out or came short, a file that could not be written), 2 a bad option, 130 or 143 stopped by
SIGINT (Ctrl-C) or SIGTERM: the files written before are complete, the one being written is removed.
)";
}

}  // namespace kelvarin_capture
