#include "http_server.h"

#include <httplib.h>

namespace kelvarin_alpaca {
namespace {

// Many clients poll with kept-alive connections, each holding a thread of the pool while it lasts:
// the pool is sized for them rather than for the cores.
constexpr std::size_t serverThreads = 128;
constexpr std::size_t longestBody = 64 * 1024;
// The library bounds each header line (8 KiB) but not how many there are: a request with more than
// any client sends is refused before it reaches the API.
constexpr std::size_t mostHeaderLines = 100;
// The library's own entries among a request's headers (one each), not lines the client sent.
constexpr const char* libraryHeaders[] = {"REMOTE_ADDR", "REMOTE_PORT", "LOCAL_ADDR", "LOCAL_PORT"};

std::size_t headerLines(const httplib::Request& req) {
    std::size_t lines = req.headers.size();
    for (const char* name : libraryHeaders)
        if (req.has_header(name)) --lines;
    return lines;
}

}  // namespace

bool serveHttp(Api& api, const std::string& address, uint16_t port, long idleSeconds, const std::function<void()>& ready,
               std::function<void(std::function<void()>)> stopper) {
    httplib::Server server;
    server.new_task_queue = [] { return new httplib::ThreadPool(serverThreads); };
    server.set_keep_alive_max_count(100000);
    server.set_keep_alive_timeout(idleSeconds);
    server.set_read_timeout(idleSeconds, 0);
    server.set_write_timeout(10, 0);
    server.set_payload_max_length(longestBody);
    // A status answer is one small write after the request: sent at once rather than held back
    // for the acknowledgement of the one before (which a client delays).
    server.set_tcp_nodelay(true);
    server.set_pre_routing_handler([](const httplib::Request& req, httplib::Response& res) {
        if (headerLines(req) <= mostHeaderLines) return httplib::Server::HandlerResponse::Unhandled;
        res.status = 431;
        res.set_header("Connection", "close");
        res.set_content("too many header lines\n", "text/plain");
        return httplib::Server::HandlerResponse::Handled;
    });
    const auto serve = [&api](const httplib::Request& req, httplib::Response& res) {
        Request request;
        request.method = req.method;
        request.target = req.target;
        request.body = req.body;
        request.contentType = req.get_header_value("Content-Type");
        request.accept = req.get_header_value("Accept");
        Response response = api.handle(request);
        res.status = response.status;
        if (response.stream && response.stream->length() > 0) {
            // A known length: no chunk framing, each piece written from where it lies. The pieces
            // come in order; a request for bytes elsewhere (a range) ends the connection.
            std::shared_ptr<BodyStream> stream(std::move(response.stream));
            auto piece = std::make_shared<std::string_view>();
            auto position = std::make_shared<std::size_t>(0);
            res.set_content_provider(stream->length(), response.contentType,
                                     [stream, piece, position](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                         if (offset != *position) return false;
                                         while (piece->empty())
                                             if (!stream->next(*piece)) return false;
                                         const std::string_view out = *piece;
                                         piece->remove_prefix(out.size());
                                         *position += out.size();
                                         return sink.write(out.data(), out.size());
                                     });
        } else if (response.stream) {
            std::shared_ptr<BodyStream> stream(std::move(response.stream));
            res.set_chunked_content_provider(response.contentType, [stream](std::size_t, httplib::DataSink& sink) {
                std::string_view piece;
                if (!stream->next(piece)) {
                    sink.done();
                    return true;
                }
                return sink.write(piece.data(), piece.size());
            });
        } else {
            res.set_content(response.body, response.contentType);
        }
    };
    // Every path of every method comes to the API, which answers for itself (the body of a PUT is
    // read by then, unlike in a pre-routing handler).
    const std::string everything = "[\\s\\S]*";
    server.Get(everything, serve);
    server.Put(everything, serve);
    server.Post(everything, serve);
    server.Delete(everything, serve);
    server.Patch(everything, serve);
    server.Options(everything, serve);
    if (!server.bind_to_port(address.c_str(), port)) return false;
    stopper([&server] { server.stop(); });
    ready();
    return server.listen_after_bind();
}

}  // namespace kelvarin_alpaca
