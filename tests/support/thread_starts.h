// Windows test programs: threads of the process that are still starting. Under Wine, a process
// that ends while one of its threads is still starting can die by a SIGSEGV of its own after its
// last test passed (the thread, stopped by the process's end before it is set up, faults in Wine's
// stop handler). gtest starts such a thread at a program's first scoped trace or failure, for the
// thread that made it, and a program whose remaining tests take a few milliseconds ends before
// that thread is set up. Every program linked with thread_starts_win32.cpp waits, once its static
// objects are gone, until each of its threads has started (10 s at most).
#pragma once

#include <windows.h>

namespace thread_starts {

// A thread of this process other than the caller has not yet run its start notifications.
bool anyStarting();

// Waits up to timeoutMs until no thread of this process other than the caller is starting;
// false if one still is.
bool waitUntilStarted(DWORD timeoutMs);

}  // namespace thread_starts
