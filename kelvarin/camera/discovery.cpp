#include "discovery.h"

#include <cstring>

#include "balordll.h"
#include "camera_state.h"
#include "capture/tone_curve.h"
#include "model_catalogue.h"
#include "sensor/exposure.h"
#include "sensor/geometry.h"
#include "sensor/register_programs.h"

namespace kelvarin {
namespace {

// What a probe found: the type code, and for the ARDEN cameras the colour flag and for LORVA the
// MIRVA variant.
struct ProbeAnswer {
    // Staying at none is what marks a probe as unanswered.
    CameraTypeCode code = type::none;
    bool colour = false;
    bool mirvaVariant = false;

    bool answered() const { return code != type::none; }
};

// The VORNCAM models probed by checkCamera with their probe string.
struct VorncamProbe {
    // Compared with the table text only; the library receives the probe string, which cannot be
    // derived from it: HALVIX is probed as "HALVI-0".
    const char* entry;  // modelProbeTable entry
    const char* probe;
    CameraTypeCode code;
};

// LORVA is not listed because it has two probe strings and needs probeLorva.
constexpr VorncamProbe vorncamProbes[] = {
    {"CIRMA", "CIRMA-0", type::cirma}, {"DELVO", "DELVO-0", type::delvo}, {"ESKAR", "ESKAR-0", type::eskar},
    {"FENRO", "FENRO-0", type::fenro}, {"GALDI", "GALDI-0", type::galdi}, {"IRVEL", "IRVEL-0", type::irvel},
    {"HALVIX", "HALVI-0", type::halvix}, {"JOSKA", "JOSKA-0", type::joska}, {"KELMO", "KELMO-0", type::kelmo},
    {"NESTO", "NESTO-0", type::nesto},
};

// ARDEN EEPROM sub-types and the codes they answer.
struct ArdenSubtype {
    uint8_t subtype;
    CameraTypeCode code;
};
constexpr ArdenSubtype ardenSubtypes[] = {{1, type::arden1}, {2, type::arden2}, {6, type::arden6}, {9, type::arden9}};

// Only a result of exactly 1 counts as present.
bool checkCamera(const char* probe) { return callIfBound(cameraState().vorncam.checkCamera, probe) == 1; }

ProbeAnswer probeBalor() {
    ProbeAnswer answer;
    if (openUSB(0) != 0) answer.code = type::balor;
    return answer;
}

ProbeAnswer probeArden() {
    CameraState& state = cameraState();
    ProbeAnswer answer;
    // Starts at 0 so that a LumoInit call that reports nothing ends the probe on the next test.
    int32_t count = 0;
    callIfBound(state.lumo.LumoInit, state.lumoHandles, &count);
    if (count <= 0) return answer;
    // The first camera found is the one used. The handle is stored before the sub-type is known
    // because the EEPROM read needs it.
    state.lumoHandle = state.lumoHandles[0];
    // Zero-filled so that a read that delivers nothing gives sub-type 0, which matches no row and
    // leaves the probe unanswered.
    uint8_t block[16] = {};
    callIfBound(state.lumo.LumoDbgEepromRead, state.lumoHandle, 0x10, block, 16);
    for (const ArdenSubtype& row : ardenSubtypes)
        if (row.subtype == block[0]) answer.code = row.code;
    // Filled for every sub-type; the open functions decide whether it reaches isColor.
    answer.colour = block[1] == 1;
    return answer;
}

// Both strings lead to type::lorva. The second is tried only when the first fails, and
// mirvaVariant keeps the difference for ccdVariant.
ProbeAnswer probeLorva() {
    ProbeAnswer answer;
    if (checkCamera("LORVA-0")) {
        answer.code = type::lorva;
    } else if (checkCamera("MIRVA-0")) {
        answer.code = type::lorva;
        answer.mirvaVariant = true;
    }
    return answer;
}

ProbeAnswer probeVorncam(const VorncamProbe& model) {
    ProbeAnswer answer;
    if (checkCamera(model.probe)) answer.code = model.code;
    return answer;
}

// Runs the probe of one modelProbeTable entry.
ProbeAnswer probeEntry(const char* entry) {
    if (std::strcmp(entry, "BALOR") == 0) return probeBalor();
    if (std::strcmp(entry, "ARDEN") == 0) return probeArden();
    if (std::strcmp(entry, "LORVA") == 0) return probeLorva();
    for (const VorncamProbe& model : vorncamProbes)
        if (std::strcmp(entry, model.entry) == 0) return probeVorncam(model);
    // An entry name without a probe counts as unanswered, so a walk simply moves on.
    return {};
}

// The probe table entry whose probe can answer this code, or nullptr.
const char* probeEntryFor(CameraTypeCode code) {
    if (code == type::balor) return "BALOR";
    // All ARDEN codes share one entry, so its probe may answer a different sub-type than the one
    // asked for; openCameraById compares the codes afterwards.
    if (isLumoCamera(code)) return "ARDEN";
    if (code == type::lorva) return "LORVA";
    for (const VorncamProbe& model : vorncamProbes)
        if (model.code == code) return model.entry;
    return nullptr;
}

// Steps 1 and 2 of every open: clear the identity, bind both libraries.
void beginOpen() {
    CameraState& state = cameraState();
    state.isColor = 0;
    state.ccdVariant = 0;
    state.lumoHandle = 0;
    state.typeCode = type::eskar;
    state.cameraOpen = 0;
    state.frameSizeSet = 0;
    state.lastFrameStatus = 0;  // no frame call yet
    // Nothing of this session has reached a cooled CCD yet: until its BeginLive it streams frames
    // of an earlier session's register block, which are never delivered.
    state.liveBlock = CcdRegisterBlock{};
    bindLumoLibrary();
    bindVorncamLibrary();
}

CameraTypeCode finishOpen(const ProbeAnswer& answer) {
    CameraState& state = cameraState();
    if (answer.mirvaVariant) state.ccdVariant = 1;
    // Must precede initialiseOpenedCamera, which picks its branch by this code.
    state.typeCode = answer.code;
    state.cameraOpen = 1;
    initialiseOpenedCamera();
    if (answer.code == type::kelmo) {
        callIfBound(state.vorncam.sendForceStop, "KELMO-0");
        callIfBound(state.vorncam.cmosReset, "KELMO-0");
    }
    return answer.code;
}

// No camera answered: the state holds no camera identity, and the VORNCAM module is released once.
CameraTypeCode failOpen() {
    // Also drops the handle that probeArden may have stored. The state then reads eskar while the
    // caller gets none, so success has to be judged by the return value or cameraOpen, not by
    // typeCode.
    CameraState& state = cameraState();
    state.typeCode = type::eskar;
    state.isColor = 0;
    state.ccdVariant = 0;
    state.lumoHandle = 0;
    releaseVorncamLibrary();
    forgetLibraries();
    return type::none;
}

// The HALVIX row of legacy: only the parameters, nothing is sent.
void writeHalvixParameters() {
    LegacyCcdParams& legacy = cameraState().legacy;
    // Starts from an all-zero record, so fields not set below, such as padWords, keep nothing from
    // an earlier model.
    legacy = LegacyCcdParams{};
    legacy.deviceName = halvixDeviceName;
    legacy.lineLength = 1280;
    legacy.speedCode = 3;
    legacy.eightBit = 1;
    legacy.readoutMode = 2;
    legacy.param10 = 32;
}

// Runs before the per-model branch, which may override these values: bitDepth 8 becomes 16 for
// joska, kelmo, lorva and nesto.
void resetSettings() {
    CameraState& state = cameraState();
    state.exposureTime = 0.0;
    state.contrast = 1.0;
    state.gamma = 1.0;
    state.bitDepth = 8;
    state.highSpeed = 0;
    state.wbRed = state.wbGreen = state.wbBlue = 0;
    state.gain = 0;
    state.rowNoiseRemoval = 0;
    state.brightness = 0;
    state.offset = 0;
    state.modeSwitchPending = 0;
    state.binMode = 11;
    state.longExposureMode = 0;
}

// Types 54 and 55 keep the frame size the open gives their library: the raw frame is the image.
void setLibraryFrame(int32_t width, int32_t height) {
    CameraState& state = cameraState();
    state.rawWidth = state.cropWidth = width;
    state.rawHeight = state.cropHeight = height;
    state.cropLeft = state.cropTop = 0;
}

// Colour type 53 opens with a neutral balance inside the controls' range (ratios 1.0).
constexpr int32_t neutralBalance53 = 100;

}  // namespace

void openLegacyCcd() {
    CameraState& state = cameraState();
    const LegacyModelDefaults* row = findLegacyModelDefaults(state.typeCode);
    if (!row) return;
    LegacyCcdParams& legacy = state.legacy;
    legacy = LegacyCcdParams{};
    legacy.deviceName = row->deviceName;
    legacy.lineLength = row->lineLength;
    legacy.padWords = row->padWords;
    legacy.param10 = 32;
    legacy.eightBit = 1;
    legacy.readoutMode = row->readoutMode;
    state.rawWidth = row->rawWidth;
    state.rawHeight = row->rawHeight;
    state.cropWidth = state.width = row->cropWidth;
    state.cropHeight = state.height = row->cropHeight;
    state.cropLeft = row->cropLeft;
    state.cropTop = row->cropTop;
    state.frameSizeSet = 1;
    // No transfer size until the first SetResolution: what an earlier model's mode left would read
    // that model's transfer (or this model's full frame from its binned readout) as a frame.
    state.transferChunkSize = state.transferChunkCount = 0;
    sendLegacyCcdParams();
    uint8_t start = 0xFD;
    callIfBound(state.vorncam.sendInterrupt, legacy.deviceName, 1, &start);
}

void initialiseOpenedCamera() {
    CameraState& state = cameraState();
    resetSettings();
    const LumoApi& lumo = state.lumo;
    const int32_t handle = state.lumoHandle;
    switch (state.typeCode) {
        case type::arden1:
            setResolution(1280, 1024);
            setExposure52(1000);
            applyUsbTraffic(30);
            programSpeed(0);
            state.highSpeed = 0;
            break;
        case type::arden6: {
            if (state.isColor) state.wbRed = state.wbGreen = state.wbBlue = neutralBalance53;
            uint8_t cancel[4] = {};
            callIfBound(lumo.LumoDbgVendorReqWrite, handle, 0xC1, 0, 0, cancel, 4);
            setResolution(1280, 960);
            setExposure53(1000);
            applyUsbTraffic(30);
            programSpeed(0);
            state.highSpeed = 0;
            break;
        }
        case type::arden2:
            programSpeed(0);
            callIfBound(lumo.LumoSetResolution, handle, 2048, 1536);
            setLibraryFrame(2048, 1536);
            callIfBound(lumo.LumoSetExposeTime, handle, 3.0);
            callIfBound(lumo.LumoSetGain, handle, 10);
            break;
        case type::arden9:
            callIfBound(lumo.LumoSetTransferSpeed, handle, 20);
            callIfBound(lumo.LumoSetResolution, handle, 640, 480);
            setLibraryFrame(640, 480);
            callIfBound(lumo.LumoSetExposeTime, handle, 3.0);
            callIfBound(lumo.LumoSetGain, handle, 10);
            break;
        case type::balor:
            SetNoiseReduction(1);
            SetBinning(0);
            state.balorExposureMs = 1000;
            ProgramCamera(1000, 0, 0, 1280, 1024, 10, 10, 10, 10);
            CancelExposure();
            SETBUFFERMODE(1);
            break;
        case type::halvix: writeHalvixParameters(); break;
        case type::joska:
        case type::kelmo:
            state.bitDepth = 16;
            applyRegisterBlockDefaults(state.typeCode);
            break;
        case type::lorva:
            state.bitDepth = 16;
            applyRegisterBlockDefaults(state.typeCode);
            setResolution(3584, 2574);
            break;
        case type::nesto:
            state.bitDepth = 16;
            applyRegisterBlockDefaults(state.typeCode);
            setResolution(3072, 2240);
            break;
        default:
            if (isLegacyCcd(state.typeCode)) openLegacyCcd();
            break;
    }
    rebuildToneLut();
    if (state.typeCode == type::arden9) loadRegisterImage55();
}

// The first entry that answers wins, so with several cameras attached the order of modelProbeTable
// decides which one opens.
CameraTypeCode openCamera() {
    beginOpen();
    // The table has no length; the "END" entry is what stops the walk.
    for (const char* const* entry = modelProbeTable; std::strcmp(*entry, "END") != 0; ++entry) {
        const ProbeAnswer answer = probeEntry(*entry);
        if (!answer.answered()) continue;
        // Only ARDEN sub-types 1 and 6 take the colour flag when found by the walk.
        if (answer.code == type::arden1 || answer.code == type::arden6) cameraState().isColor = answer.colour ? 1 : 0;
        return finishOpen(answer);
    }
    return failOpen();
}

// The old identity is cleared before the code is checked, so even a code with no probe ends the
// previous open.
CameraTypeCode openCameraById(CameraTypeCode code) {
    beginOpen();
    const char* entry = probeEntryFor(code);
    if (!entry) return failOpen();
    const ProbeAnswer answer = probeEntry(entry);
    // Asking for arden1 while a sub-type 6 camera is attached gives arden6 and fails here, rather
    // than opening another model.
    if (answer.code != code) return failOpen();
    // Unlike the walk, this takes the colour flag for sub-types 2 and 9 too.
    if (isLumoCamera(code)) cameraState().isColor = answer.colour ? 1 : 0;
    return finishOpen(answer);
}

CameraTypeCode openCameraAtIndex(int32_t index) {
    // Returns before beginOpen, so a bad index leaves an open camera's state as it was.
    if (index < 0 || index > 15) return type::none;
    return openCameraById(cameraState().detectedTypes[index]);
}

int32_t countCameras() {
    CameraState& state = cameraState();
    bindLumoLibrary();
    bindVorncamLibrary();
    int32_t count = 0;
    for (const char* const* entry = modelProbeTable; std::strcmp(*entry, "END") != 0; ++entry) {
        const ProbeAnswer answer = probeEntry(*entry);
        // Slots fill without gaps in table order. Each entry adds at most one, so several ARDEN
        // cameras count once.
        if (answer.answered()) state.detectedTypes[count++] = answer.code;
    }
    releaseVorncamLibrary();
    // With a camera open the bindings are kept, because its later calls still go through them.
    if (!state.cameraOpen) forgetLibraries();
    return count;
}

}  // namespace kelvarin
