// The link between the server and a camera worker: each message is one line of JSON, followed by
// "bytes" raw bytes when the line says so (a frame's samples). Both ends read with a bound on the
// line's length, so a broken peer cannot make the other grow without limit.
#ifndef KELVARIN_ALPACA_WORKER_LINK_H
#define KELVARIN_ALPACA_WORKER_LINK_H

#include <cstddef>
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

namespace kelvarin_alpaca {

constexpr std::size_t longestLinkLine = 64 * 1024;

// Reads from a file descriptor (or Windows handle cast to intptr_t) with a buffer of its own.
class LinkReader {
public:
    explicit LinkReader(intptr_t handle) : handle_(handle) {}
    // The next line without its newline; false at the end of the stream or past longestLinkLine.
    bool readLine(std::string& line);
    // Exactly count bytes; false when the stream ends first.
    bool readBytes(uint8_t* into, std::size_t count);

private:
    bool fill();
    intptr_t handle_;
    char buffer_[16384];
    std::size_t begin_ = 0, end_ = 0;
};

// Writes everything or returns false (the peer went away).
bool writeAll(intptr_t handle, const void* data, std::size_t count);
bool writeMessage(intptr_t handle, const nlohmann::json& message, const void* payload = nullptr,
                  std::size_t payloadBytes = 0);

// Raw reads and writes of the platform (worker_process_posix.cpp / _win32.cpp).
long readSome(intptr_t handle, void* into, std::size_t count);
long writeSome(intptr_t handle, const void* data, std::size_t count);

}  // namespace kelvarin_alpaca

#endif
