/*
 * Keeps the fixed table of camera models and finds a row by the type code the library reports. The
 * table is a compile-time constant with static storage, so the row pointers handed out stay valid
 * for the whole run and can be read from the camera thread and the event loop without a lock.
 */
#include "camera_models.h"

#include <array>

namespace kelvarin_indi {
namespace {

// clang-format off
constexpr std::array<CameraModel, 16> models{{
    // {code, name, pixel um, start bits, to 16 bits, bins, cooler, guide port, streams, settings next frame,
    //  bayer pattern, fallback width, fallback height}
    {0,    "ESKAR",   4.65, 8,  true,  true,  false, false, false, false, nullptr, 1024, 768},
    {1,    "CIRMA",   5.6,  8,  true,  true,  false, false, false, false, "GBRG",  640,  480},
    {2,    "DELVO",   5.6,  8,  true,  true,  false, false, false, false, nullptr, 640,  480},
    {3,    "FENRO",   7.4,  8,  true,  true,  false, false, false, false, nullptr, 640,  480},
    {10,   "GALDI",   6.45, 8,  true,  true,  false, false, false, false, nullptr, 1392, 1040},
    {20,   "IRVEL",   6.45, 8,  true,  true,  false, false, false, false, nullptr, 1392, 1040},
    {51,   "BALOR",   5.2,  8,  false, true,  false, false, true,  true,  nullptr, 1280, 1024},
    {52,   "ARDEN-1", 5.2,  8,  false, true,  false, true,  true,  false, nullptr, 1280, 1024},
    {53,   "ARDEN-6", 3.75, 8,  true,  true,  false, true,  true,  false, "GRBG",  1280, 960},
    {54,   "ARDEN-2", 5.2,  8,  false, false, false, false, true,  false, nullptr, 1280, 1024},
    {55,   "ARDEN-9", 5.2,  8,  false, false, false, false, true,  false, nullptr, 1280, 1024},
    {110,  "HALVIX",  5.2,  8,  false, false, false, true,  true,  false, nullptr, 1280, 1024},
    {220,  "JOSKA",   6.45, 16, false, false, true,  false, false, false, nullptr, 1436, 1050},
    {385,  "KELMO",   5.4,  16, false, false, true,  false, false, false, nullptr, 3328, 2030},
    {390,  "LORVA",   6.0,  16, false, false, true,  false, false, false, nullptr, 3584, 2574},
    {694,  "NESTO",   4.54, 16, false, false, true,  false, false, false, nullptr, 3584, 2574},
}};
// clang-format on

}  // namespace

// Callers must test the result for null. Zero is a real code (ESKAR), so a caller's "no camera"
// value has to be negative, as the -1 in Connect is.
const CameraModel* findCameraModel(int32_t typeCode) {
    // The codes have gaps, 3 then 10 for example, so a code cannot serve as an index.
    for (const CameraModel& model : models)
        if (model.typeCode == typeCode) return &model;
    return nullptr;
}

}  // namespace kelvarin_indi
