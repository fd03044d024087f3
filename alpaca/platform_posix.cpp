/*
 * Runs camera workers as child processes over a pair of pipes, and gives the server its stop
 * signal and its discovery answers. start() forks and executes the program with the pipes as its
 * standard input and output, keeping the other ends in input_ and output_. process_ holds the
 * child's pid until waitpid() has collected it and is then set to 0, so that a pid the system may
 * have reused is never signalled. Stop signals are first blocked, then taken by the one thread
 * that waits for them.
 */
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <thread>

#include "worker_link.h"
#include "worker_process.h"

namespace kelvarin_alpaca {

// Returns 0 once every writer has closed the pipe and -1 on an error; an interrupted call is
// repeated. A read may bring fewer bytes than asked for.
long readSome(intptr_t handle, void* into, std::size_t count) {
    for (;;) {
        const ssize_t got = ::read(static_cast<int>(handle), into, count);
        if (got < 0 && errno == EINTR) continue;
        return static_cast<long>(got);
    }
}

// May take fewer bytes than offered. On a worker's full command pipe it returns -1 at once, as
// start() makes that end non-blocking.
long writeSome(intptr_t handle, const void* data, std::size_t count) {
    for (;;) {
        const ssize_t wrote = ::write(static_cast<int>(handle), data, count);
        if (wrote < 0 && errno == EINTR) continue;
        return static_cast<long>(wrote);
    }
}

WorkerProcess::~WorkerProcess() {
    // kill() also closes the input, and waitFor() has done so for a worker that ended by itself,
    // which leaves the output.
    if (running()) kill();
    closeOutput();
}

bool WorkerProcess::start(const std::string& program, const std::vector<std::string>& arguments) {
    int toWorker[2], fromWorker[2];
    // Close-on-exec keeps these ends out of workers started later; a stray copy of the write end
    // would hide the end of input from this worker. The copies dup2() makes on 0 and 1 lack the
    // flag and survive execv().
    if (pipe2(toWorker, O_CLOEXEC) != 0) return false;
    if (pipe2(fromWorker, O_CLOEXEC) != 0) {
        ::close(toWorker[0]);
        ::close(toWorker[1]);
        return false;
    }
    // Built before the fork: in a process with several threads the child may not allocate, as
    // another thread could have held the heap's lock.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(toWorker[0], 0);
        dup2(fromWorker[1], 1);
        execv(program.c_str(), argv.data());
        // Reached only if execv() failed. _exit() skips the exit handlers and buffered output
        // copied from the server. start() still returns true, and the parent sees the output pipe
        // end.
        _exit(127);
    }
    ::close(toWorker[0]);
    ::close(fromWorker[1]);
    if (pid < 0) {
        ::close(toWorker[1]);
        ::close(fromWorker[0]);
        return false;
    }
    // Commands are small: a full pipe means the worker stopped reading, and a write must fail then
    // rather than hold the server.
    fcntl(toWorker[1], F_SETFL, fcntl(toWorker[1], F_GETFL) | O_NONBLOCK);
    process_ = pid;
    id_ = pid;
    input_ = toWorker[1];
    output_ = fromWorker[0];
    return true;
}

void WorkerProcess::closeInput() {
    if (input_ >= 0) ::close(static_cast<int>(input_));
    input_ = -1;
}

void WorkerProcess::closeOutput() {
    if (output_ >= 0) ::close(static_cast<int>(output_));
    output_ = -1;
}

void WorkerProcess::reap() {
    int status = 0;
    waitpid(static_cast<pid_t>(process_), &status, 0);
    process_ = 0;
}

void WorkerProcess::kill() {
    // Also keeps a process_ of 0 from the system call, which would signal the server's whole
    // process group.
    if (!running()) return;
    ::kill(static_cast<pid_t>(process_), SIGKILL);
    reap();
    closeInput();
}

bool WorkerProcess::waitFor(int milliseconds) {
    if (!running()) return true;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    // Checks at least once, even for 0 milliseconds; waitFor(12) looks at about 0, 5 and 10 ms.
    do {
        int status = 0;
        if (waitpid(static_cast<pid_t>(process_), &status, WNOHANG) == static_cast<pid_t>(process_)) {
            process_ = 0;
            closeInput();
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    } while (std::chrono::steady_clock::now() < end);
    return false;
}

std::string thisProgram(const char* argv0) {
    char path[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) return argv0;
    // readlink() adds no terminating zero, hence the explicit length.
    return std::string(path, static_cast<std::size_t>(length));
}

WorkerStreams takeWorkerStreams() {
    // The original standard output must be duplicated before 1 is pointed at standard error; from
    // then on, stray prints cannot mix with the messages to the server.
    const int out = dup(1);
    dup2(2, 1);
    return {0, out};
}

void ignoreBrokenPipes() { signal(SIGPIPE, SIG_IGN); }

}  // namespace kelvarin_alpaca

// --- Signals and discovery ----------------------------------------------------------------------

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdio>
#include <cstring>

#include "discovery.h"
#include "platform.h"

namespace kelvarin_alpaca {

void blockStopSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void waitForStopSignal() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    int signal = 0;
    // sigwait() needs the signals blocked, which blockStopSignals() sees to.
    sigwait(&set, &signal);
}

bool serveDiscovery(const std::string& bindAddress, uint16_t port, uint16_t alpacaPort, const std::atomic<bool>& stop) {
    const int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (s < 0) return false;
    const int yes = 1;
    setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    if (bindAddress.empty() || bindAddress == "0.0.0.0")
        address.sin_addr.s_addr = htonl(INADDR_ANY);
    else if (inet_pton(AF_INET, bindAddress.c_str(), &address.sin_addr) != 1) {
        ::close(s);
        std::fprintf(stderr, "kelvarin_alpaca: discovery answers on IPv4 addresses only, not %s\n", bindAddress.c_str());
        return false;
    }
    if (bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        std::fprintf(stderr, "kelvarin_alpaca: discovery port %u: %s\n", port, std::strerror(errno));
        ::close(s);
        return false;
    }
    // Wakes the loop every 200 ms to look at stop; without it a quiet network would hold up the
    // server's exit.
    timeval wait{0, 200000};
    setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    const std::string answer = discoveryAnswer(alpacaPort);
    while (!stop.load()) {
        char message[128];
        sockaddr_in from{};
        socklen_t fromLength = sizeof from;
        const ssize_t got = recvfrom(s, message, sizeof message, 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (got <= 0) continue;
        if (isDiscoveryRequest(message, static_cast<std::size_t>(got)))
            sendto(s, answer.data(), answer.size(), 0, reinterpret_cast<sockaddr*>(&from), fromLength);
    }
    ::close(s);
    return true;
}

}  // namespace kelvarin_alpaca
