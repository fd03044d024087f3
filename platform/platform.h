// The only operating-system dependent code of Kelvarin: loading the maker's libraries by name,
// fixed waits, the sample worker thread and whether preview windows can be shown.
#pragma once

#include <cstdint>

#if defined(_WIN32)
#define PLATFORM_THREAD_CALL __stdcall
#else
#define PLATFORM_THREAD_CALL
#endif

namespace platform {

using Module = void*;

// Loads the shared library with this base name ("Lumo" is Lumo.dll on Windows, libLumo.so on
// Linux) through the system loader's normal search. nullptr when it cannot be loaded.
Module loadModule(const char* baseName);
// Address of the exported entry point, or nullptr (also for a null module).
void* findEntry(Module module, const char* name);
// Drops one reference to a loaded module; a null module is ignored.
void releaseModule(Module module);
// Whether the library with this base name is loaded in the process (takes no reference).
bool isModuleLoaded(const char* baseName);

// Blocks the calling thread for ms milliseconds (or hands the wait to the installed handler).
void waitMilliseconds(uint32_t ms);
// Milliseconds on a steady clock (or the installed one), for bounding waits whose single sleeps
// may last longer than asked (a Windows Sleep(1) lasts up to a timer tick).
double steadyMilliseconds();

using ThreadProcedure = unsigned(PLATFORM_THREAD_CALL*)(void* argument);
// Starts a thread running procedure(argument) at once; returns its handle (0 on failure).
// The caller owns the handle: CloseHandle on Windows, pthread_join or pthread_detach on Linux.
uintptr_t startThread(ThreadProcedure procedure, void* argument);
// Waits for a thread started by startThread to end, releases its handle and returns its exit code.
unsigned joinThread(uintptr_t handle);
// Ends the calling thread started by startThread with the exit code.
[[noreturn]] void endThread(unsigned exitCode);

// Whether this process can show windows on a display. Linux: an X server answers at DISPLAY
// (preview windows go through X, in a Wayland session through XWayland).
// Windows: the window station is interactive and accepts a top-level window (a service has no
// visible station; Wine without a host display has one but refuses windows).
bool hasDisplay();
#if !defined(_WIN32)
// How long hasDisplay waits for the X server's first answer before it takes there to be none.
constexpr uint32_t displayProbeTimeoutMs = 1000;
// Whether the X server named like DISPLAY answers a connection setup within timeoutMs.
bool displayAnswers(const char* display, uint32_t timeoutMs);
#endif

// Test seams. The shipped libraries never change them; unit tests linking the core do.
// A virtual clock: every wait goes to handler instead of sleeping; nullptr restores real sleep.
using WaitHandler = void (*)(uint32_t ms);
void setWaitHandler(WaitHandler handler);
// A virtual steady clock read by steadyMilliseconds; nullptr restores the system's.
using ClockHandler = double (*)();
void setClockHandler(ClockHandler handler);

struct ModuleLoader {
    Module (*load)(const char* baseName);
    void* (*find)(Module module, const char* name);
    void (*release)(Module module);
    bool (*isLoaded)(const char* baseName);
};
// The loader of the operating system.
const ModuleLoader& systemModuleLoader();
// Routes loadModule/findEntry/releaseModule through loader; nullptr restores the system loader.
void setModuleLoader(const ModuleLoader* loader);

}  // namespace platform
