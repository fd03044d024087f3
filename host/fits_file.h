// The keyword set written into a FITS header through cfitsio (native builds): the capture tool's
// files and the header INDI's base class makes for the INDI driver get the same cards this way.
#ifndef KELVARIN_HOST_FITS_FILE_H
#define KELVARIN_HOST_FITS_FILE_H

#include <fitsio.h>

#include <vector>

#include "fits_header.h"

namespace kelvarin_host {

// Writes each card into the open header, replacing a card of the same name; cfitsio's status
// convention (nothing is done once *status is set).
void updateFitsCards(fitsfile* file, const std::vector<FitsCard>& cards, int* status);

}  // namespace kelvarin_host

#endif
