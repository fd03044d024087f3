#include "thread_starts.h"

#include <tlhelp32.h>

#include <cstdio>
#include <cstdlib>

namespace {

// The threads running now that have been through their start notifications, by id (0: an empty
// entry). A thread takes its entry back when it ends, so that a later thread given the same id
// is not taken for a started one.
constexpr int startedEntries = 1024;
volatile LONG started[startedEntries];
HANDLE threadStarted;  // auto-reset, set at each thread start

void noteStarted(DWORD id) {
    for (volatile LONG& entry : started)
        if (InterlockedCompareExchange(&entry, static_cast<LONG>(id), 0) == 0) break;
    if (threadStarted) SetEvent(threadStarted);
}

void forgetStarted(DWORD id) {
    for (volatile LONG& entry : started)
        if (InterlockedCompareExchange(&entry, 0, static_cast<LONG>(id)) == static_cast<LONG>(id)) return;
}

bool hasStarted(DWORD id) {
    for (const volatile LONG& entry : started)
        if (entry == static_cast<LONG>(id)) return true;
    return false;
}

// The program's thread notifications: Windows runs them in the first thread as the program loads,
// in each new thread once it is set up (before its start routine), and again as a thread ends.
void NTAPI onThreadNotice(PVOID, DWORD reason, PVOID) {
    if (reason == DLL_PROCESS_ATTACH || reason == DLL_THREAD_ATTACH) noteStarted(GetCurrentThreadId());
    if (reason == DLL_THREAD_DETACH) forgetStarted(GetCurrentThreadId());
}

void waitAtExit() {
    if (!thread_starts::waitUntilStarted(10000)) std::fputs("a thread was still starting at exit\n", stderr);
}

// Made before any static object of the program, so that the wait runs after every static
// destructor (handlers run in reverse order of registration).
__attribute__((constructor(101))) void registerExitWait() {
    threadStarted = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    std::atexit(waitAtExit);
}

}  // namespace

// The runtime runs every callback placed between its .CRT$XLA and .CRT$XLZ sections.
extern "C" __attribute__((section(".CRT$XLK"), used)) const PIMAGE_TLS_CALLBACK threadStartsNotice = onThreadNotice;

namespace thread_starts {

bool anyStarting() {
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return false;
    const DWORD process = GetCurrentProcessId();
    const DWORD caller = GetCurrentThreadId();
    bool starting = false;
    THREADENTRY32 thread = {};
    thread.dwSize = sizeof(thread);
    for (BOOL more = Thread32First(snapshot, &thread); more && !starting; more = Thread32Next(snapshot, &thread))
        starting =
            thread.th32OwnerProcessID == process && thread.th32ThreadID != caller && !hasStarted(thread.th32ThreadID);
    CloseHandle(snapshot);
    return starting;
}

bool waitUntilStarted(DWORD timeoutMs) {
    const ULONGLONG end = GetTickCount64() + timeoutMs;
    for (;;) {
        if (!anyStarting()) return true;
        const ULONGLONG now = GetTickCount64();
        if (now >= end) return false;
        // Woken by the next thread start; looked at again every 50 ms in case a starting thread
        // ended without one.
        const ULONGLONG left = end - now;
        WaitForSingleObject(threadStarted, static_cast<DWORD>(left < 50 ? left : 50));
    }
}

}  // namespace thread_starts
