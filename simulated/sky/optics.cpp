#include "optics.h"

#include <array>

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
            return "ARDEN";
    }
}

}  // namespace simsky
