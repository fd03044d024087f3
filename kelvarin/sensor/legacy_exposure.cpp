// Legacy CCD exposure: a long-exposure millisecond count and a rolling-shutter line count.
#include "camera/camera_state.h"
#include "exposure.h"
#include "legacy_commands.h"
#include "platform.h"
#include "truncation.h"

namespace kelvarin {
namespace {

// Rows of a frame d and the short and long overheads b and c (ms) of one readout mode.
struct LegacyFrameTiming {
    double rows;
    double shortOverhead;
    double longOverhead;
};

struct LegacyTimingRow {
    CameraTypeCode code;
    LegacyFrameTiming fullFrame;  // readoutMode 0
    LegacyFrameTiming binned;     // any other readoutMode
    double lineTimeNormal;        // e (ms) at speedCode 0
    double lineTimeFast;          // e (ms) at any other speedCode
};

constexpr LegacyTimingRow legacyTimings[] = {
    // code        full frame: d, b, c     binned: d, b, c        e normal, fast
    {type::eskar, {787, 0.224, 4.9}, {479, 1.2, 5.98}, 0.0996, 0.054},
    {type::cirma, {503, 0.23, 3.2}, {299, 0.845, 3.8}, 0.066, 0.037},
    {type::delvo, {503, 0.23, 3.2}, {299, 0.845, 3.8}, 0.066, 0.037},
    {type::fenro, {503, 0.23, 3.2}, {299, 0.845, 3.8}, 0.066, 0.037},
    {type::galdi, {1049, 0.225, 8.15}, {479, 2.38, 10.29}, 0.13, 0.07},
    {type::irvel, {1049, 0.229, 8.15}, {479, 2.579, 11.14}, 0.1302, 0.07},
};

const LegacyTimingRow* findLegacyTiming(CameraTypeCode code) {
    for (const LegacyTimingRow& row : legacyTimings)
        if (row.code == code) return &row;
    return nullptr;
}

constexpr uint8_t longCountCommand = 0x04;
constexpr uint8_t shutterLinesCommand = 0x05;
constexpr uint32_t waitBetweenCommandsMs = 10;

}  // namespace

LegacyExposureSplit splitLegacyExposure(double x, double d, double e, double b, double c) {
    double q = 0.0;
    double p = 0.0;
    if (x <= d * e + b) {
        p = d - (x - b) / e;
    } else {
        const double longest = d * e + c;  // M
        q = x > longest ? static_cast<double>(truncateTowardZero<int64_t>(x - longest)) + 1.0 : 1.0;
        p = (longest + q - x) / e;
    }
    // The unsigned count takes a negative q as 0; p is clamped into 0..d.
    LegacyExposureSplit split{truncateTowardZero<uint32_t>(q), truncateTowardZero<int32_t>(p)};
    if (split.shutterLines > d) split.shutterLines = static_cast<int32_t>(d);
    if (split.shutterLines < 0) split.shutterLines = 0;
    return split;
}

int32_t setLegacyExposure(uint32_t microseconds) {
    const CameraState& state = cameraState();
    const LegacyTimingRow* timing = findLegacyTiming(state.typeCode);
    // Without a bound library (no camera opened yet, or a failed open released it) there is nothing
    // to send, and so no reason to block the caller for the wait between the commands.
    if (!timing || !state.vorncam.sendInterrupt) return 0;
    // Below 1 ms the fraction counts; longer times drop their sub-millisecond part.
    const double x = microseconds < 1000 ? microseconds / 1000.0 : static_cast<double>(microseconds / 1000);
    const LegacyFrameTiming& frame = state.legacy.readoutMode == 0 ? timing->fullFrame : timing->binned;
    const double lineTime = state.legacy.speedCode == 0 ? timing->lineTimeNormal : timing->lineTimeFast;
    const LegacyExposureSplit split =
        splitLegacyExposure(x, frame.rows, lineTime, frame.shortOverhead, frame.longOverhead);

    const uint32_t q = split.longCount;
    uint8_t longCount[4] = {longCountCommand, static_cast<uint8_t>(q >> 16), static_cast<uint8_t>(q >> 8),
                            static_cast<uint8_t>(q)};
    sendLegacyCommand(longCount, 4);
    platform::waitMilliseconds(waitBetweenCommandsMs);
    const auto p = static_cast<uint16_t>(split.shutterLines);
    uint8_t shutterLines[3] = {shutterLinesCommand, static_cast<uint8_t>(p >> 8), static_cast<uint8_t>(p)};
    return sendLegacyCommand(shutterLines, 3);
}

}  // namespace kelvarin
