// The shipped library is the whole core, linked in full. Its load entry point is the toolchain's
// default one, which does nothing and reports success on every notification.
//
// All of the library's state lives in the module, so unloading it forgets the open camera and
// every setting; loaded again, it starts as at the first load. What outlives it: the maker's
// libraries it keeps loaded (Lumo, and VORNCAM after a successful open, stay for the life of the
// process) and, of its runtime, the record of each thread still running that called into it
// (platform/dll_runtime_win32.cpp).
