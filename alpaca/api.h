// The Alpaca API over the devices, apart from any HTTP library: a request's method, target, body
// and two headers in, a status, a content type and a body (or a stream of chunks) out. Every byte
// of a request is treated as hostile: the parser bounds counts and sizes and refuses what it cannot
// read with 400 and a plain-text reason.
#ifndef KELVARIN_ALPACA_API_H
#define KELVARIN_ALPACA_API_H

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "device.h"

namespace kelvarin_alpaca {

struct Request {
    std::string method;       // "GET", "PUT", ...
    std::string target;       // the raw path and query, "/api/v1/camera/0/gain?ClientID=1"
    std::string body;         // PUT parameters, application/x-www-form-urlencoded
    std::string contentType;  // of the body
    std::string accept;       // the client's Accept header
};

// Produces a long body piece by piece, never whole in memory.
class BodyStream {
public:
    virtual ~BodyStream() = default;
    // The body's length when it is known before the first piece (0: unknown, sent in chunks).
    virtual std::size_t length() const { return 0; }
    // The next piece, valid until the next call; false when the body is complete.
    virtual bool next(std::string_view& piece) = 0;
};

struct Response {
    int status = 200;
    std::string contentType = "application/json";
    std::string body;
    std::unique_ptr<BodyStream> stream;  // when set, the body comes from it instead
};

struct ServerFacts {
    std::string serverName = "Kelvarin Alpaca server";
    std::string manufacturer = "Kelvarin";
    std::string version;
    std::string location;
};

// One parameter of a query or form body, decoded.
struct Parameter {
    std::string name, value;
};
// Splits and percent-decodes "a=1&b=2" ("+" is a space); false for bad encoding or too many.
bool parseForm(std::string_view text, std::vector<Parameter>& out);

class Api {
public:
    Api(std::vector<std::unique_ptr<Device>>& devices, ServerFacts facts);
    Response handle(const Request& request);
    std::vector<std::unique_ptr<Device>>& devices() { return devices_; }
    const ServerFacts& facts() const { return facts_; }
    uint32_t nextTransaction() { return ++transaction_; }

private:
    Response management(const Request& request, std::string_view path, uint32_t client);
    Response image(const Request& request, Device& device, uint32_t client);

    std::vector<std::unique_ptr<Device>>& devices_;
    ServerFacts facts_;
    std::atomic<uint32_t> transaction_{0};
};

// The setup pages and the preview of the latest frame (setup_pages.cpp); nullopt: not a page.
std::optional<Response> setupPage(Api& api, const Request& request, std::string_view path);

// The latest frame as the protocol's binary form or as JSON, streamed (image_stream.cpp).
std::unique_ptr<BodyStream> imageBytesStream(std::shared_ptr<const Image> image, uint32_t client, uint32_t server);
std::unique_ptr<BodyStream> imageJsonStream(std::shared_ptr<const Image> image, uint32_t client, uint32_t server);
// A refused image request in the binary form: the header and the message.
std::string imageBytesError(int32_t error, const std::string& message, uint32_t client, uint32_t server);

}  // namespace kelvarin_alpaca

#endif
