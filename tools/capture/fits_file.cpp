// FITS through cfitsio: 16-bit frames as BITPIX 16 with BZERO 32768 (unsigned), 8-bit as BITPIX 8.
#include "fits_file.h"

#include <fitsio.h>

#include <cstdio>
#include <ctime>

#include "capture_error.h"

#ifndef KELVARIN_VERSION
// Stands in when the build does not define the version; it ends up in the SWCREATE keyword.
#define KELVARIN_VERSION "0"
#endif

namespace kelvarin_capture {
namespace {

// cfitsio fills a caller's buffer of FLEN_STATUS characters, terminator included; the returned
// string is a copy, so nothing points into the local array.
std::string fitsErrorText(int status) {
    char text[FLEN_STATUS] = {};
    fits_get_errstatus(status, text);
    return text;
}

// Collects the first cfitsio failure; later calls do nothing once status is set.
struct FitsWriter {
    fitsfile* file = nullptr;
    // Has to start at 0, since cfitsio reads it as well as writing it. Passing the same variable
    // to each call lets a long run of writes be checked once at the end.
    int status = 0;

    // Fixed-point notation with the given digits after the point: 0.5 with 6 decimals is written
    // as 0.500000.
    void number(const char* name, double value, int decimals, const char* comment) {
        fits_write_key_fixdbl(file, name, value, decimals, comment, &status);
    }
    void integer(const char* name, long value, const char* comment) {
        fits_write_key_lng(file, name, value, comment, &status);
    }
    void text(const char* name, const std::string& value, const char* comment) {
        fits_write_key_str(file, name, value.c_str(), comment, &status);
    }
};

}  // namespace

std::string isoUtcTime(std::chrono::system_clock::time_point time) {
    const auto since = time.time_since_epoch();
    // The remainder keeps only the part below a second: 1700000000123 ms leaves 123.
    const auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(since).count() % 1000;
    const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[64];
    // tm_year counts from 1900 and tm_mon from 0, so December 2026 is held as 126 and 11.
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03d", utc.tm_year + 1900, utc.tm_mon + 1,
                  utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, static_cast<int>(milliseconds));
    return text;
}

// The order follows the format: the image is created first because keywords go into its header,
// and the pixels come last. Failures after the file exists collect in fits.status and are handled
// together below.
void writeFitsFile(const std::string& path, const Frame& frame, const FitsKeywords& keywords) {
    FitsWriter fits;
    // The disk-file variant takes the name literally (no cfitsio filename syntax) and refuses an
    // existing file.
    fits_create_diskfile(&fits.file, path.c_str(), &fits.status);
    // Checked at once and without any removal: when creation fails, a file already at this path
    // belongs to someone else and has to stay.
    if (fits.status) throw CaptureError("cannot create " + path + ": " + fitsErrorText(fits.status));

    // FITS names the fastest-varying axis first, hence width before height.
    long axes[2] = {frame.width, frame.height};
    fits_create_img(fits.file, frame.bitDepth == 16 ? USHORT_IMG : BYTE_IMG, 2, axes, &fits.status);

    fits.number("EXPTIME", keywords.exposureSeconds, 6, "[s] exposure time");
    fits.integer("GAIN", keywords.gain, "camera gain, 0 to 1000");
    // A value that is not known leaves its keyword out, so a reader cannot mistake a default 0 for
    // a measurement.
    if (keywords.offset) fits.integer("OFFSET", *keywords.offset, "black level");
    fits.integer("XBINNING", keywords.binning, "binning factor, columns");
    fits.integer("YBINNING", keywords.binning, "binning factor, rows");
    fits.number("XPIXSZ", keywords.pixelWidthMicrons, 3, "[um] pixel width, binning included");
    fits.number("YPIXSZ", keywords.pixelHeightMicrons, 3, "[um] pixel height, binning included");
    fits.integer("XORGSUBF", keywords.subframeLeft, "left edge of the saved rectangle");
    fits.integer("YORGSUBF", keywords.subframeTop, "top edge of the saved rectangle");
    if (keywords.ccdTemperature) fits.number("CCD-TEMP", *keywords.ccdTemperature, 2, "[C] sensor temperature");
    fits.text("INSTRUME", keywords.instrument, "camera model");
    fits.text("DATE-OBS", isoUtcTime(frame.exposureStart), "UTC start of the exposure");
    fits.text("IMAGETYP", "Light Frame", "type of image");
    if (keywords.bayerPattern) fits.text("BAYERPAT", *keywords.bayerPattern, "colour filter of the top-left pixels");
    if (const auto& sky = keywords.sky) {
        fits.number("RA", sky->ra, 6, "[deg] J2000 right ascension of the pointing");
        fits.number("DEC", sky->dec, 6, "[deg] J2000 declination of the pointing");
        if (sky->focalLengthMm) fits.number("FOCALLEN", *sky->focalLengthMm, 2, "[mm] focal length");
    }
    fits.text("ROWORDER", "TOP-DOWN", "first row is the top of the image");
    fits.text("SWCREATE", std::string("kelvarin_capture ") + KELVARIN_VERSION, "software that wrote the file");
    fits_write_date(fits.file, &fits.status);

    if (frame.bitDepth == 16) {
        // TUSHORT describes the samples in memory; cfitsio applies BZERO itself, so 40000 is
        // stored as 7232.
        std::vector<uint16_t> samples = frame.samples16();
        fits_write_img(fits.file, TUSHORT, 1, static_cast<LONGLONG>(samples.size()), samples.data(), &fits.status);
    } else {
        // A copy, because cfitsio takes a pointer to non-const data and the frame is const.
        std::vector<uint8_t> samples = frame.bytes;
        fits_write_img(fits.file, TBYTE, 1, static_cast<LONGLONG>(samples.size()), samples.data(), &fits.status);
    }

    // Closing and deleting get a status of their own, so the message still names the first write
    // failure.
    const int writeStatus = fits.status;
    int closeStatus = 0;
    if (writeStatus) {
        // Closes the file and removes it from disk.
        fits_delete_file(fits.file, &closeStatus);
        throw CaptureError("cannot write " + path + ": " + fitsErrorText(writeStatus));
    }
    fits_close_file(fits.file, &closeStatus);
    // Buffered data may reach the disk only on closing, so a full disk can show here first. The
    // handle is gone by then, and the file is removed by name.
    if (closeStatus) {
        std::remove(path.c_str());
        throw CaptureError("cannot write " + path + ": " + fitsErrorText(closeStatus));
    }
}

}  // namespace kelvarin_capture
