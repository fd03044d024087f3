// Linked into every DLL of ours on Windows. Each of them carries its own copy of the toolchain's
// runtime (libstdc++, libgcc and winpthreads linked in), so that it imports only Windows' own DLLs
// and never meets another build's runtime DLLs in the host. A copy takes two things from the
// process that nothing in it gives back:
//  - winpthreads allocates one TLS slot for its thread records (TlsAlloc, the first time a thread
//    uses it; thread-local variables live under winpthreads' own keys and take none). A process
//    has 1,088 slots: a host that loaded and unloaded the DLL a thousand times would run out of
//    them and abort;
//  - libstdc++ allocates its emergency exception buffer (about 20 KB) when the DLL loads.
// This file gives both back when the DLL unloads. The DLL's import entries for TlsAlloc and TlsFree
// are defined here, so the linker binds every call of the DLL's code (the runtime's included) to
// a ledger that notes the slots taken and given back; the slots still held and the exception
// buffer are freed by the last handler the DLL runs at unload. Pinning the DLL in the process
// would keep the slots too, but then no host could ever unload it.
//
// What an unloaded DLL leaves behind in the process: for each thread still running that used the
// runtime through the DLL, the runtime's record of that thread (a few hundred bytes; a thread that
// ends while the DLL is loaded gives it back). Nothing else of the runtime: a reloaded DLL starts
// with a runtime as fresh as at the first load. A thread-local object with a destructor would keep
// the DLL loaded until each thread that used it ends (libstdc++ holds a reference for it); the
// DLLs have none.
#include <windows.h>

#include <cstdlib>

namespace __gnu_cxx {
void __freeres() noexcept;  // libstdc++: frees the emergency exception buffer
}

namespace {

using TlsAllocFunction = DWORD(WINAPI*)();
using TlsFreeFunction = BOOL(WINAPI*)(DWORD);

// The slots the DLL's code holds, each as slot + 1 (0: an empty entry). The runtime takes one.
constexpr int ledgerEntries = 16;
volatile LONG ledger[ledgerEntries];

void* kernel32Entry(const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), name));
}

// A slot the ledger has no room for stays unnoted; the load/unload cycle test would show it.
void note(DWORD slot) {
    for (volatile LONG& entry : ledger)
        if (InterlockedCompareExchange(&entry, static_cast<LONG>(slot) + 1, 0) == 0) return;
}

void forget(DWORD slot) {
    for (volatile LONG& entry : ledger)
        if (InterlockedCompareExchange(&entry, 0, static_cast<LONG>(slot) + 1) == static_cast<LONG>(slot) + 1) return;
}

DWORD WINAPI ledgerTlsAlloc() {
    const DWORD slot = reinterpret_cast<TlsAllocFunction>(kernel32Entry("TlsAlloc"))();
    if (slot != TLS_OUT_OF_INDEXES) note(slot);
    return slot;
}

BOOL WINAPI ledgerTlsFree(DWORD slot) {
    forget(slot);
    return reinterpret_cast<TlsFreeFunction>(kernel32Entry("TlsFree"))(slot);
}

// Runs after every static destructor of the DLL, when nothing of it uses the runtime any more.
void releaseRuntime() {
    __gnu_cxx::__freeres();
    const auto free = reinterpret_cast<TlsFreeFunction>(kernel32Entry("TlsFree"));
    for (volatile LONG& entry : ledger) {
        const LONG held = InterlockedExchange(&entry, 0);
        if (held != 0) free(static_cast<DWORD>(held - 1));
    }
}

// Registered before any static object of the DLL is constructed: handlers run in reverse order of
// registration when the DLL unloads, so this one runs last.
__attribute__((constructor(101))) void registerRuntimeRelease() { std::atexit(releaseRuntime); }

}  // namespace

// The import entries (the names the import library of kernel32 would give them).
extern "C" {
extern const TlsAllocFunction tlsAllocImport __asm__("__imp__TlsAlloc@0");
extern const TlsFreeFunction tlsFreeImport __asm__("__imp__TlsFree@4");
const TlsAllocFunction tlsAllocImport = ledgerTlsAlloc;
const TlsFreeFunction tlsFreeImport = ledgerTlsFree;
}
