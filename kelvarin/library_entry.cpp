// The shipped library is the whole core, linked in full. Its load entry point is the toolchain's
// default one, which does nothing and reports success on every notification.
//
// All of the library's state lives in the module, so unloading it forgets the open camera and
// every setting; loaded again, it starts as at the first load. What outlives it: the maker's
// libraries it keeps loaded (Lumo, and VORNCAM after a successful open, stay for the life of the
// process) and, of its runtime, the record of each thread still running that called into it
// (platform/dll_runtime_win32.cpp).
//
// On Windows the library binds its one call into comdlg32 (the save dialog of a preview window's
// toolbar) when it is made instead of at load: Wine's comdlg32 loads winspool, which leaves a
// mutex behind each time it unloads, so a host cycling the library would gain one a cycle.

#if defined(_WIN32)
#include <windows.h>
#include <commdlg.h>

namespace {

using SaveFileNameFunction = BOOL(WINAPI*)(LPOPENFILENAMEA);

BOOL WINAPI saveFileName(LPOPENFILENAMEA dialog) {
    const HMODULE comdlg = LoadLibraryW(L"comdlg32.dll");
    const auto choose =
        comdlg ? reinterpret_cast<SaveFileNameFunction>(GetProcAddress(comdlg, "GetSaveFileNameA")) : nullptr;
    const BOOL chosen = choose ? choose(dialog) : FALSE;
    if (comdlg) FreeLibrary(comdlg);
    return chosen;
}

}  // namespace

// The import entry (the name the import library of comdlg32 would give it).
extern "C" {
extern const SaveFileNameFunction saveFileNameImport __asm__("__imp__GetSaveFileNameA@4");
const SaveFileNameFunction saveFileNameImport = saveFileName;
}
#endif
