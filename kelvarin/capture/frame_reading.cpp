// GetFrame: one frame through the open camera's family library, turned into a plain image in the
// caller's buffer: cut, reassembled, tone-mapped (8 bits) and optionally binned.
#include "frame_reading.h"

#include <algorithm>
#include <array>
#include <cmath>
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

// How long a poll may wait for a frame: the exposure time plus the margin, in milliseconds.
double frameWaitBound(double exposureMs) {
    const double ms = exposureMs > 0 ? exposureMs : 0;
    return ms + frameWaitMarginMs;
}

// Polls until done() holds, waiting pollIntervalMs between tries; false once bound ms have passed
// on the steady clock (a single wait may last longer than asked), counted in whole microseconds.
template <typename Done>
bool pollUntil(Done done, double bound) {
    const double start = platform::steadyMilliseconds();
    const int64_t boundUs = std::llround(bound * 1000.0);
    while (!done()) {
        if (std::llround((platform::steadyMilliseconds() - start) * 1000.0) >= boundUs) return false;
        platform::waitMilliseconds(pollIntervalMs);
    }
    return true;
}

// Whether size bytes from offset stay inside a frame buffer of the open model.
bool fitsFrameBuffer(uint64_t offset, uint64_t size) {
    return offset + size <= static_cast<uint64_t>(std::max(getMaxFrameLength(), 0));
}

// Bytes of the raw frame of the state's geometry, rows padded to 4 bytes.
uint64_t rawFrameBytes() {
    const CameraState& state = cameraState();
    return paddedRowBytes(static_cast<size_t>(std::max(state.rawWidth, 0)), bytesPerSample(state.bitDepth)) *
           static_cast<uint64_t>(std::max(state.rawHeight, 0));
}

// Whether the state's crop rectangle lies inside a raw frame at rawOffset that fits the frame buffer.
bool cropInside(size_t rawOffset) {
    const CameraState& state = cameraState();
    const bool inside = state.cropLeft >= 0 && state.cropTop >= 0 && state.cropWidth >= 0 && state.cropHeight >= 0 &&
                        int64_t{state.cropLeft} + state.cropWidth <= state.rawWidth &&
                        int64_t{state.cropTop} + state.cropHeight <= state.rawHeight;
    return inside && fitsFrameBuffer(rawOffset, rawFrameBytes());
}

// Whether target takes the frame of geometry as it is: its size (halved by software binning still
// to come where binning counts), and a depth a frame converts to.
bool takesAsItIs(const FrameTarget* target, const FrameGeometry& geometry, bool binningCounts) {
    const bool binning = cameraState().binMode == 22;
    if (!target || (binning && !binningCounts)) return false;
    const int32_t width = binning ? geometry.width / 2 : geometry.width;
    const int32_t height = binning ? geometry.height / 2 : geometry.height;
    return target->width == width && target->height == height && (target->bits == 8 || target->bits == 16);
}

// Rows of the cut kept between frames: a row corrected or curved on its way to the next stage.
std::vector<uint8_t>& cutRows() {
    static std::vector<uint8_t> rows;
    return rows;
}

// The stages a row of the crop rectangle passes through, in order: row-noise correction and the
// tone curve (8 bits), 2 x 2 binning with the row below, the depth conversion. Each row goes
// through all of them before the next is read, so the frame is read once and written once.
struct CutStages {
    const uint8_t* raw;  // first raw row
    size_t rawStride, left, width;
    int32_t bits;
    uint8_t rowNoiseThreshold;  // 0: no row-noise correction
    const uint8_t* curve;       // null: the identity curve
    uint8_t* scratch[3];        // rows of the cut, each width samples

    // Crop row r as the raw frame holds it.
    const uint8_t* samples(size_t r) const { return raw + r * rawStride + left * static_cast<size_t>(bits / 8); }

    // Crop row r corrected and curved where it has to be (into into, returned, in one pass), else
    // the raw row.
    const uint8_t* row(size_t r, uint8_t* into) const {
        if (bits != 8 || (!rowNoiseThreshold && !curve)) return samples(r);
        if (rowNoiseThreshold)
            correctRowNoise(raw + r * rawStride, left, width, rowNoiseThreshold, into, curve);
        else
            frameKernels().toneCurve(samples(r), width, into, width, width, 1, curve);
        return into;
    }
};

// Writes the cut of stages into height rows of outBits samples outStride apart at out, binned
// where binning: into the caller's image, or to the start of the buffer that holds the raw frame
// (at the frame's depth; every row lands before the raw rows still to be read).
void runCut(const CutStages& stages, bool binning, size_t height, uint8_t* out, size_t outStride, int32_t outBits) {
    const size_t width = stages.width;
    const size_t outWidth = binning ? width / 2 : width;
    const size_t outRowBytes = outWidth * static_cast<size_t>(outBits / 8);
    const size_t outHeight = binning ? height / 2 : height;
    const FrameKernelTable& kernels = frameKernels();
    const auto convert = [&](const uint8_t* from, uint8_t* to) {
        if (stages.bits == outBits)
            std::memmove(to, from, outRowBytes);
        else
            convertDepth(from, 0, stages.bits, to, 0, outBits, static_cast<int32_t>(outWidth), 1);
    };
    for (size_t k = 0; k < outHeight; ++k) {
        uint8_t* target = out + k * outStride;
        if (!binning) {
            // Straight into the target where the depth stays.
            const uint8_t* samples = stages.row(k, stages.bits == outBits ? target : stages.scratch[0]);
            if (samples != target) convert(samples, target);
        } else {
            uint8_t* binned = stages.bits == outBits ? target : stages.scratch[2];
            if (stages.bits == 16)
                kernels.binRow16(binned, stages.samples(2 * k), stages.samples(2 * k + 1), outWidth);
            else if (stages.curve && !stages.rowNoiseThreshold)  // the curve inside the binning
                kernels.curveBinRow8(binned, stages.samples(2 * k), stages.samples(2 * k + 1), outWidth, stages.curve);
            else
                kernels.binRow8(binned, stages.row(2 * k, stages.scratch[0]), stages.row(2 * k + 1, stages.scratch[1]),
                                outWidth);
            if (binned != target) convert(binned, target);
        }
        std::memset(target + outRowBytes, 0, outStride - outRowBytes);  // row padding
    }
}

// Cuts the state's crop rectangle out of the raw frame at rawOffset, once the transfer is known
// complete, with the row-noise correction where rowNoiseThreshold is set, the tone curve at 8 bits
// and software binning, in one pass: straight into target where it takes the frame as it is, at
// its depth, else to the start of the buffer (rows padded, binned rows packed). A short transfer
// (nothing cut) when the rectangle does not lie inside the raw frame.
FrameStatus cutFrame(uint8_t* buffer, size_t rawOffset, FrameGeometry& geometry, const FrameTarget* target,
                     uint8_t rowNoiseThreshold = 0) {
    const CameraState& state = cameraState();
    if (!cropInside(rawOffset)) return FrameStatus::shortTransfer;
    const int32_t bytes = bytesPerSample(state.bitDepth);
    const size_t width = static_cast<size_t>(state.cropWidth);
    const size_t height = static_cast<size_t>(state.cropHeight);
    const size_t rawStride = paddedRowBytes(static_cast<size_t>(state.rawWidth), static_cast<size_t>(bytes));
    const bool binning = state.binMode == 22;
    const bool identity = isIdentityCurve(state.toneLut);
    std::vector<uint8_t>& rows = cutRows();
    if (rows.size() < 3 * width * 2) rows.resize(3 * width * 2);  // kept: at most the widest crop's rows
    const CutStages stages{buffer + rawOffset + static_cast<size_t>(state.cropTop) * rawStride,
                           rawStride,
                           static_cast<size_t>(state.cropLeft),
                           width,
                           state.bitDepth,
                           rowNoiseThreshold,
                           identity ? nullptr : state.toneLut,
                           {rows.data(), rows.data() + 2 * width, rows.data() + 4 * width}};
    const bool asItIs = takesAsItIs(target, geometry, true);
    if (binning) {
        geometry.width /= 2;
        geometry.height /= 2;
    }
    const int32_t outBits = asItIs ? target->bits : state.bitDepth;
    const size_t outBytes = static_cast<size_t>(bytesPerSample(outBits));
    const size_t outWidth = static_cast<size_t>(geometry.width);
    // The buffer keeps binned rows packed, as GetFrame delivers them; every other image has padded rows.
    const size_t outStride = asItIs || !binning ? paddedRowBytes(outWidth, outBytes) : outWidth * outBytes;
    if (asItIs && !binning && !rowNoiseThreshold && state.bitDepth == 8 && outBits == 8) {
        // The curve alone: one kernel call over the whole rectangle.
        applyToneCurveRows(stages.raw + stages.left, rawStride, target->data, outStride, width, height, state.toneLut);
    } else {
        runCut(stages, binning, height, asItIs ? target->data : buffer, outStride, outBits);
    }
    geometry.rowBytes = outStride;
    geometry.finished = true;
    geometry.inTarget = asItIs;
    return FrameStatus::delivered;
}

// The image is the crop rectangle: a frame whose rectangle is not the size reported is not cut.
bool cropIsImage() {
    const CameraState& state = cameraState();
    return state.cropWidth == state.width && state.cropHeight == state.height;
}

// The legacy CCDs and HALVIX transfer 2 x padWords bytes of padding, then the raw frame.
FrameStatus readLegacy(uint8_t* buffer, FrameGeometry& geometry, const FrameTarget* target) {
    CameraState& state = cameraState();
    if (state.modeSwitchPending) {
        runHalvixModeSwitch();
        platform::waitMilliseconds(halvixPauseMs);
        state.modeSwitchPending = 0;
    }
    const uint64_t transferBytes = uint64_t{state.transferChunkSize} * state.transferChunkCount;
    const uint64_t frameBytes = 2 * uint64_t{state.legacy.padWords} + rawFrameBytes();
    if (transferBytes < frameBytes || !fitsFrameBuffer(0, transferBytes) || !cropIsImage())
        return FrameStatus::shortTransfer;
    const int read = callIfBound(state.vorncam.readUSB2B, state.legacy.deviceName, state.transferChunkSize,
                                 state.transferChunkCount, buffer, &state.readPosition);
    if (read == 0) return FrameStatus::shortTransfer;
    return cutFrame(buffer, 2 * size_t{state.legacy.padWords}, geometry, target);
}

FrameStatus readBalor(uint8_t* buffer) {
    CameraState& state = cameraState();
    ThreadedExposure(state.frameBuffer);
    const double bound = frameWaitBound(std::max(state.exposureTime, static_cast<double>(state.balorExposureMs)));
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

FrameStatus readLumo(uint8_t* buffer, FrameGeometry& geometry, const FrameTarget* target) {
    CameraState& state = cameraState();
    const LumoApi& lumo = state.lumo;
    const uint64_t rawBytes = rawFrameBytes();
    if (!cropIsImage() || !fitsFrameBuffer(lumoHeaderBytes, rawBytes)) return FrameStatus::shortTransfer;
    int32_t received = 0;
    const auto frameReady = [&] {
        return callIfBound(lumo.LumoDbgGetRawData, state.lumoHandle, buffer, &received) != 0;
    };
    if (!pollUntil(frameReady, frameWaitBound(state.exposureTime))) return FrameStatus::timedOut;
    if (received < 0 || static_cast<uint64_t>(received) < lumoHeaderBytes + rawBytes) return FrameStatus::shortTransfer;

    // Type 53 sends its 16-bit samples most significant byte first: each becomes little-endian.
    if (state.bitDepth == 16 && state.typeCode == type::arden6) {
        uint8_t* raw = buffer + lumoHeaderBytes;
        swapSamples(raw, raw, 0, rawBytes / 2);
    }
    const bool rowNoise = state.rowNoiseRemoval && state.rawWidth == int32_t{rowNoiseRowBytes} && state.bitDepth == 8;
    return cutFrame(buffer, lumoHeaderBytes, geometry, target, rowNoise ? (state.gain <= 800 ? 245 : 200) : 0);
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

// Reassembles the transfer, which lies in buffer or, for the line interleave, in transfer, into
// the image of geometry.
void reassemble(const ReassemblyRule& rule, uint8_t* buffer, const uint8_t* transfer, const FrameGeometry& geometry) {
    const CameraState& state = cameraState();
    const size_t skip = rule.skipsLineOffset ? state.ccd.lineOffset : 0;
    const size_t count = static_cast<size_t>(geometry.width) * static_cast<size_t>(geometry.height);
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
            interleaveLines(buffer, transfer, skip, geometry.width, geometry.height);
            break;
        case Reassembly::none:
            break;
    }
}

// The image lines of a register-block frame, each straight from the transfer at the target's
// depth, for the rules that map each transferred line to one image line.
struct TransferLines {
    Reassembly rule;
    const uint8_t* transfer;
    size_t skip, width, height;
    int32_t bits;

    void line(size_t row, uint8_t* out) const {
        switch (rule) {
            case Reassembly::swap:
                swapSamplesToDepth(out, transfer, skip + row * width, width, bits);
                break;
            case Reassembly::interleave:  // even lines first in the transfer, then the odd ones
                swapSamplesToDepth(out, transfer, skip + (row % 2 ? height / 2 : 0) * width + row / 2 * width, width,
                                   bits);
                break;
            case Reassembly::sumPairs:
                sumSamplePairs(out, transfer, skip + 2 * row * width, width);
                break;
            case Reassembly::averagePairs:
                averageSamplePairs(out, transfer, skip + 2 * row * width, width);
                break;
            case Reassembly::none:
                break;
        }
    }
};

// One transferred line at the target's depth, kept between frames, for a scaled target.
std::vector<uint8_t>& scaledLine() {
    static std::vector<uint8_t> line;
    return line;
}

// Writes the image of geometry straight into target, line by line from the transfer, where the
// rule maps each transferred line to one image line at the target's depth, and the target takes
// the frame as it is or has a scaling plan; false (nothing written) for any other rule, size,
// depth or binning.
bool reassembleInto(const ReassemblyRule& rule, const uint8_t* transfer, const FrameGeometry& geometry,
                    const FrameTarget& target) {
    const CameraState& state = cameraState();
    const bool pairs = rule.rule == Reassembly::sumPairs || rule.rule == Reassembly::averagePairs;
    const bool lineRule = rule.rule == Reassembly::swap ||
                          (rule.rule == Reassembly::interleave && geometry.height % 2 == 0) ||
                          (pairs && target.bits == 16);
    if (!lineRule || geometry.bitDepth != 16) return false;
    const bool asItIs = takesAsItIs(&target, geometry, false);
    const bool scaled = !asItIs && target.scaling && state.binMode != 22 && (target.bits == 8 || target.bits == 16);
    if (!asItIs && !scaled) return false;
    const size_t width = static_cast<size_t>(geometry.width);
    const size_t height = static_cast<size_t>(geometry.height);
    const size_t skip = rule.skipsLineOffset ? state.ccd.lineOffset : 0;
    const TransferLines lines{rule.rule, transfer, skip, width, height, target.bits};
    const size_t stride = paddedRowBytes(static_cast<size_t>(target.width), static_cast<size_t>(target.bits / 8));
    if (asItIs) {
        for (size_t row = 0; row < height; ++row) lines.line(row, target.data + row * stride);
        return true;
    }
    std::vector<uint8_t>& line = scaledLine();
    if (line.size() < width * 2) line.resize(width * 2);  // kept: at most the widest frame's line
    struct Context {
        const TransferLines& lines;
        uint8_t* line;
    } context{lines, line.data()};
    const auto lineOf = [](const void* c, size_t row) -> const uint8_t* {
        const Context& at = *static_cast<const Context*>(c);
        at.lines.line(row, at.line);
        return at.line;
    };
    scaleNearest(SourceRows{geometry.width, geometry.height, lineOf, &context},
                 ImageRows{target.data, stride, target.width, target.height}, static_cast<size_t>(target.bits / 8),
                 *target.scaling);
    return true;
}

// The image a register-block transfer holds: the lines as read where the transfer is the image
// (LORVA reads 1287 lines in its 1792 x 1292 mode), else the state's size. False when the lines
// read cannot hold that image.
bool registerBlockImage(const ReassemblyRule* rule, FrameGeometry& geometry) {
    const CameraState& state = cameraState();
    const CcdRegisterBlock& ccd = state.ccd;
    if (rule && rule->rule == Reassembly::none) {
        geometry.width = ccd.lineSize;
        geometry.height = ccd.verticalSize;
    }
    const uint64_t lineSamples = uint64_t{ccd.lineSize} * ccd.verticalSize;
    const uint64_t perResult =
        rule && (rule->rule == Reassembly::sumPairs || rule->rule == Reassembly::averagePairs) ? 2 : 1;
    const uint64_t results = uint64_t(std::max(geometry.width, 0)) * uint64_t(std::max(geometry.height, 0));
    return results * perResult <= lineSamples;
}

// Whether the camera streams frames of the mode in ccd: it was sent with a BeginLive since the
// open (an open clears the block sent, device name included).
bool streamsCurrentMode() {
    const CcdRegisterBlock& sent = cameraState().liveBlock;
    const CcdRegisterBlock& mode = cameraState().ccd;
    return sent.deviceName && sent.deviceName == mode.deviceName && sent.hBin == mode.hBin && sent.vBin == mode.vBin &&
           sent.lineSize == mode.lineSize && sent.verticalSize == mode.verticalSize &&
           sent.lineOffset == mode.lineOffset;
}

FrameStatus readRegisterBlock(uint8_t* buffer, FrameGeometry& geometry, const FrameTarget* target) {
    CameraState& state = cameraState();
    const VorncamApi& vorncam = state.vorncam;
    const ReassemblyRule* rule = findReassembly(state.typeCode, state.width);
    // The transfer holds lineOffset samples, then the lines: whatever the chunk count in force
    // (that of the last BeginLive), a transfer shorter than the frame is no frame, and neither is
    // one of another mode than the camera was sent.
    const uint64_t transferBytes = uint64_t{state.transferChunkSize} * state.transferChunkCount;
    const uint64_t frameBytes =
        2 * (uint64_t{state.ccd.lineOffset} + uint64_t{state.ccd.lineSize} * state.ccd.verticalSize);
    if (transferBytes < frameBytes || !streamsCurrentMode() || !fitsFrameBuffer(0, transferBytes) ||
        !registerBlockImage(rule, geometry))
        return FrameStatus::shortTransfer;
    if (state.typeCode == type::lorva && (callIfBound(vorncam.getTrigStatu, state.ccd.deviceName) & 0xFF) != 0)
        platform::waitMilliseconds(triggerWaitMs);
    uint8_t* transfer = buffer;
    if (rule && rule->rule == Reassembly::interleave) {
        std::vector<uint8_t>& kept = interleaveTransfer();
        if (kept.size() < transferBytes) kept.resize(transferBytes);
        transfer = kept.data();
    }
    const int read = callIfBound(vorncam.readUSB2B, state.ccd.deviceName, state.transferChunkSize,
                                 state.transferChunkCount, transfer, &state.readPosition);
    if (read == 0) return FrameStatus::shortTransfer;
    if (rule && target && reassembleInto(*rule, transfer, geometry, *target)) {
        geometry.inTarget = geometry.finished = true;
        return FrameStatus::delivered;
    }
    if (rule) reassemble(*rule, buffer, transfer, geometry);
    return FrameStatus::delivered;
}

FrameStatus readByFamily(uint8_t* buffer, FrameGeometry& geometry, const FrameTarget* target) {
    const CameraTypeCode code = cameraState().typeCode;
    if (isLegacyCcd(code) || code == type::halvix) return readLegacy(buffer, geometry, target);
    if (code == type::balor) return readBalor(buffer);
    if (isLumoCamera(code)) return readLumo(buffer, geometry, target);
    if (isRegisterBlockCcd(code)) return readRegisterBlock(buffer, geometry, target);
    return FrameStatus::refused;  // no read path: no frame
}

// Tone curve on every sample of every row of an 8-bit image (never on row padding), then software
// binning (the two in one pass), on the image of geometry at the start of the buffer. A cut frame
// has had both.
FrameStatus finishImage(uint8_t* buffer, FrameGeometry& geometry) {
    if (geometry.finished) return FrameStatus::delivered;
    const CameraState& state = cameraState();
    const size_t width = static_cast<size_t>(std::max(geometry.width, 0));
    const size_t height = static_cast<size_t>(std::max(geometry.height, 0));
    const int32_t bytes = bytesPerSample(geometry.bitDepth);
    if (!fitsFrameBuffer(0, uint64_t{geometry.rowBytes} * height)) return FrameStatus::shortTransfer;
    const bool binning = state.binMode == 22;
    const uint8_t* curve = geometry.bitDepth == 8 && !isIdentityCurve(state.toneLut) ? state.toneLut : nullptr;
    if (curve && !binning)
        applyToneCurveRows(buffer, geometry.rowBytes, buffer, geometry.rowBytes, width, height, curve);
    if (binning) {
        if (geometry.bitDepth == 16)
            binInPlace16(buffer, geometry.width, geometry.height);
        else
            binInPlace8(buffer, geometry.width, geometry.height, curve);  // the curve inside the binning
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

FrameStatus readFrame(uint8_t* buffer, FrameGeometry& geometry, const FrameTarget* target) {
    const CameraState& state = cameraState();
    if (!state.cameraOpen) return recordFrameStatus(FrameStatus::noCamera);
    if (!buffer) return recordFrameStatus(FrameStatus::refused);
    // A model without a size yet (JOSKA, KELMO, HALVIX, BALOR and types 54 and 55 before their first
    // SetResolution), a size of no area (54 and 55 take any), or a depth whose samples no frame
    // holds (SetTransferBit(12)) has no frame: nothing is read.
    if (!state.frameSizeSet || state.width <= 0 || state.height <= 0 || (state.bitDepth != 8 && state.bitDepth != 16))
        return recordFrameStatus(FrameStatus::refused);
    const size_t width = static_cast<size_t>(std::max(state.width, 0));
    const size_t bytes = static_cast<size_t>(bytesPerSample(state.bitDepth));
    const bool cut = isLegacyCcd(state.typeCode) || state.typeCode == type::halvix || isLumoCamera(state.typeCode);
    geometry = {state.width, state.height, state.bitDepth, cut ? paddedRowBytes(width, bytes) : width * bytes};
    FrameStatus status = readByFamily(buffer, geometry, target);
    if (!cut) geometry.rowBytes = static_cast<size_t>(std::max(geometry.width, 0)) * bytes;
    if (status == FrameStatus::delivered) status = finishImage(buffer, geometry);
    // Binning a frame one sample wide or high leaves no image.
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
