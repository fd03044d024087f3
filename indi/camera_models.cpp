#include "camera_models.h"

#include "model_names.h"

namespace kelvarin_indi {
namespace {

// The on-chip modes of the cooled CCDs, as their size ladders choose them and as they are read
// out: NESTO's 4 x 4 mode averages 1424 columns in pairs, LORVA's 2 x 2 mode sends 1287 lines.
// clang-format off
constexpr std::array<BinnedMode, 3> noChipModes{};
constexpr std::array<CameraModel, 16> models{{
    // {code, start bits, to 16 bits, software bins, cooler, guide port, streams, settings next frame,
    //  cancels exposure, cuts frames, bayer pattern, frame width, frame height, on-chip modes}
    {0,   8,  true,  true,  false, false, false, false, false, true,  nullptr, 1024, 768,  noChipModes},
    {1,   8,  true,  true,  false, false, false, false, false, true,  "GBRG",  640,  480,  noChipModes},
    {2,   8,  true,  true,  false, false, false, false, false, true,  nullptr, 640,  480,  noChipModes},
    {3,   8,  true,  true,  false, false, false, false, false, true,  nullptr, 640,  480,  noChipModes},
    {10,  8,  true,  true,  false, false, false, false, false, true,  nullptr, 1392, 1040, noChipModes},
    {20,  8,  true,  true,  false, false, false, false, false, true,  nullptr, 1392, 1040, noChipModes},
    {51,  8,  false, true,  false, false, true,  true,  true,  false, nullptr, 1280, 1024, noChipModes},
    {52,  8,  false, true,  false, true,  true,  false, false, true,  nullptr, 1280, 1024, noChipModes},
    {53,  8,  true,  true,  false, true,  true,  false, false, true,  "GRBG",  1280, 960,  noChipModes},
    {54,  8,  false, false, false, false, true,  false, false, true,  nullptr, 1280, 1024, noChipModes},
    {55,  8,  false, false, false, false, true,  false, false, true,  nullptr, 1280, 1024, noChipModes},
    {110, 8,  false, false, false, true,  true,  false, false, true,  nullptr, 1280, 1024, noChipModes},
    {220, 16, false, false, true,  false, false, false, false, false, nullptr, 1436, 1050,
     {{{2, 720, 525}, {4, 360, 263}, {}}}},
    {385, 16, false, false, true,  false, false, false, false, false, nullptr, 3328, 2030,
     {{{2, 1664, 1015}, {4, 832, 508}, {}}}},
    {390, 16, false, false, true,  false, false, false, false, false, nullptr, 3584, 2574,
     {{{2, 1792, 1287}, {3, 1196, 858}, {4, 896, 644}}}},
    {694, 16, false, false, true,  false, false, false, false, false, nullptr, 3072, 2240,
     {{{2, 1536, 1120}, {4, 712, 560}, {}}}},
}};
// clang-format on

}  // namespace

// The names of the tools' table are literals: their views end in a NUL.
const char* CameraModel::name() const { return kelvarin_tools::modelNameOf(typeCode).data(); }

double CameraModel::pixelMicrons() const {
    const kelvarin_tools::ModelName* model = kelvarin_tools::findModel(typeCode);
    return model ? model->pixelMicrons : 0.0;
}

std::optional<BinnedMode> CameraModel::mode(int binning) const {
    if (binning == 1 || (binning == 2 && softwareBinning))
        return BinnedMode{binning, frameWidth / binning, frameHeight / binning};
    for (const BinnedMode& m : chipModes)
        if (m.binning == binning) return m;
    return std::nullopt;
}

// Callers must test the result for null. Zero is a real code (ESKAR), so a caller's "no camera"
// value has to be negative, as the -1 in Connect is.
const CameraModel* findCameraModel(int32_t typeCode) {
    // The codes have gaps, 3 then 10 for example, so a code cannot serve as an index.
    for (const CameraModel& model : models)
        if (model.typeCode == typeCode) return &model;
    return nullptr;
}

}  // namespace kelvarin_indi
