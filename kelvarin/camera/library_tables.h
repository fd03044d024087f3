// Entry points of the Lumo and VORNCAM libraries, bound by name at every open and discovery.
// An entry point that is missing stays empty, and a call through it is skipped.
#pragma once

#include <type_traits>

#include "lumo.h"
#include "vorncam.h"
#include "platform.h"

namespace kelvarin {

// Entry points Kelvarin calls.
#define KELVARIN_LUMO_ENTRY_POINTS(X)                                                                                 \
    X(LumoInit) X(LumoDbgEepromRead) X(LumoSetResolution) X(LumoSetTransferSpeed) X(LumoSetExposeTime) X(LumoSetGain) \
    X(LumoDbgBeginLive) X(LumoDbgStopLive) X(LumoDbgSetRawDataLength) X(LumoDbgGetRawData) X(LumoDbgVendorReqWrite)   \
    X(LumoDbgI2CWrite) X(LumoDbgI2CRead) X(LumoDbgI2CCacheRead) X(LumoDbgI2CBatchWrite)

#define KELVARIN_VORNCAM_ENTRY_POINTS(X)                                                                              \
    X(checkCamera) X(sendForceStop) X(cmosReset) X(sendInterrupt) X(vendTXD) X(beginVideo) X(sendRegisterVORNCCDOld)  \
    X(sendRegisterVORNCCDNew) X(readUSB2B) X(getTrigStatu) X(getCB118FromInterrupt) X(mVToDegree)                     \
    X(setCB118FromInterrupt) X(closeCamera)

// Bound for completeness; nothing calls them, so their signatures do not matter.
using UncalledEntryPoint = void (*)();

struct LumoApi {
#define KELVARIN_DECLARE_ENTRY(name) decltype(&::name) name;
    KELVARIN_LUMO_ENTRY_POINTS(KELVARIN_DECLARE_ENTRY)
#define KELVARIN_DECLARE_UNCALLED(name) UncalledEntryPoint name;
    LUMO_UNUSED_ENTRY_POINTS(KELVARIN_DECLARE_UNCALLED)
};

struct VorncamApi {
    KELVARIN_VORNCAM_ENTRY_POINTS(KELVARIN_DECLARE_ENTRY)
#undef KELVARIN_DECLARE_ENTRY
#undef KELVARIN_DECLARE_UNCALLED
};

// Loads "Lumo" and fills CameraState::lumo; the module handle is not kept and never released.
void bindLumoLibrary();
// Loads "VORNCAM", keeps the module in CameraState::vorncamModule and fills CameraState::vorncam.
void bindVorncamLibrary();
// Releases the VORNCAM module once; empties its table when that unloaded the library.
void releaseVorncamLibrary();
// Empties both tables while no camera is open, so that no call reaches a maker library (the
// libraries stay loaded as they are; the next open or discovery binds them again).
void forgetLibraries();

// Calls entry(args...) when the entry point is bound; otherwise skips it and yields a zero result.
template <typename Entry, typename... Args>
auto callIfBound(Entry entry, Args... args) {
    using Result = decltype(entry(args...));
    if (!entry) {
        if constexpr (std::is_void_v<Result>)
            return;
        else
            return Result{};
    }
    return entry(args...);
}

}  // namespace kelvarin
