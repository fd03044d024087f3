// Parsing of the kelvarin_capture command line: every value is checked before a camera is touched.
#include "capture_options.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>
#include <string_view>

#include "camera_catalogue.h"
#include "capture_error.h"

namespace kelvarin_capture {
namespace {

// One row pairs a direction with its spelling, so that reading a pulse in parseGuidePulse and
// printing one through guideDirectionName draw on the same names.
struct GuideDirectionName {
    GuideDirection direction;
    std::string_view name;
};

// Both users search this table by value, so the order of the rows does not matter. The names have
// to stay string literals: guideDirectionName hands out data() as a C string, which needs the
// terminating zero that a literal has behind it. They are compared without regard to case, so
// "North" finds "north".
constexpr std::array guideDirectionNames{
    GuideDirectionName{GuideDirection::north, "north"},
    GuideDirectionName{GuideDirection::east, "east"},
    GuideDirectionName{GuideDirection::west, "west"},
    GuideDirectionName{GuideDirection::south, "south"},
};

// Folds A to Z and compares everything else byte for byte, whatever the locale. The sizes are
// compared first, which is what lets the loop index b with a's length.
bool sameNameIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// Cuts blanks, tabs and carriage returns from both ends. The carriage return matters for sequence
// files with CRLF line ends, where splitting at the newline leaves it on the step. The result is a
// view into the caller's text and lives no longer than that text; a text of blanks alone comes
// back empty.
std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\r')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
    return text;
}

// Builds the one message form of the value checks, e.g. "--bin: '9' is not a whole number from 1
// to 4". Because it is marked noreturn and throws, callers may dereference their optional right
// after the check that leads here.
[[noreturn]] void badValue(std::string_view option, std::string_view value, std::string_view expected) {
    throw UsageError(std::string(option) + ": '" + std::string(value) + "' is not " + std::string(expected));
}

// The whole text must be the number: "12x", " 5" and "+5" give nullopt, as does "3000000000",
// which from_chars reports as out of range for 32 bits. A minus sign is accepted, so callers check
// the range themselves.
std::optional<int32_t> parseInteger(std::string_view text) {
    int32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return value;
}

// from_chars reads a decimal point whatever the locale, and takes exponents such as "1e3". It also
// accepts "inf" and "nan", which is why the finite check is needed: a NaN would pass the range
// checks of the callers, since every comparison with it is false.
std::optional<double> parseNumber(std::string_view text) {
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size() || text.empty() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// Both limits are allowed values, and they appear in the message, so a changed limit at a call
// also changes what the user is told.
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
        // When no separator is left, end is npos and substr(0, npos) takes the rest, so the last
        // number goes through the same path. For "1280x1024" end is 4, giving 1280, and the next
        // round reads "1024". An empty piece, as after the last comma of "10,20,", fails in
        // parseInteger.
        const std::size_t end = text.find(separator);
        const std::optional<int32_t> value = parseInteger(text.substr(0, end));
        if (!value) return std::nullopt;
        values.push_back(*value);
        // The exit must come before remove_prefix: npos + 1 wraps to 0, nothing would be removed
        // and the last number would be read again without end.
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    // The count is compared after the whole text is read, so too many numbers are refused just
    // like too few, and callers can index up to count - 1.
    if (values.size() != count) return std::nullopt;
    return values;
}

// The separator is a lower-case x, and both sides must be at least 1. Whether the chosen model
// offers the size is not decided here, as no model need be known yet.
Size parseSize(std::string_view option, std::string_view text) {
    const auto values = parseIntegerList(text, 'x', 2);
    if (!values || (*values)[0] <= 0 || (*values)[1] <= 0) badValue(option, text, "a size WIDTHxHEIGHT");
    return {(*values)[0], (*values)[1]};
}

// "RA,DEC" in degrees: RA 0 to 360, Dec -90 to 90.
Pointing parsePointing(std::string_view option, std::string_view text) {
    const std::size_t comma = text.find(',');
    const std::optional<double> ra = parseNumber(text.substr(0, comma));
    // Without a comma, comma + 1 would wrap to 0 and the whole text would be read a second time,
    // turning "83.8" into RA 83.8 and Dec 83.8. The test for npos makes the missing half an error
    // instead.
    const std::optional<double> dec =
        comma == std::string_view::npos ? std::nullopt : parseNumber(text.substr(comma + 1));
    if (!ra || !dec || *ra < 0 || *ra > 360 || *dec < -90 || *dec > 90)
        badValue(option, text, "RA,DEC in degrees (RA 0 to 360, Dec -90 to 90)");
    return {*ra, *dec};
}

// The corner may lie at 0 but width and height must be at least 1. The frame's own size is not
// known here, so a rectangle larger than the frame still passes.
Rectangle parseRectangle(std::string_view option, std::string_view text) {
    const auto values = parseIntegerList(text, ',', 4);
    if (!values || (*values)[0] < 0 || (*values)[1] < 0 || (*values)[2] <= 0 || (*values)[3] <= 0)
        badValue(option, text, "a rectangle X,Y,WIDTH,HEIGHT");
    // The right and bottom edges in 64 bits: no frame reaches beyond the 32-bit range.
    constexpr int64_t largest = std::numeric_limits<int32_t>::max();
    // The braces widen the first operand before the addition. With X 2147483647 and width 1 the
    // sum is 2147483648, which is refused; added as 32-bit values it would overflow, which is
    // undefined for signed integers.
    if (int64_t{(*values)[0]} + (*values)[2] > largest || int64_t{(*values)[1]} + (*values)[3] > largest)
        badValue(option, text, "a rectangle that ends within 2147483647 pixels");
    return {(*values)[0], (*values)[1], (*values)[2], (*values)[3]};
}

// DIRECTION:MS with the direction as a name (any case) or as its number 0 to 3.
GuidePulse parseGuidePulse(std::string_view option, std::string_view text) {
    // If there is no colon, direction becomes the whole text and may still match a row; the test
    // for npos inside the loop then rejects it.
    const std::size_t colon = text.find(':');
    const std::string_view direction = text.substr(0, colon);
    const std::optional<int32_t> number = parseInteger(direction);
    for (const GuideDirectionName& entry : guideDirectionNames) {
        // The number is compared with the enumerator's value and not with the position in the
        // table. "West:500" and the number of west followed by ":500" therefore give the same
        // pulse.
        const bool named = sameNameIgnoringCase(entry.name, direction) ||
                           (number && *number == static_cast<int32_t>(entry.direction));
        if (!named || colon == std::string_view::npos) continue;
        const std::optional<int32_t> ms = parseInteger(text.substr(colon + 1));
        // The direction has matched by now, so no later row can help; leaving the loop leads to
        // the error below. The 65535 ms limit is for the option itself, while a model's own limit
        // is in OpenCamera::longestGuidePulseMs.
        if (!ms || *ms <= 0 || *ms > 65535) break;
        return {entry.direction, *ms};
    }
    badValue(option, text, "DIRECTION:MS (north 0, east 1, west 2 or south 3, and 1 to 65535 ms)");
}

// Accepts any three 32-bit numbers, negative ones included; no range is applied at this stage
// because the limits belong to the camera.
std::array<int32_t, 3> parseBalance(std::string_view option, std::string_view text) {
    const auto values = parseIntegerList(text, ',', 3);
    if (!values) badValue(option, text, "a balance RED,GREEN,BLUE of whole numbers");
    return {(*values)[0], (*values)[1], (*values)[2]};
}

// A file that cannot be opened is a UsageError, so it ends with the status of a bad option. An
// empty file gives an empty string, which parseSequence then refuses for having no steps.
std::string readSequenceFile(std::string_view option, const std::string& path) {
    std::ifstream file(path);
    if (!file) throw UsageError(std::string(option) + ": cannot read '" + path + "'");
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

}  // namespace

// Returns milliseconds, or nullopt for a negative or malformed time, leaving the message to the
// caller, who knows the option. "1.5min" gives 90000 and a bare "500" gives 500. Units are lower
// case and follow the number directly: "2 s" fails because the blank is left over.
std::optional<double> parseDurationMs(std::string_view text) {
    struct Unit {
        std::string_view suffix;
        double ms;
    };
    // Longest suffix first: "ms" before "s".
    constexpr std::array units{Unit{"min", 60000.0}, Unit{"ms", 1.0}, Unit{"s", 1000.0}};
    for (const Unit& unit : units) {
        if (!text.ends_with(unit.suffix)) continue;
        // "500ms" skips "min", matches "ms" and leaves "500". Had "s" been tried first, "500m"
        // would be left and refused. Once a suffix matches, its result is final, so a lone "s" is
        // an error.
        const std::optional<double> value = parseNumber(text.substr(0, text.size() - unit.suffix.size()));
        if (!value || *value < 0) return std::nullopt;
        return *value * unit.ms;
    }
    const std::optional<double> value = parseNumber(text);
    if (!value || *value < 0) return std::nullopt;
    return value;
}

// Turns the text into steps in three passes: remove comments, make every separator a comma, then
// cut at commas. It works on its own copy, and rest and step are views into that copy, so lines
// must not be changed once the cutting loop has begun.
std::vector<SequenceStep> parseSequence(std::string_view option, std::string_view text) {
    std::vector<SequenceStep> steps;
    std::string lines(text);
    // Comments run to the end of their line; steps are separated by commas, semicolons or lines.
    for (std::size_t hash = lines.find('#'); hash != std::string::npos; hash = lines.find('#', hash)) {
        const std::size_t end = lines.find('\n', hash);
        // The newline itself stays, since it separates the steps: "10xdark # cold" followed by a
        // line "5xbias" must not run together. After the erase, hash points at that newline or at
        // the end, so the search resumes there without skipping anything.
        lines.erase(hash, end == std::string::npos ? std::string::npos : end - hash);
    }
    // This has to follow the removal of comments. With newlines already turned into commas, the
    // end of a comment could not be found, and separators inside comments would cut them into
    // false steps.
    for (char& c : lines)
        if (c == ';' || c == '\n') c = ',';
    std::string_view rest = lines;
    while (!rest.empty()) {
        const std::size_t comma = rest.find(',');
        const std::string_view step = trimmed(rest.substr(0, comma));
        // rest moves on before the step is examined, so the continue below cannot loop on the same
        // piece.
        rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
        // Blank lines, lines holding just a comment and a trailing comma all leave empty pieces,
        // which are skipped and not treated as errors.
        if (step.empty()) continue;
        // Quotes the single faulty step and not the whole sequence, so the user can find it in a
        // long file. It does not come back, as badValue throws; the dereferences after each call
        // rely on that.
        const auto bad = [&] {
            badValue(option, step, "a step COUNTxTYPE[:EXPOSURE] such as 10xlight:300s (TYPE light, dark, flat or bias)");
        };
        // The count cannot contain an x, so the first one ends it. In "10 x light : 300s" the
        // parts are trimmed one by one, giving 10, light and 300000 ms.
        const std::size_t times = step.find_first_of("xX");
        if (times == std::string_view::npos) bad();
        const std::optional<int32_t> count = parseInteger(trimmed(step.substr(0, times)));
        if (!count || *count < 1 || *count > 9999) bad();
        std::string_view kind = step.substr(times + 1);
        std::optional<double> exposure;
        // A colon promises a time, so "10xlight:" is refused. Without a colon the exposure stays
        // empty, which is different from 0: it leaves the time to be taken from elsewhere.
        if (const std::size_t colon = kind.find(':'); colon != std::string_view::npos) {
            exposure = parseDurationMs(trimmed(kind.substr(colon + 1)));
            if (!exposure) bad();
            kind = kind.substr(0, colon);
        }
        kind = trimmed(kind);
        // Folding the case before the lookup makes "20xBIAS" find the same type as "20xbias".
        std::string lower(kind);
        for (char& c : lower) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        const std::optional<kelvarin_host::FrameType> type = kelvarin_host::frameTypeOfName(lower);
        if (!type) bad();
        // A bias frame is the shortest exposure the camera takes.
        if (*type == kelvarin_host::FrameType::bias && !exposure) exposure = 0;
        steps.push_back({*count, *type, exposure});
    }
    // Reached with no steps when the text held nothing but separators, blanks and comments.
    if (steps.empty()) badValue(option, text, "a sequence of steps such as 10xlight:300s,20xbias");
    return steps;
}

// The pointer refers to a literal in the table, so the caller neither frees it nor needs to copy
// it. A value outside the table gives "?".
const char* guideDirectionName(GuideDirection direction) {
    for (const GuideDirectionName& entry : guideDirectionNames)
        if (entry.direction == direction) return entry.name.data();
    return "?";
}

// The first rule that applies decides: the sum of a sequence, then --frames, then 0 for a call
// that just works the accessories, else 1. So --set-temperature alone captures nothing, with
// --wait it captures one frame, and --cooler 50 --frames 3 captures three.
int32_t CaptureOptions::framesToCapture() const {
    if (!sequence.empty()) {
        int32_t total = 0;
        for (const SequenceStep& step : sequence) total += step.count;
        return total;
    }
    if (frames) return *frames;
    // The optionals are tested for being present, not for their value, so --cooler 0 counts as an
    // accessory request too.
    const bool accessoriesOnly = coolerPercent || coolerOff || temperature || !guidePulses.empty() ||
                                 (setTemperature && !wait);
    return accessoriesOnly ? 0 : 1;
}

// Gives a plain capture the same form as a sequence, so callers can handle both alike: --frames 5
// --frame-type dark becomes one step of 5 darks. An accessories-only call gives an empty list, not
// a step with count 0.
std::vector<SequenceStep> CaptureOptions::steps() const {
    if (!sequence.empty()) return sequence;
    const int32_t count = framesToCapture();
    if (count == 0) return {};
    const kelvarin_host::FrameType type = frameType.value_or(kelvarin_host::FrameType::light);
    std::optional<double> exposure;
    // 0 is filled in when --exposure is absent. When it is given, the step's exposure stays empty,
    // so that the time in exposureMs is not overridden by the step.
    if (type == kelvarin_host::FrameType::bias && !exposureMs) exposure = 0;
    return {SequenceStep{count, type, exposure}};
}

// Reads the arguments in one pass and checks combinations afterwards, when all options are known,
// so their order does not affect the conflicts. A repeated option replaces its earlier value,
// except that sequences and guide pulses add up and camera choices are counted. Throws UsageError
// at the first fault.
CaptureOptions parseOptions(int argc, char** argv) {
    CaptureOptions options;
    // Counts uses, not kinds, so --camera 0 --camera 1 is refused as well.
    int cameraChoices = 0;
    for (int i = 1; i < argc; ++i) {
        std::string_view option = argv[i];
        std::optional<std::string_view> inlineValue;
        // Splits at the first equals sign, so "--object=a=b" gives the value "a=b". Short options
        // are not split. The narrowed option is the name used in later messages.
        if (const std::size_t equals = option.find('='); option.starts_with("--") && equals != std::string_view::npos) {
            inlineValue = option.substr(equals + 1);
            option = option.substr(0, equals);
        }
        // Moves i on when the value is a separate argument, so a branch may call it once at most;
        // a second call would swallow the next option. That is why branches that quote the value
        // in an error keep it in text first. The next argument is taken as it is, even if it
        // starts with dashes, and "--object=" gives an empty value.
        const auto value = [&]() -> std::string_view {
            if (inlineValue) return *inlineValue;
            if (i + 1 >= argc) throw UsageError(std::string(option) + " needs a value");
            return argv[++i];
        };
        // Makes "--fast=1" or "--png=no" an error, where ignoring the value would switch the
        // option on regardless.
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
        } else if (option == "--version") {
            flag();
            options.version = true;
        } else if (option == "--camera") {
            options.cameraIndex = integerIn(option, value(), 0, 15);
            ++cameraChoices;
        } else if (option == "--model") {
            options.modelName = value();
            if (!kelvarin_host::findModelByName(options.modelName))
                throw UsageError("--model: unknown model '" + options.modelName + "'");
            ++cameraChoices;
        } else if (option == "--type") {
            const std::string_view text = value();
            const std::optional<int32_t> code = parseInteger(text);
            if (!code || !kelvarin_host::findModel(*code)) badValue(option, text, "a known type code");
            options.typeCode = code;
            ++cameraChoices;
        } else if (option == "--exposure") {
            const std::string_view text = value();
            options.exposureMs = parseDurationMs(text);
            if (!options.exposureMs)
                badValue(option, text, "a time, 0 or more: 2s, 500ms, 1.5min or a number of ms");
        } else if (option == "--gain") {
            options.gain = integerIn(option, value(), 0, 1000);
        } else if (option == "--offset") {
            options.offset = integerIn(option, value(), 0, 255);
        } else if (option == "--resolution") {
            options.resolution = parseSize(option, value());
        } else if (option == "--bin") {
            options.bin = integerIn(option, value(), 1, 4);
        } else if (option == "--bits") {
            const std::string_view text = value();
            const std::optional<int32_t> bits = parseInteger(text);
            // An empty optional is unequal to both numbers, so this one test also refuses text
            // that is not a number.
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
        } else if (option == "--frame-type") {
            const std::string_view text = value();
            options.frameType = kelvarin_host::frameTypeOfName(text);
            if (!options.frameType) badValue(option, text, "light, dark, flat or bias");
        } else if (option == "--object") {
            options.object = value();
        } else if (option == "--filter") {
            options.filter = value();
        } else if (option == "--prefix") {
            const std::string_view text = value();
            // The prefix becomes the start of a file name inside the output folder, so a
            // separator, which would lead into another folder, is refused. The leading dot is
            // refused too, which covers "..".
            if (text.empty() || text.find_first_of("/\\") != std::string_view::npos || text.starts_with("."))
                badValue(option, text, "a file-name prefix (no path separator, not starting with '.')");
            options.prefix = text;
        } else if (option == "--delay") {
            const std::string_view text = value();
            const std::optional<double> ms = parseDurationMs(text);
            if (!ms) badValue(option, text, "a time, 0 or more: 2s, 500ms, 1.5min or a number of ms");
            // Times are parsed as milliseconds but kept in seconds here and for --wait-timeout:
            // 500ms is stored as 0.5.
            options.delaySeconds = *ms / 1000.0;
        } else if (option == "--sequence") {
            const std::vector<SequenceStep> steps = parseSequence(option, value());
            // Appending lets --sequence and --sequence-file be mixed and repeated; the steps run
            // in the order of the command line.
            options.sequence.insert(options.sequence.end(), steps.begin(), steps.end());
        } else if (option == "--sequence-file") {
            const std::string path(value());
            const std::vector<SequenceStep> steps = parseSequence(option, readSequenceFile(option, path));
            options.sequence.insert(options.sequence.end(), steps.begin(), steps.end());
        } else if (option == "--set-temperature") {
            const std::string_view text = value();
            options.setTemperature = parseNumber(text);
            if (!options.setTemperature || *options.setTemperature < -50 || *options.setTemperature > 40)
                badValue(option, text, "a temperature from -50 to 40 (degrees Celsius)");
        } else if (option == "--wait") {
            flag();
            options.wait = true;
        } else if (option == "--wait-timeout") {
            const std::string_view text = value();
            const std::optional<double> ms = parseDurationMs(text);
            // Unlike --delay, 0 is refused, as a wait with no time could not succeed by waiting.
            if (!ms || *ms <= 0) badValue(option, text, "a time above 0: 600s, 15min or a number of ms");
            options.waitSeconds = *ms / 1000.0;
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
                // Each form of --cooler clears the other, so the last one given wins and a power
                // and "off" are never set together.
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
            // Quotes argv[i] and not option, so the user sees the argument as typed, with any
            // "=value". i still points at it because no branch has asked for a value.
            throw UsageError("unknown option '" + std::string(argv[i]) + "' (see --help)");
        }
    }
    // These checks also run when --help, --list or --version was given, since those merely set a
    // flag in the loop.
    if (cameraChoices > 1) throw UsageError("choose the camera with one of --camera, --model and --type");
    if (options.wait && !options.setTemperature) throw UsageError("--wait needs --set-temperature");
    // Both would drive the same cooler, one with a fixed power and the other by regulating to a
    // temperature.
    if (options.setTemperature && (options.coolerPercent || options.coolerOff))
        throw UsageError("choose the cooler with one of --cooler and --set-temperature");
    if (!options.sequence.empty() && (options.frames || options.frameType))
        throw UsageError("a sequence gives its own frames and types: no --frames or --frame-type beside it");
    return options;
}

namespace {

// The names of the models with a property, from the catalogue: "JOSKA KELMO LORVA MIRVA NESTO".
template <typename Has>
std::string modelsWith(Has has) {
    // Has is any callable that takes a Model and returns a truth value. The names keep the
    // catalogue's order, with a blank before each but the first.
    std::string names;
    for (const kelvarin_host::Model& model : kelvarin_host::models())
        if (has(model)) names += (names.empty() ? "" : " ") + std::string(model.name);
    return names;
}

// Words on lines of at most 70 characters, the lines after the first indented to the option column.
std::string wrapped(const std::string& words) {
    std::string text, line;
    std::size_t start = 0;
    while (start < words.size()) {
        std::size_t end = words.find(' ', start);
        if (end == std::string::npos) end = words.size();
        const std::string word = words.substr(start, end - start);
        // A line of 68 characters and a word of 5 would make 74 with the blank, so the word starts
        // a new line. The test for an empty line lets a word longer than 70 stand alone and avoids
        // a blank line before it. The 25 spaces match the option column of the usage text; the
        // first line gets none, as its placeholder is already indented.
        if (!line.empty() && line.size() + 1 + word.size() > 70) {
            text += line + "\n" + std::string(25, ' ');
            line.clear();
        }
        line += (line.empty() ? "" : " ") + word;
        start = end + 1;
    }
    // The last line is still in line, not in text, and gets no newline, because the usage text has
    // its own after the placeholder.
    return text + line;
}

// Replaces each {name} in text with its value.
std::string filled(std::string text, std::initializer_list<std::pair<const char*, std::string>> values) {
    for (const auto& [name, value] : values)
        for (std::size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + value.size()))
            text.replace(at, std::strlen(name), value);
    return text;
}

}  // namespace

const std::string& usageText() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid. The model lists come from the catalogue, so a model added there appears in the help
    // by itself; the placeholders in the text must match the names in the list at its end exactly,
    // or they are printed as they stand.
    static const std::string text = filled(R"(Usage: kelvarin_capture [options]
Captures frames from a Kelvarin camera into FITS files, with optional PNG previews.

Cameras:
  --list                 list the connected cameras (index, type code, model) and exit
  --modes                list each model's sizes, binnings (on-chip or software), bit depths and
                         longest exposure, and exit
  --camera N             open the camera at index N of the list
  --model NAME           open a camera by model, one of
                         {models}
  --type CODE            open a camera by type code (see --list)
                         (default: the first camera that answers)
Settings:
  --exposure TIME        exposure time: 2s, 500ms, 1.5min, or a bare number of milliseconds
                         (default 0), at most the model's longest (see --modes)
  --gain G               gain, 0 to 1000
  --offset O             black level, 0 to 255 (the cooled CCDs)
  --resolution WxH       frame size, one of the model's sizes (see --modes)
                         (default: the model's full size)
  --bin N                N x N binning, one the model offers (see --modes): the cooled CCDs bin
                         on the chip (their smaller modes), the others 2 x 2 in software
  --bits 8|16            bits per sample; the camera must deliver this depth
  --fast                 fast readout
  --roi X,Y,W,H          save only this rectangle of the (binned) frame
  --white-balance R,G,B  colour balance red, green, blue, within the range the camera takes (a
                         value outside is refused with the range)
Capture:
  --frames N             number of frames (default 1; none when only accessories are asked for)
  --frame-type TYPE      light, dark, flat or bias: IMAGETYP, and file names MODEL_TYPE_0001.fits
                         (bias frames take the shortest exposure unless --exposure is given)
  --sequence STEPS       frames in order, e.g. 10xlight:300s,10xdark:300s,20xbias (repeatable;
                         a step without a time takes --exposure)
  --sequence-file FILE   the same steps from a file, one or more a line, '#' starts a comment
  --delay TIME           wait this long between frames (2s, 500ms)
  --object NAME          OBJECT in every header
  --filter NAME          FILTER in every header
  --prefix NAME          file names start with NAME instead of the model's name
  --output DIR           folder for the files, created if missing (default: .)
                         files are MODEL_0001.fits, MODEL_0002.fits, ...; numbering continues
                         after the files already there, nothing is overwritten; each file is
                         written under a temporary name and appears only when complete
  --png                  an 8-bit PNG preview beside each FITS file (stretched, colour mosaics
                         debayered)
  --histogram            the histogram picture of each 16-bit frame as MODEL_0001_hist.png
  Each saved frame prints one line: its file, size, median, spread (robust standard deviation)
  and the share of saturated samples.
Accessories (the cooled CCDs: {cooled}; guide port: {guided}):
  --set-temperature C    regulate the sensor to C degrees Celsius (ramped, held between frames);
                         CCD-TEMP, SET-TEMP and the cooler power go into every frame
  --wait                 with --set-temperature: first wait until the sensor holds it
  --wait-timeout TIME    give up waiting after this long (default 900s): exit status 1
  --cooler PERCENT|off   cooler power 0 to 100 percent, kept after the program ends; off stops it
  --temperature          print the sensor temperature in degrees Celsius
  --guide DIR:MS         a guide pulse, DIR north (or 0), east (1), west (2) or south (3), MS
                         milliseconds (repeatable; sent before the frames are captured)
Sky:
  --pointing RA,DEC      where the telescope points (J2000 degrees): the simulated cameras
                         photograph the Tycho-2 stars there (Debian's astrometry-data-tycho2-07);
                         the files get RA, DEC, EQUINOX, RADESYS and FOCALLEN
  --focal-length MM      focal length for FOCALLEN, also the simulated optics' (default: the
                         simulated cameras' lens)
  --version              the tool's version
  --help                 this text

Exit status: 0 done, 1 the capture failed (no camera, a refused setting, a frame that timed
out or came short, a file that could not be written), 2 a bad option, 130 or 143 stopped by
SIGINT (Ctrl-C) or SIGTERM: the files written before are complete, the one being written is removed.
)",
        {{"{models}", wrapped(modelsWith([](const kelvarin_host::Model&) { return true; }))},
         {"{cooled}", modelsWith([](const kelvarin_host::Model& m) { return m.cooled; })},
         {"{guided}", modelsWith([](const kelvarin_host::Model& m) { return m.longestGuidePulseMs > 0; })}});
    return text;
}

}  // namespace kelvarin_capture
