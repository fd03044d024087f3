// The model capability table: one row per type code.
#include "capabilities.h"

#include <array>

#include "camera_state.h"

namespace kelvarin {
namespace {

// How a flag of the table is answered: fixed, or the ARDEN colour flag.
enum class Flag : uint8_t { no, yes, colourFlag };

// One row of the table. The rows are filled by position, so the members must keep the order of the
// table's columns.
struct ModelCapabilities {
    CameraTypeCode code;
    Flag colour;
    bool astroCcd;
    bool highSpeed;
    // Not derivable from the format columns: type::eskar lists 1024 x 768 at 8 bits, 786432 bytes,
    // but its limit is 4718592, six times that.
    int32_t maxFrameLength;
    // When false, the format columns are zeros that getImageFormat never hands out.
    bool hasFormat;
    int32_t width, height, bits, channels;
    int32_t pattern;  // a colour type 53 answers 2 instead
};

constexpr Flag no = Flag::no, yes = Flag::yes, colourFlag = Flag::colourFlag;

// The size must match the rows: an extra row fails to compile, but a missing one leaves a
// zero-filled entry at the end.
constexpr std::array<ModelCapabilities, 16> capabilityTable{{
    // code         colour      astro  fast   max frame   format                    pattern
    {type::eskar, yes, true, true, 4718592, true, 1024, 768, 8, 1, 0},
    {type::cirma, yes, true, true, 921600, true, 640, 480, 8, 1, 0},
    {type::delvo, yes, true, true, 921600, true, 640, 480, 8, 1, 0},
    {type::fenro, yes, true, true, 921600, true, 640, 480, 8, 1, 0},
    {type::galdi, yes, true, true, 27675648, true, 1392, 1040, 8, 1, 0},
    {type::irvel, yes, true, true, 27675648, true, 1392, 1040, 8, 1, 0},
    {type::balor, no, false, false, 3932160, true, 1280, 1024, 8, 1, 0},
    {type::arden1, colourFlag, false, true, 3932160, true, 1280, 1024, 8, 1, 0},
    {type::arden6, colourFlag, false, true, 3932160, true, 1280, 960, 8, 1, 0},
    {type::arden2, no, false, true, 3932160, false, 0, 0, 0, 0, 0},
    {type::arden9, no, false, true, 3932160, false, 0, 0, 0, 0, 0},
    {type::halvix, yes, false, false, 2621440, true, 1280, 1024, 8, 1, 1},
    {type::joska, no, true, false, 4523400, true, 1436, 1050, 16, 1, 0},
    {type::kelmo, no, true, false, 40535040, true, 3328, 2030, 16, 1, 0},
    {type::lorva, no, true, false, 27675648, true, 3584, 2574, 16, 1, 0},
    {type::nesto, no, true, true, 27675648, true, 3584, 2574, 16, 1, 0},
}};

// Searches by the current type code on each call, so answers follow cameraState() with nothing
// cached. Returns null when no row matches, which callers must test; a found row is static and
// stays valid.
const ModelCapabilities* openModel() {
    const CameraTypeCode code = cameraState().typeCode;
    for (const ModelCapabilities& row : capabilityTable)
        if (row.code == code) return &row;
    return nullptr;
}

// The colour flag is passed on as stored, not reduced to 0 or 1.
uint8_t answer(Flag flag) {
    switch (flag) {
        case Flag::yes:
            return 1;
        case Flag::colourFlag:
            return cameraState().isColor;
        case Flag::no:
            break;
    }
    return 0;
}

}  // namespace

uint8_t isColorCam() {
    const ModelCapabilities* model = openModel();
    return model ? answer(model->colour) : 0;
}

uint8_t isAstroCcd() {
    const ModelCapabilities* model = openModel();
    return model && model->astroCcd ? 1 : 0;
}

uint8_t isHighSpeed() {
    const ModelCapabilities* model = openModel();
    return model && model->highSpeed ? 1 : 0;
}

int32_t getMaxFrameLength() {
    const ModelCapabilities* model = openModel();
    return model ? model->maxFrameLength : 0;
}

void getImageFormat(int32_t* width, int32_t* height, int32_t* bits, int32_t* channels) {
    const ModelCapabilities* model = openModel();
    // Checked before the first write, so the caller gets all four values or none. With none, its
    // variables keep what they held, and no return value tells it so.
    if (!model || !model->hasFormat || !width || !height || !bits || !channels) return;
    *width = model->width;
    *height = model->height;
    *bits = model->bits;
    *channels = model->channels;
}

int32_t getPattern() {
    const CameraState& state = cameraState();
    // Answered before the lookup because the pattern depends on the opened camera's colour flag,
    // which a constant row cannot hold.
    if (state.typeCode == type::arden6) return state.isColor != 0 ? 2 : 0;
    const ModelCapabilities* model = openModel();
    return model ? model->pattern : 0;
}

int32_t getCameraVariant() {
    const CameraState& state = cameraState();
    // The type is tested too, so a variant of 1 counts for type::lorva alone.
    return state.typeCode == type::lorva && state.ccdVariant == 1 ? 1 : 0;
}

int32_t getCameraDevicetype(int32_t index) {
    // Keeps the index inside the 16 slots. A slot not yet written reads 0, since the state starts
    // zero-filled, so only a bad index gives -1 by itself.
    if (index < 0 || index > 15) return -1;
    return cameraState().detectedTypes[index];
}

}  // namespace kelvarin
