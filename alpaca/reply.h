// What a member answers: a value, or one of the protocol's error numbers with a message.
#ifndef KELVARIN_ALPACA_REPLY_H
#define KELVARIN_ALPACA_REPLY_H

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

namespace kelvarin_alpaca {

constexpr int32_t notImplemented = 0x400;
constexpr int32_t invalidValue = 0x401;
constexpr int32_t valueNotSet = 0x402;
constexpr int32_t notConnected = 0x407;
constexpr int32_t invalidOperation = 0x40B;
constexpr int32_t actionNotImplemented = 0x40C;
constexpr int32_t cameraFault = 0x500;  // the camera or its worker failed (the message says how)

struct Reply {
    int32_t error = 0;
    std::string message;
    nlohmann::json value;  // null: the member returns no value
    static Reply of(nlohmann::json value) { return Reply{0, {}, std::move(value)}; }
    static Reply done() { return Reply{}; }
    static Reply fail(int32_t error, std::string message) { return Reply{error, std::move(message), nullptr}; }
};

}  // namespace kelvarin_alpaca

#endif
