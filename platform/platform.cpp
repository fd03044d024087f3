/*
 * Supplies library loading, waiting, a clock, threads and a display test, with Windows or POSIX
 * bodies chosen at compile time. Library calls go through a replaceable loader table, and waits
 * and clock readings through optional handlers; the system's own functions serve when none is set.
 * These pointers are plain globals without a lock, so set them before other threads use them. The
 * POSIX display test first probes the X server's socket under a deadline and only then connects
 * through libxcb.
 */
#include "platform.h"

#include <chrono>
#include <string>

#if defined(_WIN32)
#include <process.h>
#include <windows.h>
#else
#include <dlfcn.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#endif

namespace platform {
namespace {

#if defined(_WIN32)
// Widens byte by byte, which suits ASCII names. The cast to unsigned char stops a byte such as
// 0xE9 from being sign-extended to 0xFFE9.
std::wstring moduleFileName(const char* baseName) {
    std::wstring file;
    for (const char* c = baseName; *c; ++c) file.push_back(static_cast<wchar_t>(static_cast<unsigned char>(*c)));
    return file + L".dll";
}
// Null on failure. Each success takes a reference on the library, which systemRelease gives back.
Module systemLoad(const char* baseName) {
    return reinterpret_cast<Module>(LoadLibraryW(moduleFileName(baseName).c_str()));
}
void* systemFind(Module module, const char* name) {
    if (!module) return nullptr;
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module), name));
}
void systemRelease(Module module) {
    if (module) FreeLibrary(static_cast<HMODULE>(module));
}
// GetModuleHandleW takes no reference, so there is nothing to release here.
bool systemIsLoaded(const char* baseName) { return GetModuleHandleW(moduleFileName(baseName).c_str()) != nullptr; }
void systemSleep(uint32_t ms) { Sleep(ms); }
#else
std::string moduleFileName(const char* baseName) { return std::string("lib") + baseName + ".so"; }
// RTLD_NOW makes an unresolved function fail the load instead of a later call; RTLD_LOCAL keeps
// the library's symbols out of later lookups by other libraries.
Module systemLoad(const char* baseName) { return dlopen(moduleFileName(baseName).c_str(), RTLD_NOW | RTLD_LOCAL); }
// The null test matters: glibc takes a null handle as RTLD_DEFAULT and would search the global
// symbols instead.
void* systemFind(Module module, const char* name) { return module ? dlsym(module, name) : nullptr; }
void systemRelease(Module module) {
    if (module) dlclose(module);
}
bool systemIsLoaded(const char* baseName) {
    void* module = dlopen(moduleFileName(baseName).c_str(), RTLD_LAZY | RTLD_NOLOAD);
    if (!module) return false;
    dlclose(module);  // RTLD_NOLOAD still took a reference
    return true;
}
void systemSleep(uint32_t ms) {
    // 2500 ms becomes 2 s and 500,000,000 ns; nanosleep requires the second part to stay below one
    // billion.
    timespec remaining{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    // An interrupted nanosleep stores the time left in the same variable, so the next round sleeps
    // only the rest.
    while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
    }
}
#endif

const ModuleLoader systemLoader{systemLoad, systemFind, systemRelease, systemIsLoaded};
// Never null, because setModuleLoader replaces null with the system table; the wrappers below rely
// on that.
const ModuleLoader* activeLoader = &systemLoader;
WaitHandler waitHandler = nullptr;
ClockHandler clockHandler = nullptr;

}  // namespace

Module loadModule(const char* baseName) { return activeLoader->load(baseName); }
void* findEntry(Module module, const char* name) { return activeLoader->find(module, name); }
void releaseModule(Module module) { activeLoader->release(module); }
bool isModuleLoaded(const char* baseName) { return activeLoader->isLoaded(baseName); }

void waitMilliseconds(uint32_t ms) {
    if (waitHandler)
        waitHandler(ms);
    else
        systemSleep(ms);
}

// The system clock's starting point is unspecified, so only the difference between two readings
// has a meaning.
double steadyMilliseconds() {
    if (clockHandler) return clockHandler();
    const std::chrono::duration<double, std::milli> since = std::chrono::steady_clock::now().time_since_epoch();
    return since.count();
}

#if defined(_WIN32)
// Returns 0 when no thread could be started. Otherwise the handle stays open until joinThread
// closes it.
uintptr_t startThread(ThreadProcedure procedure, void* argument) {
    unsigned threadId = 0;
    return _beginthreadex(nullptr, 0, procedure, argument, 0, &threadId);
}
// Call once per handle, since it is closed here. The exit code is read after the wait, when it is
// final, and before the close.
unsigned joinThread(uintptr_t handle) {
    const HANDLE thread = reinterpret_cast<HANDLE>(handle);
    DWORD exitCode = 0;
    WaitForSingleObject(thread, INFINITE);
    GetExitCodeThread(thread, &exitCode);
    CloseHandle(thread);
    return exitCode;
}
void endThread(unsigned exitCode) {
    _endthreadex(exitCode);
    __builtin_unreachable();
}
#else
namespace {
// Lives on the heap because pthread_create passes one pointer and startThread may return before
// the new thread reads it.
struct ThreadStart {
    ThreadProcedure procedure;
    void* argument;
};
void* runThread(void* start) {
    // Copied and freed before the procedure runs, as the procedure may leave through endThread and
    // never return here.
    const ThreadStart s = *static_cast<ThreadStart*>(start);
    delete static_cast<ThreadStart*>(start);
    // The exit code travels inside the pointer value itself, and joinThread converts it back.
    return reinterpret_cast<void*>(static_cast<uintptr_t>(s.procedure(s.argument)));
}
}  // namespace
uintptr_t startThread(ThreadProcedure procedure, void* argument) {
    pthread_t thread;
    auto* start = new ThreadStart{procedure, argument};
    // No thread took over the start record, so it is freed here; 0 reports failure, as on Windows.
    if (pthread_create(&thread, nullptr, runThread, start) != 0) {
        delete start;
        return 0;
    }
    return static_cast<uintptr_t>(thread);
}
unsigned joinThread(uintptr_t handle) {
    void* exitCode = nullptr;
    pthread_join(static_cast<pthread_t>(handle), &exitCode);
    return static_cast<unsigned>(reinterpret_cast<uintptr_t>(exitCode));
}
// glibc ends the thread by unwinding its stack, so a catch (...) on the way must rethrow.
void endThread(unsigned exitCode) { pthread_exit(reinterpret_cast<void*>(static_cast<uintptr_t>(exitCode))); }
#endif

#if defined(_WIN32)
bool hasDisplay() {
    USEROBJECTFLAGS flags{};
    DWORD needed = 0;
    HWINSTA station = GetProcessWindowStation();
    if (!station || !GetUserObjectInformationW(station, UOI_FLAGS, &flags, sizeof flags, &needed)) return false;
    // A window station without this flag, such as a service's, shows nothing to a user.
    if ((flags.dwFlags & WSF_VISIBLE) == 0) return false;
    // A hidden probe window of a built-in class: created and destroyed at once, never shown.
    HWND probe =
        CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    if (!probe) return false;
    DestroyWindow(probe);
    return true;
}
#else
namespace {

using Clock = std::chrono::steady_clock;

// Never negative, because poll would take a negative timeout as waiting forever.
int remainingMs(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// The time left is worked out anew each round, so signals cannot stretch the wait. An error or
// hang-up without the wanted event gives false.
bool waitFor(int socket, short events, Clock::time_point deadline) {
    pollfd entry{socket, events, 0};
    for (;;) {
        const int ready = poll(&entry, 1, remainingMs(deadline));
        if (ready > 0) return (entry.revents & events) != 0;
        if (ready == 0 || errno != EINTR) return false;
    }
}

// A non-blocking connection to address, completed by the deadline; -1 when it was not.
int connectBy(const sockaddr* address, socklen_t length, int family, Clock::time_point deadline) {
    const int socket = ::socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (socket < 0) return -1;
    if (connect(socket, address, length) == 0) return socket;
    int error = 0;
    socklen_t size = sizeof error;
    // Becoming writable only means the attempt has ended; SO_ERROR tells whether it succeeded.
    if (errno == EINPROGRESS && waitFor(socket, POLLOUT, deadline) &&
        getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0)
        return socket;
    close(socket);
    return -1;
}

// The X server's socket for "[host]:number[.screen]": the local socket (abstract name first, as
// the X client library tries it) for an empty host or "unix", TCP port 6000 + number otherwise.
int connectDisplay(const std::string& display, Clock::time_point deadline) {
    const size_t colon = display.rfind(':');
    if (colon == std::string::npos) return -1;
    const std::string host = display.substr(0, colon);
    // "unix:10.2" gives "10". Without a dot the length is huge and substr stops at the end of the
    // string.
    const std::string number = display.substr(colon + 1, display.find('.', colon) - colon - 1);
    // At most five digits pass, so stoi below cannot throw and the socket path fits sun_path.
    if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos || number.size() > 5) return -1;
    if (host.empty() || host == "unix") {
        const std::string path = "/tmp/.X11-unix/X" + number;
        for (const bool abstract : {true, false}) {
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            // An abstract name begins with a zero byte, so the path moves up by one and the length
            // grows by one.
            std::memcpy(address.sun_path + (abstract ? 1 : 0), path.data(), path.size());
            const socklen_t length =
                static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + (abstract ? 1 : 0));
            const int socket = connectBy(reinterpret_cast<const sockaddr*>(&address), length, AF_UNIX, deadline);
            if (socket >= 0) return socket;
        }
        return -1;
    }
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const std::string port = std::to_string(6000 + std::stoi(number));
    if (getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0) return -1;
    int socket = -1;
    // All addresses share one deadline, so a slow one leaves less time for the next.
    for (addrinfo* a = found; a && socket < 0; a = a->ai_next)
        socket = connectBy(a->ai_addr, a->ai_addrlen, a->ai_family, deadline);
    freeaddrinfo(found);
    return socket;
}

}  // namespace

bool displayAnswers(const char* display, uint32_t timeoutMs) {
    if (display == nullptr) return false;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    const int socket = connectDisplay(display, deadline);
    if (socket < 0) return false;
    // A connection setup without authorisation, little-endian, protocol 11.0: every X server
    // answers it at once (success, failure or a request to authenticate).
    const uint8_t setup[12] = {'l', 0, 11, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    // MSG_NOSIGNAL turns a connection closed by the peer into a failed send instead of a SIGPIPE
    // that could end the process.
    bool answered = send(socket, setup, sizeof setup, MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof setup) &&
                    waitFor(socket, POLLIN, deadline);
    uint8_t reply = 0;
    // A server that closes without replying makes recv return 0, which counts as no answer.
    answered = answered && recv(socket, &reply, 1, 0) == 1;
    close(socket);
    return answered;
}

bool hasDisplay() {
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0') return false;
    // The X client library waits without a limit for a server that accepts and never answers.
    if (!displayAnswers(display, displayProbeTimeoutMs)) return false;
    // The window toolkit of the system's OpenCV draws through X (on Wayland through XWayland) and
    // ends the whole process when no X server answers, so probe one as that toolkit would: an
    // X connection to DISPLAY, through the X client library it loads anyway.
    void* xcb = dlopen("libxcb.so.1", RTLD_NOW | RTLD_LOCAL);
    if (!xcb) return false;
    using Connect = void* (*)(const char* displayName, int* screen);
    using HasError = int (*)(void* connection);
    using Disconnect = void (*)(void* connection);
    const auto connect = reinterpret_cast<Connect>(dlsym(xcb, "xcb_connect"));
    const auto hasError = reinterpret_cast<HasError>(dlsym(xcb, "xcb_connection_has_error"));
    const auto disconnect = reinterpret_cast<Disconnect>(dlsym(xcb, "xcb_disconnect"));
    bool answered = false;
    // All three are needed before connecting, or a connection could be opened that cannot be
    // checked or freed.
    if (connect && hasError && disconnect) {
        void* connection = connect(nullptr, nullptr);  // nullptr: the display named by DISPLAY
        // xcb_connect reports failure through a connection object in error, so a non-null pointer
        // alone proves nothing.
        answered = connection != nullptr && hasError(connection) == 0;
        if (connection) disconnect(connection);  // also frees a connection in error
    }
    // Comes after the disconnect, since the function pointers lead into this library.
    dlclose(xcb);
    return answered;
}
#endif

// Null brings back the system's sleep; likewise the system clock below.
void setWaitHandler(WaitHandler handler) { waitHandler = handler; }
void setClockHandler(ClockHandler handler) { clockHandler = handler; }
const ModuleLoader& systemModuleLoader() { return systemLoader; }
// Keeps the pointer, not a copy, so the table must live as long as it is active. Modules still
// open would be released through the new table.
void setModuleLoader(const ModuleLoader* loader) { activeLoader = loader ? loader : &systemLoader; }

}  // namespace platform
