// The numbered controls as one table: which models offer each id, its range, what GetValue reads
// and what SetValue stores or forwards. Doubles become integers by truncation toward zero.
#include "controls.h"

#include <array>

#include "accessories/cooler.h"
#include "camera_state.h"
#include "capture/tone_curve.h"
#include "sensor/exposure.h"
#include "sensor/gain.h"
#include "sensor/geometry.h"
#include "sensor/lumo_access.h"
#include "sensor/sensor53_program.h"
#include "sensor/truncation.h"

namespace kelvarin {
namespace {

// Which open models offer a control.
enum class Availability : uint8_t {
    everyModel,
    colourBalance,  // legacy CCDs, HALVIX and a colour type 53
    registerBlockCcd,
    code52Or53,
    code52,
    code53,
    noModel,
};

struct ControlRange {
    double minimum, maximum;
};

struct Control {
    Availability availability;
    ControlRange range;
    bool rangeByModel;  // the balance ids: the range depends on the family (balanceRange)
    double (*read)();
    int32_t (*write)(double value);
};

int32_t truncated(double value) { return truncateTowardZero<int32_t>(value); }
int32_t lowByteOf(double value) { return truncated(value) & 0xFF; }
int32_t flagOf(double value) { return truncated(value) != 0 ? 1 : 0; }

// The HDR control switches type 53 into high-dynamic-range operation with one register write.
constexpr uint16_t hdrOperationMode = 0x28;

CameraState& state() { return cameraState(); }

// What SetValue does per id; the result is the forwarded setter's, or 0.
int32_t storeBrightness(double v) {
    state().brightness = truncated(v);
    rebuildToneLut();
    return 0;
}
// Contrast and gamma are stored as given.
template <double CameraState::*field>
int32_t storeToneFactor(double v) {
    state().*field = v;
    rebuildToneLut();
    return 0;
}
// Every balance change re-sends all three values.
template <int32_t CameraState::*field>
int32_t storeBalance(double v) {
    state().*field = truncated(v);
    applyColourBalance();
    return 0;
}
int32_t forwardGain(double v) { return setGain(truncated(v) & 0xFFFF); }
int32_t forwardOffset(double v) { return setOffset(lowByteOf(v)); }
int32_t forwardExposure(double v) { return setExposeTime(v); }
int32_t forwardSpeed(double v) { return setSpeed(flagOf(v)); }
int32_t forwardTransferBits(double v) { return setTransferBit(truncated(v)); }
int32_t forwardUsbTraffic(double v) { return usbTraffic(lowByteOf(v)); }
int32_t forwardRowNoiseRemoval(double v) { return rowNoiseRe(flagOf(v)); }
// On: one operation-mode write on type 53, nothing elsewhere. Off: HDRMode(0).
int32_t switchHdr(double v) {
    if (truncated(v) == 0) return hdrMode(0);
    if (state().typeCode == type::arden6) writeLumoRegister(reg53::operationMode, hdrOperationMode);
    return 0;
}
int32_t ignoreValue(double) { return 0; }
// A percentage, held to 0..100, to the drive level 0..255.
int32_t forwardCoolerPower(double v) {
    const double percent = v > 100.0 ? 100.0 : (v > 0.0 ? v : 0.0);  // NaN as 0
    beginCooler(lowByteOf(percent / 100.0 * 255.0));
    return 0;
}

// What GetValue reads: a stored setting (integers convert exactly), or 0.0.
template <auto field>
double readSetting() {
    return static_cast<double>(state().*field);
}
double readZero() { return 0.0; }

// clang-format off
using enum Availability;
using State = CameraState;

constexpr std::array<Control, 16> controlTable{{
    // who has it, range, range by model (balance), what GetValue reads, what SetValue does
    {everyModel,       {0, 255},  false, readSetting<&State::brightness>,   storeBrightness},                    // 0
    {everyModel,       {0, 2},    false, readSetting<&State::contrast>,     storeToneFactor<&State::contrast>},  // 1
    {colourBalance,    {0, 0},    true,  readSetting<&State::wbRed>,        storeBalance<&State::wbRed>},        // 2
    {colourBalance,    {0, 0},    true,  readSetting<&State::wbBlue>,       storeBalance<&State::wbBlue>},       // 3
    {colourBalance,    {0, 0},    true,  readSetting<&State::wbGreen>,      storeBalance<&State::wbGreen>},      // 4
    {everyModel,       {0, 2},    false, readSetting<&State::gamma>,        storeToneFactor<&State::gamma>},     // 5
    {everyModel,       {0, 1000}, false, readSetting<&State::gain>,         forwardGain},                        // 6
    {registerBlockCcd, {0, 255},  false, readSetting<&State::offset>,       forwardOffset},                      // 7
    {everyModel,       {0, 0},    false, readSetting<&State::exposureTime>, forwardExposure},                    // 8 ms
    {everyModel,       {0, 1},    false, readZero,                          forwardSpeed},                       // 9
    {everyModel,       {8, 16},   false, readZero,                          forwardTransferBits},                // 10
    {code52Or53,       {0, 30},   false, readZero,                          forwardUsbTraffic},                  // 11
    {code52,           {0, 1},    false, readZero,                          forwardRowNoiseRemoval},             // 12
    {code53,           {0, 1},    false, readZero,                          switchHdr},                          // 13
    {noModel,          {0, 0},    false, getTemp,                           ignoreValue},                        // 14
    {registerBlockCcd, {0, 100},  false, readZero,                          forwardCoolerPower},                 // 15 %
}};
// clang-format on

// Balance ranges by family; models without a balance answer 0..0.
ControlRange balanceRange(CameraTypeCode code) {
    if (isLegacyCcd(code)) return {0, 63};
    if (code == type::arden6) return {50, 200};
    if (code == type::halvix) return {64, 255};
    return {0, 0};
}

bool isAvailable(Availability availability) {
    const CameraState& camera = cameraState();
    const CameraTypeCode code = camera.typeCode;
    switch (availability) {
        case Availability::everyModel:
            return true;
        case Availability::colourBalance:
            return isLegacyCcd(code) || code == type::halvix || (code == type::arden6 && camera.isColor != 0);
        case Availability::registerBlockCcd:
            return isRegisterBlockCcd(code);
        case Availability::code52Or53:
            return code == type::arden1 || code == type::arden6;
        case Availability::code52:
            return code == type::arden1;
        case Availability::code53:
            return code == type::arden6;
        case Availability::noModel:
            break;
    }
    return false;
}

const Control* controlFor(int32_t id) {
    if (id < 0 || id >= static_cast<int32_t>(controlTable.size())) return nullptr;
    return &controlTable[static_cast<size_t>(id)];
}

ControlRange rangeOf(const Control& control) {
    return control.rangeByModel ? balanceRange(cameraState().typeCode) : control.range;
}

}  // namespace

uint8_t isControlAvailable(int32_t id) {
    const Control* control = controlFor(id);
    return control && isAvailable(control->availability) ? 1 : 0;
}

double getMinValue(int32_t id) {
    const Control* control = controlFor(id);
    return control ? rangeOf(*control).minimum : 0.0;
}

double getMaxValue(int32_t id) {
    const Control* control = controlFor(id);
    return control ? rangeOf(*control).maximum : 0.0;
}

double getValue(int32_t id) {
    const Control* control = controlFor(id);
    return control ? control->read() : 0.0;
}

int32_t setValue(int32_t id, double value) {
    const Control* control = controlFor(id);
    return control ? control->write(value) : 0;
}

}  // namespace kelvarin
