// The server's HTTP connections: a few I/O threads serve every connection,
// none of which ever waits on anything but the network. Each connection
// reads one request at a time, in order (pipelined requests are answered in
// the order they came), under deadlines for its header and its body, with
// the header's and the body's size capped before the body is read.
//
// What to answer is the handler's: it gets each request with a way to
// answer it that may be called later from any thread, so that slow work
// (a store, a replay to play) is done elsewhere and never holds an I/O
// thread.
#pragma once

#include <boost/beast/http.hpp>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

namespace kupra2::world {

namespace http = boost::beast::http;

using HttpRequest = http::request<http::string_body>;
using StringResponse = http::response<http::string_body>;
using FileResponse = http::response<http::file_body>;
using Reply = std::variant<StringResponse, FileResponse>;
// Gives a request its answer: called once, from any thread.
using Respond = std::function<void(Reply)>;

struct TransportLimits {
    std::size_t max_header = 16u << 10;  // the request line and the header fields
    std::size_t max_body = 8u << 20;
    // A request's header must be in this long after the connection became
    // ready for it (its first byte included: an idle keep-alive connection
    // closes after this).
    double header_seconds = 5;
    double body_seconds = 20;         // the whole body, once its header is in
    double write_seconds = 60;        // an answer, to a client that reads it slowly
    double connection_seconds = 120;  // no connection begins a request after this
    int max_connections = 20000;      // in all
    int max_per_address = 256;        // from one client address
    int io_threads = 4;
};

// One request served, for the access log and the counts.
struct Served {
    std::string method;
    std::string target;  // as sent; the log keeps its path only
    std::string peer;    // the socket's other end
    int status = 0;
    std::size_t bytes = 0;  // of the answer's body
    std::chrono::steady_clock::duration took{};
};

struct TransportHandlers {
    // Called once a request's header is in, before its body is read: an
    // answer given here is sent at once, the body left unread and the
    // connection closed after it.
    std::function<std::optional<StringResponse>(const HttpRequest& header, const std::string& peer)> before_body;
    // Called once the header is in, for a request with a body: a watch
    // that is shown the body as it arrives, a piece at a time, and may
    // refuse it before the rest comes (the answer sent at once, the
    // connection closed after it). None: the body is read whole unwatched.
    std::function<std::function<std::optional<StringResponse>(std::string_view)>(const HttpRequest& header)> body_watch;
    // Called with the whole request, on an I/O thread: must not wait.
    std::function<void(HttpRequest request, const std::string& peer, Respond respond)> handle;
    // Called for every answer sent (the ones the transport makes too).
    std::function<void(const Served&)> served;
};

// An answer with a text body, the connection's keep-alive left to the
// transport.
StringResponse text_response(http::status status, std::string body, const std::string& content_type);

class HttpTransport {
public:
    HttpTransport(TransportLimits limits, TransportHandlers handlers);
    ~HttpTransport();
    HttpTransport(const HttpTransport&) = delete;
    HttpTransport& operator=(const HttpTransport&) = delete;

    // Listens on the address; returns the port (the free one chosen for 0).
    // Throws std::runtime_error, saying why, when it cannot (a port
    // another program holds is not shared with it).
    int bind(const std::string& address, int port);
    // Serves on the I/O threads until stop(); returns when they are done.
    void run();
    // Stops from any thread.
    void stop();

    // Connections open now.
    std::size_t connections() const;

    struct Impl;  // the connections' too

private:
    std::shared_ptr<Impl> impl_;
};

}  // namespace kupra2::world
