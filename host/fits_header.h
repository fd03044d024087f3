// The one FITS keyword set of every host: the same frame taken through any host gets the same
// cards. The capture tool writes a file with them (writeFitsFile); the INDI driver updates the
// header INDI's base class made with the same cards.
#ifndef KELVARIN_HOST_FITS_HEADER_H
#define KELVARIN_HOST_FITS_HEADER_H

#include <chrono>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "camera_session.h"

namespace kelvarin_host {

enum class FrameType : uint8_t { light, dark, flat, bias };
// "Light Frame", "Dark Frame", "Flat Field", "Bias Frame": IMAGETYP as stacking software reads it.
const char* imageTypeText(FrameType type);
// "light", "dark", "flat", "bias": for file names and options.
const char* frameTypeName(FrameType type);
std::optional<FrameType> frameTypeOfName(std::string_view name);

// What the host knows beyond the frame.
struct Observation {
    FrameType type = FrameType::light;
    std::string object, filter;           // OBJECT, FILTER when given
    std::optional<double> setTemperature;  // SET-TEMP: the cooler's target while it regulates
    std::optional<double> coolerPowerPercent;
    std::optional<double> focalLengthMm;   // FOCALLEN
    struct Pointing {
        double ra = 0, dec = 0;  // J2000 (ICRS) degrees
    };
    std::optional<Pointing> pointing;  // RA, DEC, EQUINOX 2000, RADESYS 'ICRS'
};

struct FitsCard {
    std::string name;
    std::variant<std::string, double, long> value;
    int decimals = 0;  // for numbers
    std::string comment;
};

// "2026-12-22T18:06:35.123": UTC with milliseconds.
std::string isoUtcTime(std::chrono::system_clock::time_point time);

std::vector<FitsCard> fitsCards(const Frame& frame, const Observation& observation);

// Writes a new file with the frame's samples and cards, and SWCREATE software. Throws
// std::runtime_error when it exists or cannot be written (no partial file stays).
void writeFitsFile(const std::string& path, const Frame& frame, const std::vector<FitsCard>& cards,
                   const std::string& software);

}  // namespace kelvarin_host

#endif
