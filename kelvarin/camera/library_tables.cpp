#include "library_tables.h"

#include "camera_state.h"

namespace kelvarin {

#define KELVARIN_BIND_ENTRY(name) api.name = reinterpret_cast<decltype(api.name)>(platform::findEntry(module, #name));

void bindLumoLibrary() {
    const platform::Module module = platform::loadModule("Lumo");
    LumoApi& api = cameraState().lumo;
    KELVARIN_LUMO_ENTRY_POINTS(KELVARIN_BIND_ENTRY)
    LUMO_UNUSED_ENTRY_POINTS(KELVARIN_BIND_ENTRY)
}

void bindVorncamLibrary() {
    CameraState& state = cameraState();
    const platform::Module module = platform::loadModule("VORNCAM");
    state.vorncamModule = module;
    VorncamApi& api = state.vorncam;
    KELVARIN_VORNCAM_ENTRY_POINTS(KELVARIN_BIND_ENTRY)
}

#undef KELVARIN_BIND_ENTRY

void releaseVorncamLibrary() {
    CameraState& state = cameraState();
    platform::releaseModule(state.vorncamModule);
    // An earlier successful open may still hold the library, and its camera stays usable; once the
    // last reference is gone the table is emptied so that no call reaches an unloaded library.
    if (!platform::isModuleLoaded("VORNCAM")) {
        state.vorncamModule = nullptr;
        state.vorncam = VorncamApi{};
    }
}

void forgetLibraries() {
    CameraState& state = cameraState();
    state.lumo = LumoApi{};
    state.vorncam = VorncamApi{};
}

}  // namespace kelvarin
