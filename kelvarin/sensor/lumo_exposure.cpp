// ARDEN exposures: a shutter-width register plus the firmware's long-exposure timer (codes 52, 53,
// 54), or integration rows plus dummy lines (code 55). Times arrive in whole microseconds.
#include <array>

#include "camera/camera_state.h"
#include "exposure.h"
#include "lumo_access.h"
#include "platform.h"
#include "sensor52_registers.h"
#include "sensor53_program.h"
#include "truncation.h"

namespace kelvarin {
namespace {

// Every short exposure waits this long after cancelling the long-exposure timer.
constexpr uint32_t cancelSettleMs = 100;

// Shutter rows from a time and a row time, kept to 16 bits; the sensor takes at least one row.
uint16_t shutterRows(double microseconds, double rowTime) {
    const auto rows = static_cast<uint16_t>(truncateTowardZero<uint32_t>(microseconds / rowTime));
    return rows == 0 ? 1 : rows;
}

// The pixel clock: 48 MHz in high-speed mode, else 24 MHz.
double pixelClockMHz() { return cameraState().highSpeed == 1 ? 48.0 : 24.0; }

namespace sensor52 {
// A row lasts (r4 + 1) + (r5 - 17) + 242 pixels.
constexpr int linePaddingBase = 17;
constexpr int rowOverheadPixels = 242;
constexpr double maximumShutterRows = 15000;
constexpr double fixedShutterPixels = 180;
constexpr double pixelsPerShutterOffset = 4;
}  // namespace sensor52

namespace sensor53 {
constexpr double maximumIntegrationRows = 65000;
constexpr uint32_t longExposureModeMicroseconds = 1200000;
}  // namespace sensor53

namespace sensor54 {
constexpr uint16_t widthRegister = 0x04;
constexpr uint16_t horizontalBlankRegister = 0x05;
constexpr uint16_t rowModeRegister = 0x22;
constexpr uint16_t columnModeRegister = 0x23;
constexpr uint16_t shutterRowsRegister = 0x09;
constexpr double maximumShutterRows = 15000;
constexpr double pixelsPerMicrosecond = 48;
// Row-time terms by bits 4-5 of the mode registers. The value 3 has no term of its own; the
// largest defined term stands in for it instead of a read past the table.
constexpr std::array<int, 4> rowModeTerm = {331, 673, 999, 999};
constexpr std::array<int, 4> columnModeTerm = {38, 22, 14, 38};
int modeBits(uint16_t reg) { return (reg >> 4) & 3; }
}  // namespace sensor54

namespace sensor55 {
constexpr double rowTimeMicroseconds = 39.21;
constexpr double maximumRows = 640;
constexpr uint8_t rowsHighRegister = 0x08;
constexpr uint8_t rowsLowRegister = 0x10;
constexpr uint8_t dummyLinesHighRegister = 0x2E;
constexpr uint8_t dummyLinesLowRegister = 0x2D;
}  // namespace sensor55

uint8_t highByte(int32_t value) { return static_cast<uint8_t>((value >> 8) & 0xFF); }
uint8_t lowByte(int32_t value) { return static_cast<uint8_t>(value & 0xFF); }

}  // namespace

int32_t setExposure52(uint32_t t) {
    using namespace sensor52;
    CameraState& state = cameraState();
    const double pixel = 1.0 / pixelClockMHz();
    const uint16_t r4 = readLumoRegisterCached(reg52::columnsMinusOne);
    const uint16_t r5 = readLumoRegisterCached(reg52::horizontalBlank);
    const uint16_t r12 = readLumoRegisterCached(reg52::shutterDelay);
    const double rowTime = ((r4 + 1) + (r5 - linePaddingBase) + rowOverheadPixels) * pixel;
    const double fixedShutter = fixedShutterPixels * pixel;
    const double offsetShutter = pixelsPerShutterOffset * r12 * pixel;
    const double longest = maximumShutterRows * rowTime - fixedShutter - offsetShutter;
    if (t > longest) {
        writeLumoRegister(reg52::shutterWidth, static_cast<uint16_t>(maximumShutterRows));
        const uint32_t beyond = truncateTowardZero<uint32_t>(t - longest);
        const int32_t result = sendLongExposureRequest(beyond / 1000);
        state.longExposureArmed = 1;
        return result;
    }
    cancelLongExposure();
    platform::waitMilliseconds(cancelSettleMs);
    const int32_t result =
        writeLumoRegister(reg52::shutterWidth, shutterRows(t + fixedShutter + offsetShutter, rowTime));
    state.longExposureArmed = 0;
    return result;
}

int32_t setExposure53(uint32_t t) {
    using namespace sensor53;
    CameraState& state = cameraState();
    state.longExposureMode = t >= longExposureModeMicroseconds ? 1 : 0;
    const double pixel = 1.0 / (pixelClockMHz() * state.cmosClockFactor);
    const double rowTime = readLumoRegisterCached(reg53::lineLength) * pixel;
    const double longest = maximumIntegrationRows * rowTime;
    if (t > longest) {
        writeLumoRegister(reg53::integrationRows, static_cast<uint16_t>(maximumIntegrationRows));
        const int32_t result = sendLongExposureRequest(truncateTowardZero<uint32_t>((t - longest) / 1000));
        state.longExposureArmed = 1;
        return result;
    }
    if (state.longExposureArmed == 1) {
        // Leaving a long exposure: cancel, program the rows, and go on with the time they give.
        state.longExposureArmed = 0;
        cancelLongExposure();
        platform::waitMilliseconds(cancelSettleMs);
        const uint16_t rows = shutterRows(t, rowTime);
        writeLumoRegister(reg53::integrationRows, rows);
        // t stays whole microseconds, so the second write below can be one row shorter.
        t = truncateTowardZero<uint32_t>(rows * rowTime);
    }
    cancelLongExposure();
    platform::waitMilliseconds(cancelSettleMs);
    const int32_t result = writeLumoRegister(reg53::integrationRows, shutterRows(t, rowTime));
    state.longExposureArmed = 0;
    return result;
}

int32_t setExposure54(uint32_t t) {
    using namespace sensor54;
    const uint16_t r4 = readLumoRegisterUncached(widthRegister);
    const uint16_t r5 = readLumoRegisterUncached(horizontalBlankRegister);
    const uint16_t r22 = readLumoRegisterUncached(rowModeRegister);
    const uint16_t r23 = readLumoRegisterUncached(columnModeRegister);
    const int divisor = (r23 & 7) + 1;
    const int rowPixels = (r4 + 1) / divisor + rowModeTerm[modeBits(r22)] + columnModeTerm[modeBits(r23)] + r5;
    const double rowTime = rowPixels / pixelsPerMicrosecond;
    const double longest = maximumShutterRows * rowTime;
    if (t > longest) {
        writeLumoRegister(shutterRowsRegister, static_cast<uint16_t>(maximumShutterRows));
        return sendLongExposureRequest(truncateTowardZero<uint32_t>((t - longest) / 1000));
    }
    cancelLongExposure();
    platform::waitMilliseconds(cancelSettleMs);
    return writeLumoRegister(shutterRowsRegister, shutterRows(t, rowTime));
}

int32_t setExposure55(int32_t t) {
    using namespace sensor55;
    const double rows = t / rowTimeMicroseconds;
    if (t < maximumRows * rowTimeMicroseconds) {
        const int32_t n = truncateTowardZero<int32_t>(rows);
        writeLumoByteRegister(rowsHighRegister, highByte(n));
        writeLumoByteRegister(rowsLowRegister, lowByte(n));
        writeLumoByteRegister(dummyLinesHighRegister, 0);
        return writeLumoByteRegister(dummyLinesLowRegister, 0);
    }
    constexpr auto fullRows = static_cast<int32_t>(maximumRows);
    writeLumoByteRegister(rowsHighRegister, highByte(fullRows));
    writeLumoByteRegister(rowsLowRegister, lowByte(fullRows));
    const int32_t dummyLines = truncateTowardZero<int32_t>(rows - maximumRows);
    writeLumoByteRegister(dummyLinesHighRegister, highByte(dummyLines));
    return writeLumoByteRegister(dummyLinesLowRegister, lowByte(dummyLines));
}

}  // namespace kelvarin
