// Windows: workers through CreateProcess with anonymous pipes, the console's stop events, discovery
// over Winsock.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <string>
#include <vector>

#include "discovery.h"
#include "platform.h"
#include "worker_link.h"
#include "worker_process.h"

namespace kelvarin_alpaca {
namespace {

HANDLE handleOf(intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }
intptr_t handleValue(HANDLE handle) { return reinterpret_cast<intptr_t>(handle); }

std::wstring wide(const std::string& utf8) {
    if (utf8.empty()) return {};
    const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), length);
    return out;
}

std::string utf8(const wchar_t* text, std::size_t count) {
    if (count == 0) return {};
    const int length = WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(count), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(count), out.data(), length, nullptr, nullptr);
    return out;
}

// One argument as the C runtime's command-line parser reads it back: quoted when it holds a blank
// or a quote, backslashes doubled only where a quote follows them.
void appendArgument(std::wstring& line, const std::wstring& argument) {
    if (!line.empty()) line += L' ';
    if (!argument.empty() && argument.find_first_of(L" \t\"") == std::wstring::npos) {
        line += argument;
        return;
    }
    line += L'"';
    std::size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        if (c == L'"') line.append(2 * backslashes + 1, L'\\');
        else line.append(backslashes, L'\\');
        backslashes = 0;
        line += c;
    }
    line.append(2 * backslashes, L'\\');
    line += L'"';
}

void closeHandle(intptr_t& handle) {
    if (handle != -1) CloseHandle(handleOf(handle));
    handle = -1;
}

}  // namespace

long readSome(intptr_t handle, void* into, std::size_t count) {
    DWORD got = 0;
    const DWORD asked = count > 0x40000000 ? 0x40000000 : static_cast<DWORD>(count);
    if (!ReadFile(handleOf(handle), into, asked, &got, nullptr))
        return GetLastError() == ERROR_BROKEN_PIPE ? 0 : -1;  // the writer is gone: the end
    return static_cast<long>(got);
}

long writeSome(intptr_t handle, const void* data, std::size_t count) {
    DWORD wrote = 0;
    const DWORD offered = count > 0x40000000 ? 0x40000000 : static_cast<DWORD>(count);
    if (!WriteFile(handleOf(handle), data, offered, &wrote, nullptr)) return -1;
    return static_cast<long>(wrote);
}

WorkerProcess::~WorkerProcess() {
    if (running()) kill();
    closeInput();
    closeOutput();
}

bool WorkerProcess::start(const std::string& program, const std::vector<std::string>& arguments) {
    // Our ends are not inherited; the worker's ends are, and only they (with our standard error)
    // reach it: a handle of another worker or a client's socket held by this one would keep that
    // pipe or connection open past its owner's end.
    SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE workerInput = nullptr, ourInput = nullptr, ourOutput = nullptr, workerOutput = nullptr;
    if (!CreatePipe(&workerInput, &ourInput, &inherited, 0)) return false;
    if (!CreatePipe(&ourOutput, &workerOutput, &inherited, 1 << 20)) {
        CloseHandle(workerInput);
        CloseHandle(ourInput);
        return false;
    }
    SetHandleInformation(ourInput, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(ourOutput, HANDLE_FLAG_INHERIT, 0);
    HANDLE errors = nullptr;
    if (!DuplicateHandle(GetCurrentProcess(), GetStdHandle(STD_ERROR_HANDLE), GetCurrentProcess(), &errors, 0, TRUE,
                         DUPLICATE_SAME_ACCESS))
        errors = nullptr;
    std::vector<HANDLE> handed{workerInput, workerOutput};
    if (errors) handed.push_back(errors);

    SIZE_T attributeBytes = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &attributeBytes);
    std::vector<unsigned char> attributeStore(attributeBytes);
    auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributeStore.data());
    bool started = InitializeProcThreadAttributeList(attributes, 1, 0, &attributeBytes) &&
                   UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handed.data(),
                                             handed.size() * sizeof(HANDLE), nullptr, nullptr);
    PROCESS_INFORMATION process{};
    if (started) {
        STARTUPINFOEXW startup{};
        startup.StartupInfo.cb = sizeof startup;
        startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
        startup.StartupInfo.hStdInput = workerInput;
        startup.StartupInfo.hStdOutput = workerOutput;
        startup.StartupInfo.hStdError = errors ? errors : workerOutput;
        startup.lpAttributeList = attributes;
        const std::wstring path = wide(program);
        std::wstring line;
        appendArgument(line, path);
        for (const std::string& a : arguments) appendArgument(line, wide(a));
        started = CreateProcessW(path.c_str(), line.data(), nullptr, nullptr, TRUE,
                                 EXTENDED_STARTUPINFO_PRESENT | CREATE_NO_WINDOW, nullptr, nullptr,
                                 &startup.StartupInfo, &process) != 0;
        DeleteProcThreadAttributeList(attributes);
    }
    CloseHandle(workerInput);
    CloseHandle(workerOutput);
    if (errors) CloseHandle(errors);
    if (!started) {
        CloseHandle(ourInput);
        CloseHandle(ourOutput);
        return false;
    }
    CloseHandle(process.hThread);
    // Commands are small: a full pipe means the worker stopped reading, and a write must fail then
    // rather than hold the server (a write to a full pipe in this mode takes nothing).
    DWORD mode = PIPE_READMODE_BYTE | PIPE_NOWAIT;
    SetNamedPipeHandleState(ourInput, &mode, nullptr, nullptr);
    process_ = handleValue(process.hProcess);
    id_ = static_cast<long>(process.dwProcessId);
    input_ = handleValue(ourInput);
    output_ = handleValue(ourOutput);
    return true;
}

void WorkerProcess::closeInput() { closeHandle(input_); }

void WorkerProcess::closeOutput() { closeHandle(output_); }

void WorkerProcess::reap() {
    WaitForSingleObject(handleOf(process_), INFINITE);
    CloseHandle(handleOf(process_));
    process_ = 0;
}

void WorkerProcess::kill() {
    if (!running()) return;
    TerminateProcess(handleOf(process_), 1);
    reap();
    closeInput();
}

bool WorkerProcess::waitFor(int milliseconds) {
    if (!running()) return true;
    if (WaitForSingleObject(handleOf(process_), static_cast<DWORD>(milliseconds)) != WAIT_OBJECT_0) return false;
    CloseHandle(handleOf(process_));
    process_ = 0;
    closeInput();
    return true;
}

std::string thisProgram(const char* argv0) {
    std::vector<wchar_t> path(MAX_PATH);
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) return argv0;
        if (length < path.size()) return utf8(path.data(), length);
        path.resize(path.size() * 2);
    }
}

WorkerStreams takeWorkerStreams() {
    // The link keeps the original standard output; the C runtime's and Windows' standard output
    // become the diagnostics' stream, so that whatever the library prints stays out of the link.
    HANDLE link = nullptr;
    DuplicateHandle(GetCurrentProcess(), GetStdHandle(STD_OUTPUT_HANDLE), GetCurrentProcess(), &link, 0, FALSE,
                    DUPLICATE_SAME_ACCESS);
    std::fflush(stdout);
    _dup2(_fileno(stderr), _fileno(stdout));
    SetStdHandle(STD_OUTPUT_HANDLE, GetStdHandle(STD_ERROR_HANDLE));
    return {handleValue(GetStdHandle(STD_INPUT_HANDLE)), handleValue(link)};
}

// A write to a pipe whose reader is gone fails with an error; there is no signal to ignore.
void ignoreBrokenPipes() {}

// --- Stop events and discovery ------------------------------------------------------------------

namespace {

HANDLE stopEvent() {
    static const HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    return event;
}

BOOL WINAPI onConsoleEvent(DWORD) {
    SetEvent(stopEvent());
    return TRUE;
}

}  // namespace

void blockStopSignals() {
    stopEvent();
    SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}

void waitForStopSignal() { WaitForSingleObject(stopEvent(), INFINITE); }

bool serveDiscovery(const std::string& bindAddress, uint16_t port, uint16_t alpacaPort, const std::atomic<bool>& stop) {
    WSADATA wsa;
    if (WSAStartup(MAKEWORD(2, 2), &wsa) != 0) return false;
    const SOCKET s = WSASocketW(AF_INET, SOCK_DGRAM, IPPROTO_UDP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
    if (s == INVALID_SOCKET) {
        WSACleanup();
        return false;
    }
    const auto fail = [s](const char* message) {
        std::fprintf(stderr, "kelvarin_alpaca: %s\n", message);
        closesocket(s);
        WSACleanup();
        return false;
    };
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    if (bindAddress.empty() || bindAddress == "0.0.0.0")
        address.sin_addr.s_addr = htonl(INADDR_ANY);
    else if (inet_pton(AF_INET, bindAddress.c_str(), &address.sin_addr) != 1)
        return fail(("discovery answers on IPv4 addresses only, not " + bindAddress).c_str());
    if (bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        return fail(("discovery port " + std::to_string(port) + ": error " + std::to_string(WSAGetLastError())).c_str());
    const DWORD wait = 200;  // milliseconds: how soon a stop is seen
    setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&wait), sizeof wait);
    const std::string answer = discoveryAnswer(alpacaPort);
    while (!stop.load()) {
        char message[128];
        sockaddr_in from{};
        int fromLength = sizeof from;
        // A longer request arrives cut to the buffer (its tail is reserved); other errors (a
        // timeout, an earlier answer's port unreachable) only mean no request.
        int got = recvfrom(s, message, sizeof message, 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (got < 0 && WSAGetLastError() == WSAEMSGSIZE) got = sizeof message;
        if (got <= 0) continue;
        if (isDiscoveryRequest(message, static_cast<std::size_t>(got)))
            sendto(s, answer.data(), static_cast<int>(answer.size()), 0, reinterpret_cast<sockaddr*>(&from), fromLength);
    }
    closesocket(s);
    WSACleanup();
    return true;
}

}  // namespace kelvarin_alpaca
