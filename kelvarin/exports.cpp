// The export table: one thin function per export. Nothing thrown inside crosses the C boundary;
// an export that fails inside returns its neutral result.
#include "kelvarin/kelvarin.h"

#include <utility>

#include "accessories/cooler.h"
#include "accessories/guide_port.h"
#include "camera/capabilities.h"
#include "camera/controls.h"
#include "camera/discovery.h"
#include "capture/frame_reading.h"
#include "capture/image_delivery.h"
#include "capture/live_capture.h"
#include "capture/image_helpers.h"
#include "capture/tone_curve.h"
#include "sensor/exposure.h"
#include "sensor/gain.h"
#include "sensor/geometry.h"

namespace {

// Result is deduced from the fallback alone, so the fallback must have the export's own return
// type. With a plain 0 in GetTemp, Result would be int and a reading of -10.5 would come back as
// -10. The body's value is converted to Result inside the try.
template <typename Result, typename Body>
Result guarded(Result fallback, Body&& body) noexcept {
    try {
        return std::forward<Body>(body)();
    } catch (...) {
        return fallback;
    }
}

// Chosen by argument count for exports that return void. Nothing is rolled back: state changed or
// bytes written before the throw stay as they are, and the caller gets no sign of the failure.
template <typename Body>
void guarded(Body&& body) noexcept {
    try {
        std::forward<Body>(body)();
    } catch (...) {
    }
}

}  // namespace

using namespace kelvarin;

extern "C" {

KELVARIN_API int32_t KELVARIN_CALL GetNumberOfCameras(void) { return guarded(0, [] { return countCameras(); }); }
KELVARIN_API int32_t KELVARIN_CALL OpenCamera(void) { return guarded(type::none, [] { return openCamera(); }); }
KELVARIN_API int32_t KELVARIN_CALL OpenCameraById(int32_t typeCode) {
    return guarded(type::none, [=] { return openCameraById(typeCode); });
}
KELVARIN_API int32_t KELVARIN_CALL OpeniCamera(int32_t index) {
    return guarded(type::none, [=] { return openCameraAtIndex(index); });
}

KELVARIN_API uint8_t KELVARIN_CALL IsColorCam(void) { return guarded(uint8_t{0}, [] { return isColorCam(); }); }
KELVARIN_API uint8_t KELVARIN_CALL IsAstroCcd(int32_t) { return guarded(uint8_t{0}, [] { return isAstroCcd(); }); }
KELVARIN_API uint8_t KELVARIN_CALL IsHighSpeed(void) { return guarded(uint8_t{0}, [] { return isHighSpeed(); }); }
KELVARIN_API int32_t KELVARIN_CALL GetMaxFrameLength(void) { return guarded(0, [] { return getMaxFrameLength(); }); }
KELVARIN_API void KELVARIN_CALL GetImageFormat(int32_t* width, int32_t* height, int32_t* bits, int32_t* channels) {
    guarded([=] { getImageFormat(width, height, bits, channels); });
}
KELVARIN_API int32_t KELVARIN_CALL GetPattern(void) { return guarded(0, [] { return getPattern(); }); }
KELVARIN_API void KELVARIN_CALL HiFrameMode(int32_t) {}
KELVARIN_API int32_t KELVARIN_CALL GetCameraVariant(void) { return guarded(0, [] { return getCameraVariant(); }); }
KELVARIN_API int32_t KELVARIN_CALL GetCameraDevicetype(int32_t index) {
    return guarded(-1, [=] { return getCameraDevicetype(index); });
}
KELVARIN_API uint8_t KELVARIN_CALL IsControlAvailable(int32_t id) {
    return guarded(uint8_t{0}, [=] { return isControlAvailable(id); });
}
KELVARIN_API double KELVARIN_CALL GetMinValue(int32_t id) { return guarded(0.0, [=] { return getMinValue(id); }); }
KELVARIN_API double KELVARIN_CALL GetMaxValue(int32_t id) { return guarded(0.0, [=] { return getMaxValue(id); }); }
KELVARIN_API double KELVARIN_CALL GetValue(int32_t id) { return guarded(0.0, [=] { return getValue(id); }); }
KELVARIN_API int32_t KELVARIN_CALL SetValue(int32_t id, double value) {
    return guarded(0, [=] { return setValue(id, value); });
}

// The time is stored before the camera is programmed, so it survives an exception and
// SetResolution applies it again later. A result of 0 is no proof of failure: BALOR also returns
// it. A register-block CCD returns whole milliseconds, 12 for 12.7.
KELVARIN_API int32_t KELVARIN_CALL SetExposeTime(double milliseconds) {
    return guarded(0, [=] { return setExposeTime(milliseconds); });
}
// Only the low 16 bits count, so 65536 acts as 0. Unlike the exposure, the gain is stored after
// programming, and an exception leaves the previous one in place.
KELVARIN_API int32_t KELVARIN_CALL SetGain(int32_t gain) { return guarded(0, [=] { return setGain(gain); }); }
// Keeps the low byte, so 256 stores 0. Success returns the camera's type code, not the offset.
KELVARIN_API int32_t KELVARIN_CALL SetOffset(int32_t offset) { return guarded(0, [=] { return setOffset(offset); }); }

// The size in effect can differ from the request: HALVIX turns 640 x 480 into 1280 x 1024. The new
// size is stored before exposure and gain are sent again, so it remains if one of those throws.
KELVARIN_API int32_t KELVARIN_CALL SetResolution(int32_t width, int32_t height) {
    return guarded(0, [=] { return setResolution(width, height); });
}
KELVARIN_API int32_t KELVARIN_CALL SetBin(int32_t horizontal, int32_t vertical) {
    return guarded(0, [=] { return setBin(horizontal, vertical); });
}
KELVARIN_API int32_t KELVARIN_CALL SetSpeed(int32_t fast) { return guarded(0, [=] { return setSpeed(fast); }); }
KELVARIN_API int32_t KELVARIN_CALL SetTransferBit(int32_t bits) { return guarded(0, [=] { return setTransferBit(bits); }); }
KELVARIN_API int32_t KELVARIN_CALL RowNoiseRe(int32_t enabled) { return guarded(0, [=] { return rowNoiseRe(enabled); }); }
KELVARIN_API int32_t KELVARIN_CALL HDRMode(int32_t enabled) { return guarded(0, [=] { return hdrMode(enabled); }); }
KELVARIN_API int32_t KELVARIN_CALL UsbTraffic(int32_t traffic) { return guarded(0, [=] { return usbTraffic(traffic); }); }

// Does nothing until a camera is open. Register-block CCDs receive their stored exposure, gain,
// offset and window here, so those must be set before this call to take effect.
KELVARIN_API void KELVARIN_CALL BeginLive(void) { guarded([] { beginLive(); }); }
KELVARIN_API void KELVARIN_CALL StopLive(void) { guarded([] { stopLive(); }); }
// Returns 0 both when the thread does not start and when allocating its argument throws.
KELVARIN_API uintptr_t KELVARIN_CALL SampleFunc(void) { return guarded(uintptr_t{0}, [] { return sampleFunc(); }); }

// The one call made outside guarded, so lastFrameStatus must not let an exception out.
KELVARIN_API int32_t KELVARIN_CALL GetLastFrameStatus(void) { return lastFrameStatus(); }
// The last four arguments are ignored.
KELVARIN_API void KELVARIN_CALL GetFrame(uint8_t* buffer, int32_t* width, int32_t* height, int32_t* bitDepth, int32_t,
                                         int32_t, int32_t, int32_t) {
    guarded([=] { getFrame(buffer, width, height, bitDepth); });
}
KELVARIN_API void KELVARIN_CALL GetImageData(int32_t outWidth, int32_t outHeight, int32_t outBitDepth, int32_t channels,
                                             uint8_t* buffer) {
    guarded([=] { getImageData(outWidth, outHeight, outBitDepth, channels, buffer); });
}
KELVARIN_API void KELVARIN_CALL GetROIImageData(int32_t left, int32_t top, int32_t roiWidth, int32_t roiHeight,
                                                int32_t outBitDepth, int32_t channels, uint8_t* buffer) {
    guarded([=] { getRoiImageData(left, top, roiWidth, roiHeight, outBitDepth, channels, buffer); });
}

KELVARIN_API void KELVARIN_CALL BeginCooler(int32_t level) { guarded([=] { beginCooler(level); }); }
KELVARIN_API void KELVARIN_CALL StopCooler(void) { guarded([] { stopCooler(); }); }
KELVARIN_API double KELVARIN_CALL GetTemp(void) { return guarded(0.0, [] { return getTemp(); }); }
KELVARIN_API void KELVARIN_CALL GuideControl(int32_t direction, int32_t duration) {
    guarded([=] { guideControl(direction, duration); });
}

// Each of the three setters stores its value and rebuilds the whole table from all three, so their
// order does not affect the final curve. With gamma 1, brightness 10 and contrast 2, entry 100
// becomes (100 + 10) x 2 = 220, and entry 128 reaches 276 and is limited to 255.
KELVARIN_API void KELVARIN_CALL SetGamma(double gamma) { guarded([=] { setGamma(gamma); }); }
KELVARIN_API void KELVARIN_CALL SetBrightness(int32_t brightness) { guarded([=] { setBrightness(brightness); }); }
KELVARIN_API void KELVARIN_CALL SetContrast(double contrast) { guarded([=] { setContrast(contrast); }); }

// The limits are cut to 16 bits: 65535 is the highest usable one, and 65536 becomes 0.
KELVARIN_API void KELVARIN_CALL Bit16To8_Stretch(const uint16_t* source, uint8_t* target, int32_t width,
                                                  int32_t height, uint32_t low, uint32_t high) {
    guarded([=] {
        bit16To8Stretch(source, target, width, height, static_cast<uint16_t>(low), static_cast<uint16_t>(high));
    });
}
// The target needs 192 x 130 x 3 = 74880 bytes whatever the source size.
KELVARIN_API void KELVARIN_CALL HistInfo(int32_t width, int32_t height, const uint16_t* source, uint8_t* target,
                                         int32_t show) {
    // Only the low byte of show is tested, so 256 counts as off.
    guarded([=] { histInfo(width, height, source, target, static_cast<uint8_t>(show) != 0); });
}
// Rows of both buffers include padding: a width of 5 takes 8 bytes per row at depth 8 and 12 at
// depth 16.
KELVARIN_API void KELVARIN_CALL Smooth(int32_t width, int32_t height, int32_t depth, const void* source, void* target,
                                       int32_t show) {
    guarded([=] { smooth(width, height, depth, source, target, static_cast<uint8_t>(show) != 0); });
}

}  // extern "C"
