/*
 * Finds a camera model's pixel size by an exact search of a small table, and turns the bus's
 * optical state into the angular width of a star. ardenModel supplies the table's keys for the
 * ARDEN cameras, so its strings and the table rows must stay identical.
 */
#include "optics.h"

#include <array>
#include <cmath>

namespace simsky {
namespace {

struct ModelOptics {
    std::string_view model;
    double pixelMicrons;  // square pixels
};

constexpr std::array<ModelOptics, 17> opticsTable{{
    {"ESKAR", 4.65},
    {"CIRMA", 5.6},
    {"DELVO", 5.6},
    {"FENRO", 7.4},
    {"GALDI", 6.45},
    {"IRVEL", 6.45},
    {"BALOR", 5.2},
    {"ARDEN:1", 5.2},
    {"ARDEN:6", 3.75},
    {"ARDEN:2", 5.2},
    {"ARDEN:9", 5.2},
    {"HALVIX", 5.2},
    {"JOSKA", 6.45},
    {"KELMO", 5.4},
    {"LORVA", 6.0},
    {"MIRVA", 6.0},
    {"NESTO", 4.54},
}};

constexpr double unknownModelPixelMicrons = 5.2;

}  // namespace

double pixelMicrons(std::string_view model) {
    for (const ModelOptics& row : opticsTable)
        if (row.model == model) return row.pixelMicrons;
    return unknownModelPixelMicrons;
}

double starFwhmArcsec() {
    const double focal = simbus_focal_length(), aperture = simbus_aperture();
    constexpr double wavelengthMm = 550e-6;
    const double diffraction = 1.03 * wavelengthMm / aperture / arcsecond;
    const double blur = SIMBUS_LENS_BLUR_UM * 1e-3 / focal / arcsecond;
    // Travel in mm times aperture over focal length is the disc's diameter, and the second
    // division by focal length makes it an angle: 100 um at f/2 gives 0.05 mm.
    const double defocus = std::abs(simbus_focus() - simbus_best_focus()) * 1e-3 * aperture / focal / focal / arcsecond;
    const double seeing = simbus_seeing();
    return std::sqrt(seeing * seeing + diffraction * diffraction + blur * blur + defocus * defocus);
}

std::string_view ardenModel(int subtype) {
    switch (subtype) {
        case 1:
            return "ARDEN:1";
        case 2:
            return "ARDEN:2";
        case 6:
            return "ARDEN:6";
        case 9:
            return "ARDEN:9";
        default:
            // No table row has this name, so pixelMicrons answers it with the fallback of 5.2.
            return "ARDEN";
    }
}

}  // namespace simsky
