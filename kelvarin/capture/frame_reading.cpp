// GetFrame: one frame through the open camera's family library, turned into a plain image in the
// caller's buffer: cut, reassembled, tone-mapped (8 bits) and optionally binned.
#include "frame_reading.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "balordll.h"
#include "camera/camera_state.h"
#include "camera/capabilities.h"
#include "frame_kernels.h"
#include "halvix_mode_switch.h"
#include "platform.h"
#include "sensor/truncation.h"

namespace kelvarin {
namespace {

constexpr size_t lumoHeaderBytes = 5;
constexpr uint32_t pollIntervalMs = 1;
constexpr uint32_t triggerWaitMs = 1000;
constexpr int32_t balorFastWidth = 1280;
constexpr double balorShortestExposureMs = 100;

int32_t bytesPerSample(int32_t bits) { return bits == 16 ? 2 : 1; }

// How long a poll may wait for a frame: the exposure time plus the margin, in whole milliseconds.
uint32_t frameWaitBound(double exposureMs) {
    const double ms = exposureMs > 0 ? exposureMs : 0;
    return truncateTowardZero<uint32_t>(ms + frameWaitMarginMs);
}

// Polls until done() holds, waiting pollIntervalMs between tries; false once bound ms have passed.
template <typename Done>
bool pollUntil(Done done, uint32_t bound) {
    for (uint32_t waited = 0; !done(); waited += pollIntervalMs) {
        if (waited >= bound) return false;
        platform::waitMilliseconds(pollIntervalMs);
    }
    return true;
}

// Whether size bytes from offset stay inside a frame buffer of the open model.
bool fitsFrameBuffer(uint64_t offset, uint64_t size) {
    return offset + size <= static_cast<uint64_t>(std::max(getMaxFrameLength(), 0));
}

// Cuts the state's crop rectangle out of the raw frame at rawOffset. A rectangle outside the raw
// frame (a model whose geometry was never set) leaves the buffer as read.
void cropFrame(uint8_t* buffer, size_t rawOffset) {
    const CameraState& state = cameraState();
    const int32_t bytes = bytesPerSample(state.bitDepth);
    const CropRectangle crop{state.cropLeft, state.cropTop, state.cropWidth, state.cropHeight};
    const bool inside = crop.left >= 0 && crop.top >= 0 && crop.width >= 0 && crop.height >= 0 &&
                        int64_t{crop.left} + crop.width <= state.rawWidth &&
                        int64_t{crop.top} + crop.height <= state.rawHeight;
    const uint64_t rawBytes = paddedRowBytes(static_cast<size_t>(std::max(state.rawWidth, 0)), bytes) *
                              static_cast<uint64_t>(std::max(state.rawHeight, 0));
    if (!inside || !fitsFrameBuffer(rawOffset, rawBytes)) return;
    cropInPlace(buffer, rawOffset, state.rawWidth, bytes, crop);
}

FrameStatus readLegacy(uint8_t* buffer) {
    CameraState& state = cameraState();
    if (state.modeSwitchPending) {
        runHalvixModeSwitch();
        platform::waitMilliseconds(halvixPauseMs);
        state.modeSwitchPending = 0;
    }
    if (!fitsFrameBuffer(0, uint64_t{state.transferChunkSize} * state.transferChunkCount))
        return FrameStatus::shortTransfer;
    const int read = callIfBound(state.vorncam.readUSB2B, state.legacy.deviceName, state.transferChunkSize,
                                 state.transferChunkCount, buffer, &state.readPosition);
    if (read == 0) return FrameStatus::shortTransfer;
    cropFrame(buffer, 2 * size_t{state.legacy.padWords});
    return FrameStatus::delivered;
}

FrameStatus readBalor(uint8_t* buffer) {
    CameraState& state = cameraState();
    ThreadedExposure(state.frameBuffer);
    const uint32_t bound = frameWaitBound(std::max(state.exposureTime, static_cast<double>(state.balorExposureMs)));
    if (!pollUntil([] { return isExposing() == 0; }, bound)) return FrameStatus::timedOut;
    const bool fast = state.exposureTime <= balorShortestExposureMs && state.width == balorFastWidth;
    state.balorExposureMs =
        fast ? static_cast<int32_t>(balorShortestExposureMs) : truncateTowardZero<int32_t>(state.exposureTime);
    const int32_t gain = state.gain;
    ProgramCamera(state.balorExposureMs, 0, 0, state.width, state.height, gain, gain, gain, gain);
    const uint64_t bytes = uint64_t(std::max(state.width, 0)) * uint64_t(std::max(state.height, 0));
    if (bytes > balorFrameBufferBytes) return FrameStatus::shortTransfer;
    std::memcpy(buffer, state.frameBuffer, bytes);
    return FrameStatus::delivered;
}

FrameStatus readLumo(uint8_t* buffer) {
    CameraState& state = cameraState();
    const LumoApi& lumo = state.lumo;
    const int32_t bytes = bytesPerSample(state.bitDepth);
    const uint64_t rawBytes = uint64_t(std::max(state.rawWidth, 0)) * uint64_t(std::max(state.rawHeight, 0)) * bytes;
    int32_t received = 0;
    const auto frameReady = [&] {
        return callIfBound(lumo.LumoDbgGetRawData, state.lumoHandle, buffer, &received) != 0;
    };
    if (!pollUntil(frameReady, frameWaitBound(state.exposureTime))) return FrameStatus::timedOut;
    if (received >= 0 && static_cast<uint64_t>(received) < lumoHeaderBytes + rawBytes)
        return FrameStatus::shortTransfer;

    if (state.bitDepth == 16 && state.typeCode == type::arden6) {
        const uint64_t pairs = uint64_t(std::max(state.width, 0)) * uint64_t(std::max(state.height, 0));
        if (fitsFrameBuffer(0, 2 * pairs)) rewritePairs(buffer, pairs);
    }
    if (state.rowNoiseRemoval && state.rawWidth == rowNoiseRowBytes && state.bitDepth == 8 &&
        fitsFrameBuffer(lumoHeaderBytes, rawBytes))
        correctRowNoise(buffer + lumoHeaderBytes, state.rawHeight, state.gain <= 800 ? 245 : 200);
    cropFrame(buffer, lumoHeaderBytes);
    return FrameStatus::delivered;
}

// How a register-block model's transfer becomes the image, by model and width.
enum class Reassembly { none, swap, sumPairs, averagePairs, interleave };

struct ReassemblyRule {
    CameraTypeCode code;
    int32_t width;  // 0: any other width of the model
    Reassembly rule;
    bool skipsLineOffset;
};

constexpr std::array<ReassemblyRule, 9> reassemblyRules{{
    {type::joska, 360, Reassembly::sumPairs, false},
    {type::joska, 0, Reassembly::swap, false},
    {type::kelmo, 3328, Reassembly::interleave, true},
    {type::kelmo, 1664, Reassembly::swap, true},
    {type::kelmo, 832, Reassembly::sumPairs, true},
    {type::nesto, 3072, Reassembly::swap, true},
    {type::nesto, 1536, Reassembly::swap, true},
    {type::nesto, 712, Reassembly::averagePairs, true},
    {type::lorva, 0, Reassembly::none, false},
}};

const ReassemblyRule* findReassembly(CameraTypeCode code, int32_t width) {
    const ReassemblyRule* fallback = nullptr;
    for (const ReassemblyRule& rule : reassemblyRules) {
        if (rule.code != code) continue;
        if (rule.width == width) return &rule;
        if (rule.width == 0) fallback = &rule;
    }
    return fallback;
}

// The line interleave cannot run in place: its transfer is read into this buffer, kept between
// frames, and interleaved from there into the caller's.
std::vector<uint8_t>& interleaveTransfer() {
    static std::vector<uint8_t> transfer;
    return transfer;
}

// Reassembles the transfer, which lies in buffer or, for the line interleave, in transfer.
void reassemble(const ReassemblyRule& rule, uint8_t* buffer, const uint8_t* transfer, size_t transferBytes) {
    const CameraState& state = cameraState();
    const size_t width = static_cast<size_t>(std::max(state.width, 0));
    const size_t height = static_cast<size_t>(std::max(state.height, 0));
    const size_t skip = rule.skipsLineOffset ? state.ccd.lineOffset : 0;
    const size_t count = width * height;
    const size_t samplesPerResult = rule.rule == Reassembly::sumPairs || rule.rule == Reassembly::averagePairs ? 2 : 1;
    const uint64_t samplesRead = uint64_t{2} * (skip + uint64_t{count} * samplesPerResult);
    if (samplesRead > transferBytes || !fitsFrameBuffer(0, 2 * uint64_t{count})) return;
    switch (rule.rule) {
        case Reassembly::swap:
            swapSamples(buffer, buffer, skip, count);
            break;
        case Reassembly::sumPairs:
            sumSamplePairs(buffer, buffer, skip, count);
            break;
        case Reassembly::averagePairs:
            averageSamplePairs(buffer, buffer, skip, count);
            break;
        case Reassembly::interleave:
            interleaveLines(buffer, transfer, skip, state.width, state.height);
            break;
        case Reassembly::none:
            break;
    }
}

FrameStatus readRegisterBlock(uint8_t* buffer) {
    CameraState& state = cameraState();
    const VorncamApi& vorncam = state.vorncam;
    if (state.typeCode == type::lorva && (callIfBound(vorncam.getTrigStatu, state.ccd.deviceName) & 0xFF) != 0)
        platform::waitMilliseconds(triggerWaitMs);
    const uint64_t transferBytes = uint64_t{state.transferChunkSize} * state.transferChunkCount;
    if (!fitsFrameBuffer(0, transferBytes)) return FrameStatus::shortTransfer;
    const ReassemblyRule* rule = findReassembly(state.typeCode, state.width);
    uint8_t* transfer = buffer;
    if (rule && rule->rule == Reassembly::interleave) {
        std::vector<uint8_t>& kept = interleaveTransfer();
        if (kept.size() < transferBytes) kept.resize(transferBytes);
        transfer = kept.data();
    }
    const int read = callIfBound(vorncam.readUSB2B, state.ccd.deviceName, state.transferChunkSize,
                                 state.transferChunkCount, transfer, &state.readPosition);
    if (read == 0) return FrameStatus::shortTransfer;
    if (rule) reassemble(*rule, buffer, transfer, transferBytes);
    return FrameStatus::delivered;
}

FrameStatus readByFamily(uint8_t* buffer) {
    const CameraTypeCode code = cameraState().typeCode;
    if (isLegacyCcd(code) || code == type::halvix) return readLegacy(buffer);
    if (code == type::balor) return readBalor(buffer);
    if (isLumoCamera(code)) return readLumo(buffer);
    if (isRegisterBlockCcd(code)) return readRegisterBlock(buffer);
    return FrameStatus::delivered;  // no read path: the buffer keeps its contents
}

// Tone curve on 8-bit frames and software binning, on the image at the start of the buffer. An
// image of the state's geometry that would not fit a frame buffer is not delivered.
FrameStatus finishImage(uint8_t* buffer, FrameGeometry& geometry) {
    const CameraState& state = cameraState();
    const uint64_t samples = uint64_t(std::max(state.width, 0)) * uint64_t(std::max(state.height, 0));
    const int32_t bytes = bytesPerSample(state.bitDepth);
    if (!fitsFrameBuffer(0, samples * bytes)) return FrameStatus::shortTransfer;
    if (state.bitDepth == 8) applyToneCurve(buffer, samples, state.toneLut);
    if (state.binMode == 22) {
        if (state.bitDepth == 16)
            binInPlace16(buffer, state.width, state.height);
        else
            binInPlace8(buffer, state.width, state.height);
        geometry.width /= 2;
        geometry.height /= 2;
        geometry.rowBytes = static_cast<size_t>(geometry.width) * bytes;  // binned rows are packed
    }
    return FrameStatus::delivered;
}

}  // namespace

FrameStatus recordFrameStatus(FrameStatus status) {
    cameraState().lastFrameStatus = static_cast<int32_t>(status);
    return status;
}

FrameStatus readFrame(uint8_t* buffer, FrameGeometry& geometry) {
    const CameraState& state = cameraState();
    if (!state.cameraOpen) return recordFrameStatus(FrameStatus::noCamera);
    if (!buffer) return recordFrameStatus(FrameStatus::refused);
    const size_t width = static_cast<size_t>(std::max(state.width, 0));
    const size_t bytes = static_cast<size_t>(bytesPerSample(state.bitDepth));
    const bool cut = isLegacyCcd(state.typeCode) || state.typeCode == type::halvix || isLumoCamera(state.typeCode);
    geometry = {state.width, state.height, state.bitDepth, cut ? paddedRowBytes(width, bytes) : width * bytes};
    FrameStatus status = readByFamily(buffer);
    if (status == FrameStatus::delivered) status = finishImage(buffer, geometry);
    // A geometry of no size (no SetResolution yet, or a size taken as given and not positive) is
    // no image, whatever the camera sent.
    if (status == FrameStatus::delivered && (geometry.width <= 0 || geometry.height <= 0))
        status = FrameStatus::refused;
    return recordFrameStatus(status);
}

void getFrame(uint8_t* buffer, int32_t* width, int32_t* height, int32_t* bitDepth) {
    if (cameraState().cameraOpen && (!width || !height || !bitDepth)) {
        recordFrameStatus(FrameStatus::refused);
        return;
    }
    FrameGeometry geometry{};
    if (readFrame(buffer, geometry) == FrameStatus::delivered) {
        *width = geometry.width;
        *height = geometry.height;
        *bitDepth = geometry.bitDepth;
    }
}

int32_t lastFrameStatus() { return cameraState().lastFrameStatus; }

}  // namespace kelvarin
