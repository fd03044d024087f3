// A camera worker: this same program started with --worker INDEX, its standard input and output
// the link to the server. The platform files start, stop and reap it.
#ifndef KELVARIN_ALPACA_WORKER_PROCESS_H
#define KELVARIN_ALPACA_WORKER_PROCESS_H

#include <cstdint>
#include <string>
#include <vector>

namespace kelvarin_alpaca {

class WorkerProcess {
public:
    WorkerProcess() = default;
    ~WorkerProcess();
    WorkerProcess(const WorkerProcess&) = delete;
    WorkerProcess& operator=(const WorkerProcess&) = delete;

    // Starts program with arguments; false when it could not be started.
    bool start(const std::string& program, const std::vector<std::string>& arguments);
    bool running() const { return process_ != 0; }
    intptr_t input() const { return input_; }    // the worker's standard input (we write)
    intptr_t output() const { return output_; }  // the worker's standard output (we read)
    long id() const { return id_; }
    // Closes our end of its input: a worker that reads it ends.
    void closeInput();
    // Ends it at once (a worker that hangs), then reaps it.
    void kill();
    // Waits up to milliseconds for it to end by itself; true when it did (and was reaped).
    bool waitFor(int milliseconds);
    // Closes the output handle (after the reader saw its end).
    void closeOutput();

private:
    void reap();
    intptr_t process_ = 0;
    long id_ = 0;
    intptr_t input_ = -1, output_ = -1;
};

// The path of the running program, to start workers of.
std::string thisProgram(const char* argv0);
// The worker's end: the link's streams, with the standard output given over to diagnostics so that
// nothing the library prints lands in the link.
struct WorkerStreams {
    intptr_t in, out;
};
WorkerStreams takeWorkerStreams();
// Ignores a broken pipe's signal where there is one (a peer gone shows as a failed write).
void ignoreBrokenPipes();

}  // namespace kelvarin_alpaca

#endif
