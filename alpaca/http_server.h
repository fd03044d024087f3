// The API served over HTTP: the library parses the protocol, api.h answers.
#ifndef KELVARIN_ALPACA_HTTP_SERVER_H
#define KELVARIN_ALPACA_HTTP_SERVER_H

#include <cstdint>
#include <functional>
#include <string>

#include "api.h"

namespace kelvarin_alpaca {

// Serves api on address:port until stopRequested() is called from another thread; false when the
// port could not be bound. ready runs once the port is listening. A connection silent for
// idleSeconds, between requests or inside one, is closed.
bool serveHttp(Api& api, const std::string& address, uint16_t port, long idleSeconds, const std::function<void()>& ready,
               std::function<void(std::function<void()>)> stopper);

}  // namespace kelvarin_alpaca

#endif
