// How a call is written into the journal: Name(arg, arg, ...) with integers in decimal, strings in
// double quotes (null for a null pointer), doubles in their shortest exact form and byte buffers as
// [0A FF ...]; output pointers are left out. The simulated libraries and the tests format calls with
// the same functions.
#pragma once

#include <charconv>
#include <cstdint>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

namespace simjournal {

using ByteView = std::span<const uint8_t>;

// A buffer argument: its bytes, or null when the pointer was null.
struct Buffer {
    const uint8_t* data;
    size_t size;
};

inline void appendArgument(std::string& out, const char* text) {
    if (!text) {
        out += "null";
        return;
    }
    out += '"';
    out += text;
    out += '"';
}
inline void appendArgument(std::string& out, const std::string& text) { appendArgument(out, text.c_str()); }
inline void appendArgument(std::string& out, double value) {
    char digits[32];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    out.append(digits, result.ptr);
}
inline void appendArgument(std::string& out, Buffer buffer) {
    if (!buffer.data) {
        out += "null";
        return;
    }
    static const char hex[] = "0123456789ABCDEF";
    out += '[';
    for (size_t i = 0; i < buffer.size; ++i) {
        if (i) out += ' ';
        out += hex[buffer.data[i] >> 4];
        out += hex[buffer.data[i] & 15];
    }
    out += ']';
}
inline void appendArgument(std::string& out, ByteView bytes) { appendArgument(out, Buffer{bytes.data(), bytes.size()}); }
inline void appendArgument(std::string& out, const std::vector<uint8_t>& bytes) {
    appendArgument(out, Buffer{bytes.data(), bytes.size()});
}
template <typename Integer>
    requires std::is_integral_v<Integer>
void appendArgument(std::string& out, Integer value) {
    out += std::to_string(static_cast<std::conditional_t<std::is_signed_v<Integer>, long long, unsigned long long>>(value));
}

template <typename... Args>
std::string formatCall(const char* name, const Args&... args) {
    std::string out = name;
    out += '(';
    bool first = true;
    ((out += first ? "" : ", ", first = false, appendArgument(out, args)), ...);
    out += ')';
    return out;
}

}  // namespace simjournal
