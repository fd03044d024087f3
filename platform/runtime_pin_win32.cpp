// Linked into every DLL of ours on Windows: pins the toolchain's runtime DLLs (the ones
// cmake/Win32Runtime.cmake puts beside ours), so that unloading our DLLs never unloads them.
// winpthreads takes a TLS slot at each load and never frees it (a process has 1,088), libgcc keeps
// key destructors there, and libstdc++ registers its thread-local variables with libgcc anew at
// each load: loaded once and kept, the runtime costs one slot per process.
#include <windows.h>

namespace {

constexpr const wchar_t* runtimeDlls[] = {L"libstdc++-6.dll", L"libgcc_s_dw2-1.dll", L"libwinpthread-1.dll"};

struct RuntimePin {
    RuntimePin() {
        for (const wchar_t* name : runtimeDlls) {
            HMODULE module = nullptr;
            GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_PIN, name, &module);
        }
    }
};
const RuntimePin runtimePin;

}  // namespace
