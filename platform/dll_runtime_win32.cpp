// Linked into every DLL of ours on Windows. Each of them carries its own copy of the toolchain's
// runtime (libstdc++, libgcc and winpthreads linked in), so that it imports only Windows' own DLLs
// and never meets another build's runtime DLLs in the host. A copy takes things from the process
// that nothing in it gives back:
//  - winpthreads allocates one TLS slot for its thread records (TlsAlloc, the first time a thread
//    uses it; thread-local variables live under winpthreads' own keys and take none). A process
//    has 1,088 slots: a host that loaded and unloaded the DLL a thousand times would run out of
//    them and abort;
//  - winpthreads keeps a record of each thread that used it (a duplicate of the thread's handle
//    and an event), given back only when the thread ends while the DLL is loaded; its lock over
//    thread-local keys holds two semaphores; neither is closed at unload;
//  - libstdc++ allocates its emergency exception buffer (about 20 KB) when the DLL loads.
// This file gives all of it back when the DLL unloads. The DLL's import entries for TlsAlloc,
// TlsFree and the calls that open or close synchronisation handles (CreateEvent, CreateSemaphore,
// CreateThread, DuplicateHandle, CloseHandle) are defined here, so the linker binds every call of
// the DLL's code (the runtime's included) to ledgers that note the slots and handles taken and
// given back. The last handler the DLL runs at unload ends the runtime's record of the unloading
// thread as the runtime does when a thread ends, then frees the exception buffer and closes every
// slot and handle still held. Pinning the DLL in the process would keep them too, but then no host
// could ever unload it.
//
// What an unloaded DLL leaves behind in the process: for each thread other than the unloading one
// still running that used the runtime through the DLL, the memory of the runtime's record of that
// thread (a few hundred bytes; its handles are closed; a thread that ends while the DLL is loaded
// gives all of it back). Nothing else of the runtime: a reloaded DLL starts with a runtime as fresh
// as at the first load. A thread-local object with a destructor would keep the DLL loaded until
// each thread that used it ends (libstdc++ holds a reference for it); the DLLs have none. A handle
// the DLL's code opens is closed by the DLL's code (none is handed to a caller to close), so one
// still noted at unload is the DLL's own.
#include <windows.h>

#include <cstdlib>

namespace __gnu_cxx {
void __freeres() noexcept;  // libstdc++: frees the emergency exception buffer
}

// winpthreads' TLS callback: with DLL_THREAD_DETACH it ends the calling thread's record (runs the
// thread's key destructors, closes the record's handles, gives back its memory).
extern "C" PIMAGE_TLS_CALLBACK __xl_f;
extern "C" IMAGE_DOS_HEADER __ImageBase;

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

// The handles the DLL's code holds: one bit per handle value (values are multiples of 4); a value
// beyond the map stays unnoted, which the load/unload cycle test would show.
constexpr UINT_PTR handleValues = UINT_PTR{1} << 22;
constexpr size_t handleWordBits = 32;
volatile LONG heldHandles[handleValues / 4 / handleWordBits];

bool mapped(HANDLE handle) {
    const UINT_PTR value = reinterpret_cast<UINT_PTR>(handle);
    return value != 0 && value % 4 == 0 && value < handleValues;
}

void noteHandle(HANDLE handle) {
    if (!mapped(handle)) return;
    const UINT_PTR index = reinterpret_cast<UINT_PTR>(handle) / 4;
    InterlockedOr(&heldHandles[index / handleWordBits], static_cast<LONG>(1u << (index % handleWordBits)));
}

void forgetHandle(HANDLE handle) {
    if (!mapped(handle)) return;
    const UINT_PTR index = reinterpret_cast<UINT_PTR>(handle) / 4;
    InterlockedAnd(&heldHandles[index / handleWordBits], static_cast<LONG>(~(1u << (index % handleWordBits))));
}

template <typename Function>
Function kernel32(const char* name) {
    return reinterpret_cast<Function>(kernel32Entry(name));
}

using CreateEventAFunction = HANDLE(WINAPI*)(LPSECURITY_ATTRIBUTES, BOOL, BOOL, LPCSTR);
using CreateEventWFunction = HANDLE(WINAPI*)(LPSECURITY_ATTRIBUTES, BOOL, BOOL, LPCWSTR);
using CreateSemaphoreAFunction = HANDLE(WINAPI*)(LPSECURITY_ATTRIBUTES, LONG, LONG, LPCSTR);
using CreateThreadFunction = HANDLE(WINAPI*)(LPSECURITY_ATTRIBUTES, SIZE_T, LPTHREAD_START_ROUTINE, LPVOID, DWORD,
                                             LPDWORD);
using DuplicateHandleFunction = BOOL(WINAPI*)(HANDLE, HANDLE, HANDLE, LPHANDLE, DWORD, BOOL, DWORD);
using CloseHandleFunction = BOOL(WINAPI*)(HANDLE);

HANDLE noted(HANDLE handle) {
    noteHandle(handle);
    return handle;
}

HANDLE WINAPI ledgerCreateEventA(LPSECURITY_ATTRIBUTES security, BOOL manualReset, BOOL initialState, LPCSTR name) {
    return noted(kernel32<CreateEventAFunction>("CreateEventA")(security, manualReset, initialState, name));
}

HANDLE WINAPI ledgerCreateEventW(LPSECURITY_ATTRIBUTES security, BOOL manualReset, BOOL initialState, LPCWSTR name) {
    return noted(kernel32<CreateEventWFunction>("CreateEventW")(security, manualReset, initialState, name));
}

HANDLE WINAPI ledgerCreateSemaphoreA(LPSECURITY_ATTRIBUTES security, LONG initial, LONG maximum, LPCSTR name) {
    return noted(kernel32<CreateSemaphoreAFunction>("CreateSemaphoreA")(security, initial, maximum, name));
}

HANDLE WINAPI ledgerCreateThread(LPSECURITY_ATTRIBUTES security, SIZE_T stack, LPTHREAD_START_ROUTINE start,
                                 LPVOID argument, DWORD flags, LPDWORD id) {
    return noted(kernel32<CreateThreadFunction>("CreateThread")(security, stack, start, argument, flags, id));
}

bool isThisProcess(HANDLE process) {
    return process == GetCurrentProcess() || GetProcessId(process) == GetCurrentProcessId();
}

BOOL WINAPI ledgerDuplicateHandle(HANDLE sourceProcess, HANDLE source, HANDLE targetProcess, LPHANDLE target,
                                  DWORD access, BOOL inherit, DWORD options) {
    const BOOL done = kernel32<DuplicateHandleFunction>("DuplicateHandle")(sourceProcess, source, targetProcess,
                                                                            target, access, inherit, options);
    if ((options & DUPLICATE_CLOSE_SOURCE) && isThisProcess(sourceProcess)) forgetHandle(source);
    if (done && target && isThisProcess(targetProcess)) noteHandle(*target);
    return done;
}

BOOL WINAPI ledgerCloseHandle(HANDLE handle) {
    forgetHandle(handle);
    return kernel32<CloseHandleFunction>("CloseHandle")(handle);
}

// Runs after every static destructor of the DLL, when nothing of it uses the runtime any more.
void releaseRuntime() {
    // The unloading thread leaves the runtime as a thread that ends does (it will not end while
    // the DLL is loaded, so the runtime would never give back its record). The runtime keeps the
    // record's memory for a later thread and clears the thread's value in its slot: the value
    // that went is the record, freed here.
    void* values[ledgerEntries] = {};
    for (int i = 0; i < ledgerEntries; ++i)
        if (const LONG held = ledger[i]) values[i] = TlsGetValue(static_cast<DWORD>(held - 1));
    __xl_f(&__ImageBase, DLL_THREAD_DETACH, nullptr);
    for (int i = 0; i < ledgerEntries; ++i)
        if (const LONG held = ledger[i]; values[i] && !TlsGetValue(static_cast<DWORD>(held - 1))) std::free(values[i]);
    __gnu_cxx::__freeres();
    const auto close = kernel32<CloseHandleFunction>("CloseHandle");
    for (size_t word = 0; word < sizeof heldHandles / sizeof heldHandles[0]; ++word) {
        const ULONG held = static_cast<ULONG>(InterlockedExchange(&heldHandles[word], 0));
        for (size_t bit = 0; bit < handleWordBits; ++bit)
            if (held & (1u << bit)) close(reinterpret_cast<HANDLE>((word * handleWordBits + bit) * 4));
    }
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
extern const CreateEventAFunction createEventAImport __asm__("__imp__CreateEventA@16");
extern const CreateEventWFunction createEventWImport __asm__("__imp__CreateEventW@16");
extern const CreateSemaphoreAFunction createSemaphoreAImport __asm__("__imp__CreateSemaphoreA@16");
extern const CreateThreadFunction createThreadImport __asm__("__imp__CreateThread@24");
extern const DuplicateHandleFunction duplicateHandleImport __asm__("__imp__DuplicateHandle@28");
extern const CloseHandleFunction closeHandleImport __asm__("__imp__CloseHandle@4");
const CreateEventAFunction createEventAImport = ledgerCreateEventA;
const CreateEventWFunction createEventWImport = ledgerCreateEventW;
const CreateSemaphoreAFunction createSemaphoreAImport = ledgerCreateSemaphoreA;
const CreateThreadFunction createThreadImport = ledgerCreateThread;
const DuplicateHandleFunction duplicateHandleImport = ledgerDuplicateHandle;
const CloseHandleFunction closeHandleImport = ledgerCloseHandle;
}
