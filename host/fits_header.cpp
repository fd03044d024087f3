/*
 * Turns a frame's facts and the host's observation into a list of header cards, computed in memory
 * without touching a file or cfitsio. fitsCards builds the list in a fixed order, taking the image
 * type from imageTypeText and the start time from isoUtcTime. updateFitsCards later writes the
 * cards in that order. frameTypeName and frameTypeOfName convert between a type and its short
 * name.
 */
#include "fits_header.h"

#include <cstdio>
#include <ctime>

namespace kelvarin_host {

// A value outside the enumeration falls through to the light text, so the result is never null.
const char* imageTypeText(FrameType type) {
    switch (type) {
        case FrameType::dark:
            return "Dark Frame";
        case FrameType::flat:
            return "Flat Field";
        case FrameType::bias:
            return "Bias Frame";
        case FrameType::light:
        default:
            return "Light Frame";
    }
}

const char* frameTypeName(FrameType type) {
    switch (type) {
        case FrameType::dark:
            return "dark";
        case FrameType::flat:
            return "flat";
        case FrameType::bias:
            return "bias";
        case FrameType::light:
        default:
            return "light";
    }
}

// Compares with frameTypeName's own output, so both directions share one spelling. The match is
// exact: "Dark" or an empty name gives nullopt. A new type must also join this list to be found.
std::optional<FrameType> frameTypeOfName(std::string_view name) {
    for (FrameType type : {FrameType::light, FrameType::dark, FrameType::flat, FrameType::bias})
        if (name == frameTypeName(type)) return type;
    return std::nullopt;
}

std::string isoUtcTime(std::chrono::system_clock::time_point time) {
    const auto since = time.time_since_epoch();
    // The remainder is cut, not rounded, so it stays below 1000 and needs no carry into the
    // seconds: 1500.123987 s after the epoch gives 1500123 ms, hence 123, printed as 00:25:00.123.
    const auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(since).count() % 1000;
    const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
    std::tm utc{};
#if defined(_WIN32)
    // The two platforms take these arguments in opposite order; both fill the local tm.
    gmtime_s(&utc, &seconds);
#else
    gmtime_r(&seconds, &utc);
#endif
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03d", utc.tm_year + 1900, utc.tm_mon + 1,
                  utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, static_cast<int>(milliseconds));
    return text;
}

std::vector<FitsCard> fitsCards(const Frame& frame, const Observation& observation) {
    std::vector<FitsCard> cards;
    auto text = [&](const char* name, std::string value, const char* comment) {
        cards.push_back({name, std::move(value), 0, comment});
    };
    auto number = [&](const char* name, double value, int decimals, const char* comment) {
        cards.push_back({name, value, decimals, comment});
    };
    // The long parameter widens the int32_t facts to the variant's integer alternative, which
    // updateFitsCards reads with std::get<long>.
    auto integer = [&](const char* name, long value, const char* comment) { cards.push_back({name, value, 0, comment}); };

    text("INSTRUME", frame.model ? std::string(frame.model->name) : std::string(), "camera model");
    text("IMAGETYP", imageTypeText(observation.type), "type of image");
    number("EXPTIME", frame.exposureSeconds, 6, "[s] exposure time as the camera was programmed");
    text("DATE-OBS", isoUtcTime(frame.start), "UTC start of the exposure");
    integer("GAIN", frame.gain, "camera gain, 0 to 1000");
    // Optional facts without a value get no card, so a missing reading cannot pass for a real 0.
    if (frame.offset) integer("OFFSET", *frame.offset, "black level");
    integer("XBINNING", frame.binning, "sensor columns per sample");
    integer("YBINNING", frame.binning, "sensor rows per sample");
    number("XPIXSZ", frame.pixelMicrons, 3, "[um] sample width, binning included");
    number("YPIXSZ", frame.pixelMicrons, 3, "[um] sample height, binning included");
    integer("XORGSUBF", frame.left, "left edge of the sub-frame, binned pixels");
    integer("YORGSUBF", frame.top, "top edge of the sub-frame, binned pixels");
    if (frame.temperature) number("CCD-TEMP", *frame.temperature, 2, "[C] sensor temperature");
    if (observation.setTemperature) number("SET-TEMP", *observation.setTemperature, 2, "[C] cooler set point");
    if (observation.coolerPowerPercent)
        number("COOLPOWR", *observation.coolerPowerPercent, 1, "[%] cooler drive");
    if (!frame.mosaic.empty()) {
        text("BAYERPAT", frame.mosaic, "colour filters of the top-left 2x2 samples");
        // The pattern already starts at the frame's top-left sample, sub-frame included; a
        // non-zero offset would shift it twice.
        integer("XBAYROFF", 0, "mosaic column offset (BAYERPAT is the frame's own)");
        integer("YBAYROFF", 0, "mosaic row offset");
    }
    if (!observation.object.empty()) text("OBJECT", observation.object, "target");
    if (!observation.filter.empty()) text("FILTER", observation.filter, "filter");
    if (observation.focalLengthMm) number("FOCALLEN", *observation.focalLengthMm, 2, "[mm] focal length");
    // Coordinates, equinox and reference frame are added together or not at all.
    if (const auto& p = observation.pointing) {
        number("RA", p->ra, 6, "[deg] right ascension of the pointing");
        number("DEC", p->dec, 6, "[deg] declination of the pointing");
        number("EQUINOX", 2000.0, 1, "equinox of RA and DEC");
        text("RADESYS", "ICRS", "reference frame of RA and DEC");
    }
    // The samples are written in memory order, top row first, so readers that assume bottom-up
    // rows need this card.
    text("ROWORDER", "TOP-DOWN", "first row is the top of the image");
    return cards;
}

}  // namespace kelvarin_host
