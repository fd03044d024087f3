/*
 * Holds a fixed table of what the known camera models deliver and derives the rest from it: the
 * mode that fits a requested size, the time an exposure request becomes, the binnings on offer,
 * and the colour pattern of a sub-frame. The mode arrays come first because the catalogue rows
 * hold spans onto them. Lookups return pointers into this constant table instead of copies, so
 * they stay valid for the whole run, and two lookups of one model can be compared by address.
 * Nothing here talks to a camera or changes state, so the functions may be called in any order.
 */
#include "camera_catalogue.h"

#include <array>
#include <cmath>
#include <cstdio>

namespace kelvarin_host {
namespace {

using P = ColumnPairs;

// Sizes as SetResolution chooses them, smallest first. The register-block CCDs bin on the chip
// (KELMO 1664 x 1015 is 2 x 2); their narrowest modes bin 2 x 4 on the chip and then sum (JOSKA,
// KELMO) or average (NESTO) pairs of columns, so that each sample covers 4 x 4 sensor pixels.
constexpr std::array eskarModes{Mode{640, 480}, Mode{1024, 768}};
constexpr std::array cirmaModes{Mode{500, 300}, Mode{640, 480}};
constexpr std::array fenroModes{Mode{640, 480}};
constexpr std::array galdiModes{Mode{640, 480}, Mode{1392, 1040}};
// The 960 x 720 entry gives a request width of 959 and leaves the request height at 0, so it is
// asked for as 959 x 720. Only the last entry counts as binning 1; the smaller ones are smaller
// fields to binnings().
constexpr std::array ladderModes{Mode{320, 240},  Mode{400, 400},  Mode{640, 480},
                                 Mode{800, 600},  Mode{800, 800},  Mode{960, 720, 1, 1, P::none, 959},
                                 Mode{1024, 768}, Mode{1280, 720}, Mode{1280, 1024}};
constexpr std::array arden53Modes{Mode{320, 240}, Mode{640, 480}, Mode{800, 600}, Mode{1024, 768}, Mode{1280, 960}};
// ARDEN-54 and -55 deliver only the frame their open gives the library.
constexpr std::array arden54Modes{Mode{2048, 1536}};
constexpr std::array arden55Modes{Mode{640, 480}};
constexpr std::array halvixModes{Mode{1280, 1024}};
// On-chip 2 x 4 with summed column pairs gives pixelsX() = 2 * 2 = 4 and pixelsY() = 4. The 360 x
// 263 mode therefore counts as a square binning of factor 4.
constexpr std::array joskaModes{Mode{360, 263, 2, 4, P::summed}, Mode{720, 525, 2, 2}, Mode{1436, 1050}};
constexpr std::array kelmoModes{Mode{832, 508, 2, 4, P::summed}, Mode{1664, 1015, 2, 2}, Mode{3328, 2030}};
// These four modes give the factors 4, 3, 2 and 1, which fill Binnings::entries completely. A
// further square on-chip mode, or software binning on top, would need a larger array there.
constexpr std::array lorvaModes{Mode{896, 644, 4, 4}, Mode{1196, 858, 3, 3},
                                Mode{1792, 1287, 2, 2, P::none, 0, 1292}, Mode{3584, 2574}};
constexpr std::array nestoModes{Mode{712, 560, 2, 4, P::averaged}, Mode{1536, 1120, 2, 2}, Mode{3072, 2240}};

// Longest exposures: the legacy CCDs and ARDEN 52-54 count microseconds in 32 unsigned bits;
// ARDEN-55 counts at most 65,535 dummy lines beyond its 640 rows of 39.21 us; HALVIX counts whole
// 40 ms frames in 16 bits; BALOR and the register-block CCDs take whole milliseconds in 32 signed bits.
constexpr double microsecondCountMs = 4294967.0;
// (65,535 + 640) rows of 39.21 us make about 2594.7 ms, cut to whole milliseconds.
constexpr double arden55Ms = 2594.0;
// This is 2,621,400 ms, a little under 44 minutes.
constexpr double halvixMs = 65535.0 * 40.0;
constexpr double millisecondCountMs = 2147483647.0;

using F = Family;
using D = Depths;
using C = ExposureClock;

// Guide ports: ARDEN 52 and 53 hold the call for the low 16 bits of the milliseconds; HALVIX takes
// tenths of a millisecond in 16 bits and times the pulse itself.
// clang-format off
constexpr std::array<Model, 17> catalogue{{
    // code name        description            family  pixel  modes         software bins, depths, bits, mosaic,
    //   exposure clock, longest exposure, longest guide pulse, pulse blocks, aborts, streams, streams after stop,
    //   settings at programming, cooled
    {0,   "ESKAR",    "ESKAR",               F::legacyCcd, 4.65, eskarModes,  true,  D::eightOrSixteen, 8, "",
     C::microsecondsBelowMillisecond, microsecondCountMs, 0, false, false, false, true, false, false},
    {1,   "CIRMA",    "CIRMA",               F::legacyCcd, 5.6,  cirmaModes,  true,  D::eightOrSixteen, 8, "GBRG",
     C::microsecondsBelowMillisecond, microsecondCountMs, 0, false, false, false, true, false, false},
    {2,   "DELVO",    "DELVO",               F::legacyCcd, 5.6,  cirmaModes,  true,  D::eightOrSixteen, 8, "",
     C::microsecondsBelowMillisecond, microsecondCountMs, 0, false, false, false, true, false, false},
    {3,   "FENRO",    "FENRO",               F::legacyCcd, 7.4,  fenroModes,  true,  D::eightOrSixteen, 8, "",
     C::microsecondsBelowMillisecond, microsecondCountMs, 0, false, false, false, true, false, false},
    {10,  "GALDI",    "GALDI",               F::legacyCcd, 6.45, galdiModes,  true,  D::eightOrSixteen, 8, "",
     C::microsecondsBelowMillisecond, microsecondCountMs, 0, false, false, false, true, false, false},
    {20,  "IRVEL",    "IRVEL",               F::legacyCcd, 6.45, galdiModes,  true,  D::eightOrSixteen, 8, "",
     C::microsecondsBelowMillisecond, microsecondCountMs, 0, false, false, false, true, false, false},
    {51,  "BALOR",    "BALOR",               F::balor,     5.2,  ladderModes, true,  D::eight,          8, "",
     C::wholeMilliseconds, millisecondCountMs, 0, false, true, true, false, true, false},
    {52,  "ARDEN-52", "ARDEN (sub-type 1)",  F::arden,     5.2,  ladderModes, true,  D::eight,          8, "GRBG",
     C::microseconds, microsecondCountMs, 65535, true, false, true, false, false, false},
    {53,  "ARDEN-53", "ARDEN (sub-type 6)",  F::arden,     3.75, arden53Modes, true, D::eightOrSixteen, 8, "GRBG",
     C::microseconds, microsecondCountMs, 65535, true, false, true, false, false, false},
    {54,  "ARDEN-54", "ARDEN (sub-type 2)",  F::arden,     5.2,  arden54Modes, false, D::eight,         8, "",
     C::microseconds, microsecondCountMs, 0, false, false, true, false, false, false},
    {55,  "ARDEN-55", "ARDEN (sub-type 9)",  F::arden,     5.2,  arden55Modes, false, D::eight,         8, "",
     C::microseconds, arden55Ms, 0, false, false, true, false, false, false},
    {110, "HALVIX",   "HALVIX",              F::halvix,    5.2,  halvixModes, false, D::eight,          8, "GBRG",
     C::frameLines, halvixMs, 6553, false, false, true, true, false, false},
    {220, "JOSKA",    "JOSKA",               F::registerBlockCcd, 6.45, joskaModes, false, D::sixteen,  16, "",
     C::wholeMilliseconds, millisecondCountMs, 0, false, false, false, true, false, true},
    {385, "KELMO",    "KELMO",               F::registerBlockCcd, 5.4,  kelmoModes, false, D::sixteen,  16, "",
     C::wholeMilliseconds, millisecondCountMs, 0, false, false, false, true, false, true},
    {390, "LORVA",    "LORVA",               F::registerBlockCcd, 6.0,  lorvaModes, false, D::sixteen,  16, "",
     C::wholeMilliseconds, millisecondCountMs, 0, false, false, false, true, false, true},
    {390, "MIRVA",    "MIRVA (LORVA's variant)", F::registerBlockCcd, 6.0, lorvaModes, false, D::sixteen, 16, "",
     C::wholeMilliseconds, millisecondCountMs, 0, false, false, false, true, false, true},
    {694, "NESTO",    "NESTO",               F::registerBlockCcd, 4.54, nestoModes, false, D::sixteen,  16, "",
     C::wholeMilliseconds, millisecondCountMs, 0, false, false, false, true, false, true},
}};
// clang-format on

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Folds ASCII letters only, whatever the locale. The length test comes first because the loop
// indexes both views by the size of a.
bool sameNameIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

const char* depthsText(Depths depths) {
    switch (depths) {
        case Depths::eight:
            return "8 bits";
        case Depths::sixteen:
            return "16 bits";
        case Depths::eightOrSixteen:
        default:
            return "8 or 16 bits";
    }
}

}  // namespace

// Compares the delivered pair or the requested pair, never a width from one with a height from the
// other. LORVA's 1792 x 1287 and 1792 x 1292 thus find the same mode, while 959 x 720 finds the
// ladder's 960 x 720 step.
const Mode* Model::modeOfSize(int32_t width, int32_t height) const {
    for (const Mode& mode : modes)
        if ((mode.width == width && mode.height == height) ||
            (mode.requestedWidth() == width && mode.requestedHeight() == height))
            return &mode;
    return nullptr;
}

// A depth of 0 is refused here like any other unknown value; a caller that uses 0 for the default
// must replace it first, as CameraSession::configure does.
bool Model::takesBits(int32_t bits) const {
    switch (depths) {
        case Depths::eight:
            return bits == 8;
        case Depths::sixteen:
            return bits == 16;
        case Depths::eightOrSixteen:
        default:
            return bits == 8 || bits == 16;
    }
}

// Follows the camera's own rounding, so that a frame can carry the time it was really exposed for.
// The clamp comes before the conversion, which keeps the result within what the model's counter
// holds.
double Model::programmedExposureMs(double ms) const {
    if (!(ms > 0)) ms = 0;  // NaN and negative times count as 0
    if (ms > longestExposureMs) ms = longestExposureMs;
    switch (exposureClock) {
        case ExposureClock::microsecondsBelowMillisecond: {
            // Fractions of a microsecond are dropped first, then the result decides the unit: 0.5
            // ms gives 500 us and stays 0.5 ms, while 2.7 ms gives 2700 us and becomes 2 ms.
            const double microseconds = std::trunc(ms * 1000.0);
            return microseconds < 1000.0 ? microseconds / 1000.0 : std::trunc(microseconds / 1000.0);
        }
        case ExposureClock::microseconds:
            return std::trunc(ms * 1000.0) / 1000.0;
        case ExposureClock::frameLines: {
            constexpr double frameMs = 40.0, frameRows = 1063.0;
            const double frames = std::trunc(ms / frameMs);
            const double startLine = std::trunc(frameRows - std::fmod(ms, frameMs) * frameRows / frameMs);
            return frameMs * (frameRows - startLine) / frameRows + frameMs * frames;
        }
        case ExposureClock::wholeMilliseconds:
        default:
            return std::trunc(ms);
    }
}

// For the clock that changes unit at 1 ms this is the fine step below it; above 1 ms two requests
// must differ by a whole millisecond to be told apart.
double Model::exposureStepMs() const {
    switch (exposureClock) {
        case ExposureClock::microseconds:
        case ExposureClock::microsecondsBelowMillisecond:
            return 0.001;
        case ExposureClock::frameLines:
            return 40.0 / 1063.0;
        case ExposureClock::wholeMilliseconds:
        default:
            return 1.0;
    }
}

std::span<const Model> models() { return catalogue; }

// Type code 390 has two rows, and the flag picks one by name. For other codes the flag is ignored,
// so a caller may pass the variant it read without looking at the code first.
const Model* findModel(int32_t typeCode, bool mirva) {
    for (const Model& model : catalogue)
        if (model.typeCode == typeCode && (typeCode != 390 || (model.name == "MIRVA") == mirva)) return &model;
    return nullptr;
}

// Matches the whole short name, not the description: "arden-53" is found, "ARDEN" alone is not.
// The pointer equals the one findModel gives for the same row, which CameraSession::open relies on
// to tell LORVA from MIRVA.
const Model* findModelByName(std::string_view name) {
    for (const Model& model : catalogue)
        if (sameNameIgnoringCase(model.name, name)) return &model;
    return nullptr;
}

std::string modelNameList() {
    std::string text;
    for (const Model& model : catalogue) {
        if (!text.empty()) text += ", ";
        text += model.name;
    }
    return text;
}

// Collects the square binnings in mode order, adds the software one, then sorts by factor. KELMO's
// modes come in as 4, 2, 1 and leave as 1, 2, 4; GALDI gets 1 from its full frame and 2 in
// software.
Binnings binnings(const Model& model) {
    Binnings result;
    for (const Mode& mode : model.modes) {
        if (mode.pixelsX() != mode.pixelsY()) continue;
        // Compares addresses, so the loop must run over references: a copy of the mode would never
        // be the full frame, and factor 1 would be lost.
        if (mode.pixelsX() == 1 && &mode != &model.fullFrame()) continue;  // a smaller field, not a binning
        result.entries[result.count++] = Binning{mode.pixelsX(), &mode, false};
    }
    if (model.softwareBinning) result.entries[result.count++] = Binning{2, &model.fullFrame(), true};
    // Factor 1 first, then by factor.
    for (int i = 1; i < result.count; ++i)
        for (int j = i; j > 0 && result.entries[j].factor < result.entries[j - 1].factor; --j)
            std::swap(result.entries[j], result.entries[j - 1]);
    return result;
}

// The entry is returned by value because the list is local. Its mode pointer leads into the
// catalogue and outlives the call.
std::optional<Binning> binningOf(const Model& model, int32_t factor) {
    const Binnings all = binnings(model);
    for (int i = 0; i < all.count; ++i)
        if (all.entries[i].factor == factor) return all.entries[i];
    return std::nullopt;
}

// The pattern holds the top row, then the bottom row, and repeats every two samples, so only the
// parity of x and y matters. "GBRG" shifted by x = 1 becomes "BGGR", and by y = 1 it becomes
// "RGGB". An empty pattern, as mono models have, gives an empty result.
std::string shiftedMosaic(std::string_view pattern, int32_t x, int32_t y) {
    if (pattern.size() != 4) return {};
    std::string shifted(4, ' ');
    for (int row = 0; row < 2; ++row)
        for (int column = 0; column < 2; ++column)
            shifted[static_cast<std::size_t>(2 * row + column)] =
                pattern[static_cast<std::size_t>(((column + x) & 1) + 2 * ((row + y) & 1))];
    return shifted;
}

std::string modesText() {
    std::string text =
        "model     bits          binning              longest exposure  sizes (on-chip binning)\n";
    for (const Model& model : catalogue) {
        std::string sizes, bins;
        for (const Mode& mode : model.modes) {
            if (!sizes.empty()) sizes += ", ";
            sizes += std::to_string(mode.width) + "x" + std::to_string(mode.height);
            if (mode.onChip()) sizes += " (" + std::to_string(mode.pixelsX()) + "x" + std::to_string(mode.pixelsY()) + ")";
        }
        const Binnings all = binnings(model);
        // Starts at 1 because entry 0 is factor 1 after the sort: the full frame of each catalogue
        // row is unbinned.
        for (int i = 1; i < all.count; ++i) {
            if (!bins.empty()) bins += ", ";
            bins += std::to_string(all.entries[i].factor) + (all.entries[i].software ? " software" : " on-chip");
        }
        if (bins.empty()) bins = "none";
        char line[512];
        // The name is printed with an explicit length because a string_view does not promise a
        // terminating zero. A line longer than the buffer would be cut and lose its line break.
        std::snprintf(line, sizeof line, "%-9.*s %-13s %-20s %10.0f ms     %s\n", static_cast<int>(model.name.size()),
                      model.name.data(), depthsText(model.depths), bins.c_str(), model.longestExposureMs,
                      sizes.c_str());
        text += line;
    }
    return text;
}

}  // namespace kelvarin_host
