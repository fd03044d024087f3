// FITS files through cfitsio: 16-bit frames as BITPIX 16 with BZERO 32768 (unsigned), 8-bit as
// BITPIX 8, written straight from the frame's samples.
#include "fits_file.h"

#include <cstdio>
#include <stdexcept>

namespace kelvarin_host {
namespace {

std::string fitsErrorText(int status) {
    char text[FLEN_STATUS] = {};
    fits_get_errstatus(status, text);
    return text;
}

}  // namespace

void updateFitsCards(fitsfile* file, const std::vector<FitsCard>& cards, int* status) {
    for (const FitsCard& card : cards) {
        if (const auto* text = std::get_if<std::string>(&card.value))
            fits_update_key_str(file, card.name.c_str(), text->c_str(), card.comment.c_str(), status);
        else if (const auto* real = std::get_if<double>(&card.value))
            fits_update_key_fixdbl(file, card.name.c_str(), *real, card.decimals, card.comment.c_str(), status);
        else
            fits_update_key_lng(file, card.name.c_str(), std::get<long>(card.value), card.comment.c_str(), status);
    }
}

void writeFitsFile(const std::string& path, const Frame& frame, const std::vector<FitsCard>& cards,
                   const std::string& software) {
    fitsfile* file = nullptr;
    int status = 0;
    // The disk-file variant takes the name literally (no cfitsio filename syntax) and refuses an
    // existing file.
    fits_create_diskfile(&file, path.c_str(), &status);
    if (status) throw std::runtime_error("cannot create " + path + ": " + fitsErrorText(status));

    long axes[2] = {frame.width, frame.height};
    fits_create_img(file, frame.bits == 16 ? USHORT_IMG : BYTE_IMG, 2, axes, &status);
    updateFitsCards(file, cards, &status);
    fits_write_key_str(file, "SWCREATE", software.c_str(), "software that wrote the file", &status);
    fits_write_date(file, &status);
    const auto count = static_cast<LONGLONG>(frame.width) * frame.height;
    // cfitsio reads the samples without changing them (the pointer is not const in its API).
    void* samples = const_cast<uint8_t*>(frame.samples);
    fits_write_img(file, frame.bits == 16 ? TUSHORT : TBYTE, 1, count, samples, &status);

    const int writeStatus = status;
    int closeStatus = 0;
    if (writeStatus) {
        fits_delete_file(file, &closeStatus);
        throw std::runtime_error("cannot write " + path + ": " + fitsErrorText(writeStatus));
    }
    fits_close_file(file, &closeStatus);
    if (closeStatus) {
        std::remove(path.c_str());
        throw std::runtime_error("cannot write " + path + ": " + fitsErrorText(closeStatus));
    }
}

}  // namespace kelvarin_host
