// BeginLive and StopLive: each family's start and stop calls. The stream runs in the family library.
#include "live_capture.h"

#include "balordll.h"
#include "camera/camera_state.h"
#include "platform.h"

namespace kelvarin {
namespace {

constexpr uint8_t legacyLiveStart = 0xFF;

unsigned PLATFORM_THREAD_CALL sampleThread(void* argument) {
    delete static_cast<int*>(argument);
    platform::endThread(0);
}

}  // namespace

void beginLive() {
    CameraState& state = cameraState();
    if (!state.cameraOpen) return;
    const VorncamApi& vorncam = state.vorncam;
    const CameraTypeCode code = state.typeCode;
    if (isLegacyCcd(code)) {
        uint8_t start = legacyLiveStart;
        callIfBound(vorncam.sendInterrupt, state.legacy.deviceName, 1, &start);
        callIfBound(vorncam.beginVideo, state.legacy.deviceName);
    } else if (isRegisterBlockCcd(code)) {
        const auto sendRegister = code == type::lorva ? vorncam.sendRegisterVORNCCDNew : vorncam.sendRegisterVORNCCDOld;
        callIfBound(sendRegister, state.ccd, state.transferChunkSize, &state.transferChunkCount, &state.registerAux);
        state.liveBlock = state.ccd;
        callIfBound(vorncam.beginVideo, state.ccd.deviceName);
    } else if (isLumoCamera(code)) {
        callIfBound(state.lumo.LumoDbgBeginLive, state.lumoHandle);
    } else if (code == type::balor) {
        ThreadedExposure(state.frameBuffer);
    }
    // HALVIX starts its video with the mode switch of its first frame.
}

void stopLive() {
    const CameraState& state = cameraState();
    if (!state.cameraOpen) return;
    if (state.typeCode == type::balor)
        CancelExposure();
    else if (isLumoCamera(state.typeCode))
        callIfBound(state.lumo.LumoDbgStopLive, state.lumoHandle);
    // The CCDs keep streaming: nothing is sent to them.
}

uintptr_t sampleFunc() {
    int* argument = new int(123);
    const uintptr_t handle = platform::startThread(sampleThread, argument);
    if (handle == 0) delete argument;
    return handle;
}

}  // namespace kelvarin
