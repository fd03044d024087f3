// The camera models by type code: the one name a user types, listings show and files carry
// (capture tool, FITS INSTRUME, INDI driver), a description, and the sensor's pixel size.
#ifndef KELVARIN_TOOLS_MODEL_NAMES_H
#define KELVARIN_TOOLS_MODEL_NAMES_H

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace kelvarin_tools {

struct ModelName {
    int32_t typeCode;
    std::string_view name;         // for --model, file names and INSTRUME
    std::string_view description;  // for listings
    double pixelMicrons;           // square pixels, unbinned
};

inline constexpr std::array modelNames{
    ModelName{0, "ESKAR", "ESKAR", 4.65},
    ModelName{1, "CIRMA", "CIRMA", 5.6},
    ModelName{2, "DELVO", "DELVO", 5.6},
    ModelName{3, "FENRO", "FENRO", 7.4},
    ModelName{10, "GALDI", "GALDI", 6.45},
    ModelName{20, "IRVEL", "IRVEL", 6.45},
    ModelName{51, "BALOR", "BALOR", 5.2},
    ModelName{52, "ARDEN-52", "ARDEN (sub-type 1)", 5.2},
    ModelName{53, "ARDEN-53", "ARDEN (sub-type 6)", 3.75},
    ModelName{54, "ARDEN-54", "ARDEN (sub-type 2)", 5.2},
    ModelName{55, "ARDEN-55", "ARDEN (sub-type 9)", 5.2},
    ModelName{110, "HALVIX", "HALVIX", 5.2},
    ModelName{220, "JOSKA", "JOSKA", 6.45},
    ModelName{385, "KELMO", "KELMO", 5.4},
    ModelName{390, "LORVA", "LORVA (or MIRVA)", 6.0},
    ModelName{694, "NESTO", "NESTO", 4.54},
};

// MIRVA is LORVA's variant and opens under the same type code.
inline constexpr int32_t mirvaTypeCode = 390;

inline const ModelName* findModel(int32_t typeCode) {
    for (const ModelName& model : modelNames)
        if (model.typeCode == typeCode) return &model;
    return nullptr;
}

inline constexpr bool sameNameIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// The type code of a model name (any case; "MIRVA" gives LORVA's code).
inline std::optional<int32_t> typeCodeOfModel(std::string_view name) {
    if (sameNameIgnoringCase(name, "MIRVA")) return mirvaTypeCode;
    for (const ModelName& model : modelNames)
        if (sameNameIgnoringCase(model.name, name)) return model.typeCode;
    return std::nullopt;
}

inline std::string_view modelNameOf(int32_t typeCode) {
    const ModelName* model = findModel(typeCode);
    return model ? model->name : std::string_view{"unknown"};
}

}  // namespace kelvarin_tools

#endif
