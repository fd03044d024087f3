#include "worker_link.h"

#include <algorithm>
#include <cstring>

namespace kelvarin_alpaca {

bool LinkReader::fill() {
    if (begin_ > 0) {
        std::memmove(buffer_, buffer_ + begin_, end_ - begin_);
        end_ -= begin_;
        begin_ = 0;
    }
    if (end_ == sizeof buffer_) return true;
    const long got = readSome(handle_, buffer_ + end_, sizeof buffer_ - end_);
    if (got <= 0) return false;
    end_ += static_cast<std::size_t>(got);
    return true;
}

bool LinkReader::readLine(std::string& line) {
    line.clear();
    for (;;) {
        const char* start = buffer_ + begin_;
        const char* newline = static_cast<const char*>(std::memchr(start, '\n', end_ - begin_));
        if (newline) {
            line.append(start, newline);
            begin_ += static_cast<std::size_t>(newline - start) + 1;
            return line.size() <= longestLinkLine;
        }
        line.append(start, end_ - begin_);
        begin_ = end_ = 0;
        if (line.size() > longestLinkLine) return false;
        if (!fill()) return false;
    }
}

bool LinkReader::readBytes(uint8_t* into, std::size_t count) {
    const std::size_t buffered = std::min(count, end_ - begin_);
    std::memcpy(into, buffer_ + begin_, buffered);
    begin_ += buffered;
    std::size_t done = buffered;
    while (done < count) {
        const long got = readSome(handle_, into + done, count - done);
        if (got <= 0) return false;
        done += static_cast<std::size_t>(got);
    }
    return true;
}

bool writeAll(intptr_t handle, const void* data, std::size_t count) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    while (count > 0) {
        const long wrote = writeSome(handle, bytes, count);
        if (wrote <= 0) return false;
        bytes += wrote;
        count -= static_cast<std::size_t>(wrote);
    }
    return true;
}

bool writeMessage(intptr_t handle, const nlohmann::json& message, const void* payload, std::size_t payloadBytes) {
    const std::string line = message.dump() + "\n";
    return writeAll(handle, line.data(), line.size()) && (payloadBytes == 0 || writeAll(handle, payload, payloadBytes));
}

}  // namespace kelvarin_alpaca
