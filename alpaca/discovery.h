// The discovery exchange: a request starts with "alpacadiscovery1" (more bytes are reserved and
// ignored); the answer is {"AlpacaPort": N}.
#ifndef KELVARIN_ALPACA_DISCOVERY_H
#define KELVARIN_ALPACA_DISCOVERY_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace kelvarin_alpaca {

inline bool isDiscoveryRequest(const char* message, std::size_t length) {
    constexpr char request[] = "alpacadiscovery1";
    return length >= 16 && std::memcmp(message, request, 16) == 0;
}

inline std::string discoveryAnswer(uint16_t alpacaPort) { return "{\"AlpacaPort\":" + std::to_string(alpacaPort) + "}"; }

}  // namespace kelvarin_alpaca

#endif
