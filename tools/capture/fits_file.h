// Writes a frame as a FITS image with the keywords astronomy software reads.
#ifndef KELVARIN_TOOLS_FITS_FILE_H
#define KELVARIN_TOOLS_FITS_FILE_H

#include <optional>
#include <string>

#include "frame.h"

namespace kelvarin_capture {

struct FitsKeywords {
    std::string instrument;                   // INSTRUME: the model name
    double exposureSeconds = 0;               // EXPTIME
    int32_t gain = 0;                         // GAIN
    std::optional<int32_t> offset;            // OFFSET, for the models with a black level
    int32_t binning = 1;                      // XBINNING, YBINNING
    double pixelWidthMicrons = 0;             // XPIXSZ: sensor pixel times the mode's and --bin's binning
    double pixelHeightMicrons = 0;            // YPIXSZ
    int32_t subframeLeft = 0;                 // XORGSUBF: left edge of the saved rectangle
    int32_t subframeTop = 0;                  // YORGSUBF
    std::optional<double> ccdTemperature;     // CCD-TEMP, degrees Celsius
    std::optional<std::string> bayerPattern;  // BAYERPAT
    // Where the telescope pointed: RA, DEC (J2000 degrees), FOCALLEN (mm) when the lens is known.
    struct Sky {
        double ra = 0, dec = 0;
        std::optional<double> focalLengthMm;
    };
    std::optional<Sky> sky;
};

// "2026-12-22T18:06:35.123": UTC, milliseconds.
std::string isoUtcTime(std::chrono::system_clock::time_point time);

// Writes a new file; throws CaptureError when it exists or cannot be written (no partial file stays).
void writeFitsFile(const std::string& path, const Frame& frame, const FitsKeywords& keywords);

}  // namespace kelvarin_capture

#endif
