/*
 * Serves HTTP over TCP with Boost.Asio and Beast. Accepted sockets pass a check of the connection
 * limits, then each becomes a Connection that reads a header, perhaps a body, hands the request to
 * the handlers, writes the answer, and reads the next request or closes. A connection's work runs
 * on its own strand, so its state needs no lock; the list of open connections and the counts per
 * address are shared between threads under one mutex. Callers bind first, then call run, which
 * blocks until stop.
 */
#include "world/http_transport.h"

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <cerrno>
#include <list>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace kupra2::world {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using error_code = boost::system::error_code;

// Turns a limit in seconds, fractions included, into the steady clock's ticks: 0.5 becomes 500 ms.
Clock::duration seconds(double s) {
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(s));
}

// An answer's header alone, for HEAD.
using HeadResponse = http::response<http::empty_body>;
using Outgoing = std::variant<StringResponse, FileResponse, HeadResponse>;

// Running out of descriptors or memory passes as other connections end, so accept waits and tries
// again on these errors.
bool out_of_descriptors(const error_code& ec) {
    if (ec == asio::error::no_descriptors || ec == asio::error::no_buffer_space || ec == asio::error::no_memory)
        return true;
    // ENFILE, the limit of the whole system, is compared by its raw number beside EMFILE, the
    // limit of this process.
    return ec.category() == boost::system::system_category() && (ec.value() == ENFILE || ec.value() == EMFILE);
}

// A request the parser refused, rather than a connection that failed.
bool is_http_error(const error_code& ec) {
    // Beast's HTTP errors share one category; bad_target is only a sample to fetch it by.
    return ec.category() == http::make_error_code(http::error::bad_target).category();
}

}  // namespace

// The 11 is HTTP/1.1. No length is set here: Connection::write adds it with prepare_payload.
StringResponse text_response(http::status status, std::string body, const std::string& content_type) {
    StringResponse r{status, 11};
    r.set(http::field::content_type, content_type);
    r.body() = std::move(body);
    return r;
}

class Connection;

// The state the accept loop and the connections share. Members are built in the order they are
// declared, so io must stay ahead of the acceptor and the timer made from it.
struct HttpTransport::Impl {
    Impl(TransportLimits l, TransportHandlers h)
        : limits(l),
          handlers(std::move(h)),
          io(std::max(1, l.io_threads)),
          acceptor(asio::make_strand(io)),
          backoff(acceptor.get_executor()) {}

    void accept();
    void start(tcp::socket socket);
    // Makes room for a new connection from `peer`: false when there is none.
    bool make_room(const std::string& peer);
    // Called from a connection's destructor, and takes the mutex itself, so the last reference to
    // a connection must not be dropped while that mutex is held.
    void forget(std::list<std::weak_ptr<Connection>>::iterator where, const std::string& peer);

    TransportLimits limits;
    TransportHandlers handlers;
    // Guards open and per_address; mutable so that the const connections() can lock it.
    mutable std::mutex mutex;
    // Weak, so the list keeps no connection alive. An entry may have expired for a moment, until
    // the destructor reaches forget.
    std::list<std::weak_ptr<Connection>> open;  // oldest first
    std::map<std::string, int> per_address;
    // Atomic because stop sets it from whichever thread calls it while the strands read it.
    std::atomic<bool> stopping{false};
    Clock::duration delay{};  // the accept's back-off, while descriptors run out

    // Declared last, destroyed first: the connections its pending work
    // holds go with it, while the lists above are still there.
    asio::io_context io;
    // On a strand of its own, with the back-off timer beside it, so the accept handlers never
    // overlap and delay needs no lock.
    tcp::acceptor acceptor;
    asio::steady_timer backoff;
};

// One client's connection, for as many requests as it sends. Nothing owns it but the handlers of
// its pending operations, each holding a shared_ptr to it: when none is left it is destroyed and
// forgets itself. Apart from idle(), peer() and shed(), its methods belong on the socket's strand
// once it has started.
class Connection : public std::enable_shared_from_this<Connection> {
public:
    Connection(tcp::socket socket, HttpTransport::Impl& owner, std::string peer)
        : socket_(std::move(socket)),
          owner_(owner),
          limits_(owner.limits),
          peer_(std::move(peer)),
          buffer_(limits_.max_header + (64u << 10)),
          timer_(socket_.get_executor()),
          born_(Clock::now()) {}

    ~Connection() {
        // A connection never put in the list has no valid where_ to erase.
        if (registered_) owner_.forget(where_, peer_);
    }

    // Called under the owner's mutex, before start(). The iterator stays good while other entries
    // come and go, as std::list promises.
    void registered(std::list<std::weak_ptr<Connection>>::iterator where) {
        where_ = where;
        registered_ = true;
    }
    const std::string& peer() const { return peer_; }
    // Waiting for a request (or in the middle of its header): nothing of
    // it is being served.
    bool idle() const { return idle_; }

    // The caller runs on the acceptor's strand, so the first read is moved to the connection's
    // own.
    void start() {
        asio::dispatch(socket_.get_executor(), [self = shared_from_this()] { self->read_header(); });
    }

    // Closes the connection if it is still waiting for a request.
    void shed() {
        // Posted, never run in place: make_room calls this holding the mutex, from another strand.
        // The phase is looked at again there, since a request may have arrived after idle() was
        // read.
        asio::post(socket_.get_executor(), [self = shared_from_this()] {
            if (self->phase_ == Phase::header) self->close();
        });
    }

private:
    enum class Phase { header, body, handling, writing, lingering, closed };

    // Begins each request, the first and those that follow on a kept connection. The connection's
    // age is checked only here, so a request under way is not cut off by it.
    void read_header() {
        if (owner_.stopping || Clock::now() - born_ > seconds(limits_.connection_seconds)) return close();
        phase_ = Phase::header;
        idle_ = true;
        timed_out_ = false;
        // A parser takes one message, so each request gets a new one. buffer_ stays, as it may
        // already hold the start of the next request.
        parser_.emplace();
        parser_->header_limit(static_cast<std::uint32_t>(limits_.max_header));
        parser_->body_limit(limits_.max_body);
        // This also bounds how long a kept connection may sit silent between requests.
        arm(limits_.header_seconds);
        http::async_read_header(socket_, buffer_, *parser_,
                                [self = shared_from_this()](error_code ec, std::size_t) { self->on_header(ec); });
    }

    void on_header(error_code ec) {
        disarm();
        // A timeout or a shed has already closed the socket, and this is only its aborted read
        // coming back.
        if (phase_ == Phase::closed) return;
        // The time reported in Served runs from here, so waiting for the request is not counted.
        started_ = Clock::now();
        if (ec) {
            if (ec == http::error::header_limit)
                return fail(http::status::request_header_fields_too_large, "the request's header is too large");
            // A Content-Length past the cap, told before any of the body.
            if (ec == http::error::body_limit) return fail(http::status::payload_too_large, "the request is too large");
            // The client went away, or its time ran out: nothing to answer.
            if (!is_http_error(ec) || ec == http::error::end_of_stream || ec == http::error::partial_message)
                return close();
            return fail(http::status::bad_request, "this is not an HTTP request");
        }
        idle_ = false;
        const HttpRequest& req = parser_->get();
        // Copied now, because dispatch releases the request to the handler while served still
        // needs these after the answer is written.
        method_ = std::string(req.method_string());
        target_ = std::string(req.target());
        head_ = req.method() == http::verb::head;
        keep_alive_ = req.keep_alive();
        // A chunked body has no length to check here; on_body catches it when it passes the limit.
        if (const auto length = parser_->content_length(); length && *length > limits_.max_body)
            return fail(http::status::payload_too_large, "the request is too large");
        // Lets the handlers answer from the header alone, before any body is read.
        if (owner_.handlers.before_body) {
            std::optional<StringResponse> early;
            try {
                early = owner_.handlers.before_body(req, peer_);
            } catch (const std::exception& e) {
                early = error_text(http::status::internal_server_error, std::string("the server failed: ") + e.what());
            }
            // The connection must close after it: a body left unread would otherwise be taken for
            // the next request.
            if (early) return write(std::move(*early), true);
        }
        if (parser_->is_done()) return dispatch();
        if (beast::iequals(req[http::field::expect], "100-continue")) {
            // The client waits to be told to send its body.
            phase_ = Phase::writing;
            arm(limits_.write_seconds);
            // Static, since the write goes on after this function returns; the size less one
            // leaves out the closing zero byte.
            static const char go_on[] = "HTTP/1.1 100 Continue\r\n\r\n";
            asio::async_write(socket_, asio::buffer(go_on, sizeof go_on - 1),
                              [self = shared_from_this()](error_code e, std::size_t) {
                                  self->disarm();
                                  if (e) return self->close();
                                  self->read_body();
                              });
            return;
        }
        read_body();
    }

    void read_body() {
        phase_ = Phase::body;
        watch_ = owner_.handlers.body_watch ? owner_.handlers.body_watch(parser_->get()) : nullptr;
        watched_ = 0;
        // One deadline for the whole body. read_more does not set it again, so a client sending a
        // byte at a time gains no extra time.
        arm(limits_.body_seconds);
        read_more();
    }

    // The body a piece at a time, each shown to the watch as it comes.
    void read_more() {
        http::async_read_some(socket_, buffer_, *parser_,
                              [self = shared_from_this()](error_code ec, std::size_t) { self->on_body(ec); });
    }

    void on_body(error_code ec) {
        if (phase_ == Phase::closed) return;
        if (ec) {
            disarm();
            if (ec == http::error::body_limit) return fail(http::status::payload_too_large, "the request is too large");
            // Must come before the tests below: the read cancelled by the timer ends with a plain
            // abort, which would otherwise close without an answer.
            if (timed_out_) return fail(http::status::request_timeout, "the request took too long to arrive");
            if (is_http_error(ec) && ec != http::error::partial_message && ec != http::error::end_of_stream)
                return fail(http::status::bad_request, "the request's body is malformed");
            return close();
        }
        if (watch_) {
            const std::string& body = parser_->get().body();
            // Only what came since the last call: with 1000 bytes already shown and 1500 now held,
            // the watch gets the last 500. The view points into the parser's body, which may move
            // as it grows, so it holds only for this call.
            const std::string_view fresh(body.data() + watched_, body.size() - watched_);
            watched_ = body.size();
            std::optional<StringResponse> refused;
            try {
                refused = watch_(fresh);
            } catch (const std::exception& e) {
                refused = error_text(http::status::internal_server_error,
                                     std::string("the server failed: ") + e.what());
            }
            if (refused) {
                disarm();
                return write(std::move(*refused), true);
            }
        }
        // Each piece asks for the next until the parser has the whole body.
        if (!parser_->is_done()) return read_more();
        disarm();
        dispatch();
    }

    // Hands over the complete request. No timer is armed during this phase; write arms the next
    // one.
    void dispatch() {
        phase_ = Phase::handling;
        auto self = shared_from_this();
        // The handler may answer after handle has returned and from another thread: the callback
        // keeps the connection alive and posts the write to its strand.
        Respond respond = [self](Reply reply) {
            // Held by pointer because the lambda's own captures are const, and the reply has to be
            // moved out.
            auto held = std::make_shared<Reply>(std::move(reply));
            asio::post(self->socket_.get_executor(),
                       [self, held] { std::visit([&](auto& m) { self->write(std::move(m), false); }, *held); });
        };
        try {
            owner_.handlers.handle(parser_->release(), peer_, std::move(respond));
        } catch (const std::exception& e) {
            write(error_text(http::status::internal_server_error, std::string("the server failed: ") + e.what()),
                  false);
        }
    }

    static StringResponse error_text(http::status status, const std::string& reason) {
        std::string body = "{\"error\":\"" + reason + "\"}";
        return text_response(status, std::move(body), "application/json; charset=utf-8");
    }

    // Answers a request the transport refuses itself, and closes after.
    void fail(http::status status, const std::string& reason) {
        // An empty method_ means the header failed before on_header copied it.
        if (method_.empty() && parser_) {
            // What of the request line came, for the log.
            method_ = std::string(parser_->get().method_string());
            target_ = std::string(parser_->get().target());
        }
        if (method_.empty()) method_ = "-";
        write(error_text(status, reason), true);
    }

    // Sends an answer of any of the message types, the transport's own refusals included. With
    // close_after the connection lingers and closes once the answer is out.
    template <class Message>
    void write(Message message, bool close_after) {
        if (phase_ == Phase::closed) return;
        phase_ = Phase::writing;
        idle_ = false;
        if (close_after) keep_alive_ = false;
        // While the server stops, the answer tells the client the connection ends, and read_header
        // then closes it.
        message.keep_alive(keep_alive_ && !owner_.stopping);
        message.set("X-Content-Type-Options", "nosniff");
        // Sets the Content-Length, and must come before the HEAD case takes the header, so that
        // HEAD reports the length GET would.
        message.prepare_payload();
        status_ = message.result_int();
        bytes_ = static_cast<std::size_t>(message.payload_size().value_or(0));
        if (head_) {
            // The header of the answer a GET would have had.
            HeadResponse header{std::move(message.base())};
            outgoing_.emplace(std::in_place_type<HeadResponse>, std::move(header));
            bytes_ = 0;
        } else {
            // Kept in a member because async_write only refers to the message, which must live
            // until on_write.
            outgoing_.emplace(std::in_place_type<Message>, std::move(message));
        }
        arm(limits_.write_seconds);
        std::visit(
            [&](auto& m) {
                http::async_write(socket_, m,
                                  [self = shared_from_this()](error_code ec, std::size_t) { self->on_write(ec); });
            },
            *outgoing_);
    }

    // Ends every answer sent through write, whether or not it reached the client, and reports it
    // to served.
    void on_write(error_code ec) {
        disarm();
        outgoing_.reset();
        if (owner_.handlers.served) {
            Served s{method_, target_, peer_, status_, bytes_, Clock::now() - started_};
            try {
                // An exception from the report is dropped, so it cannot escape into the thread
                // running io.
                owner_.handlers.served(s);
            } catch (...) {
            }
        }
        // Lets fail tell a next request with an unreadable header from this one.
        method_.clear();
        if (ec || phase_ == Phase::closed) return close();
        if (!keep_alive_) return linger();
        read_header();
    }

    // Closes after an answer, reading (and dropping) what the client still
    // sends for a moment: closed with its body unread, the system would
    // reset the connection, and the client might lose the answer.
    void linger() {
        phase_ = Phase::lingering;
        error_code ignored;
        socket_.shutdown(tcp::socket::shutdown_send, ignored);
        // Two seconds for the whole drain; after that expired closes the connection.
        arm(2);
        drain_ = std::make_unique<std::array<char, 4096>>();
        drain();
    }
    void drain() {
        socket_.async_read_some(asio::buffer(*drain_), [self = shared_from_this()](error_code ec, std::size_t n) {
            self->drained_ += n;
            // The usual end is the client closing its side. The byte cap stops one that keeps
            // sending.
            if (ec || self->drained_ > self->limits_.max_body) return self->close();
            self->drain();
        });
    }

    void arm(double s) {
        // Cancelling cannot call back an expiry already queued, so each wait remembers its number.
        // If arm made it 5 and disarm then made it 6, a late expiry carrying 5 is ignored.
        const auto generation = ++timer_generation_;
        auto until = Clock::now() + seconds(s);
        timer_.expires_at(until);
        timer_.async_wait([self = shared_from_this(), generation](error_code ec) {
            if (ec || generation != self->timer_generation_) return;
            self->expired();
        });
    }
    void disarm() {
        ++timer_generation_;
        timer_.cancel();
    }
    // Only a slow body gets an answer, through on_body; in the other phases the connection just
    // closes.
    void expired() {
        timed_out_ = true;
        if (phase_ == Phase::body) {
            // The read ends, aborted, and the client is told why.
            error_code ignored;
            socket_.cancel(ignored);
        } else {
            close();
        }
    }

    // May be called more than once. Closing the socket aborts what is pending, and as those
    // handlers finish they let go of the connection.
    void close() {
        if (phase_ == Phase::closed) return;
        phase_ = Phase::closed;
        idle_ = false;
        disarm();
        error_code ignored;
        socket_.shutdown(tcp::socket::shutdown_both, ignored);
        socket_.close(ignored);
    }

    tcp::socket socket_;
    HttpTransport::Impl& owner_;
    const TransportLimits& limits_;
    std::string peer_;
    beast::flat_buffer buffer_;
    asio::steady_timer timer_;
    Clock::time_point born_;
    Clock::time_point started_{};
    std::uint64_t timer_generation_ = 0;
    Phase phase_ = Phase::header;
    // Atomic because make_room reads it from the acceptor's strand.
    std::atomic<bool> idle_{true};
    bool timed_out_ = false;
    bool keep_alive_ = true;
    bool head_ = false;
    std::optional<http::request_parser<http::string_body>> parser_;
    std::function<std::optional<StringResponse>(std::string_view)> watch_;
    std::size_t watched_ = 0;
    std::optional<Outgoing> outgoing_;
    std::string method_, target_;
    int status_ = 0;
    std::size_t bytes_ = 0;
    std::unique_ptr<std::array<char, 4096>> drain_;
    std::size_t drained_ = 0;
    // Meaningful only once registered_ is true.
    std::list<std::weak_ptr<Connection>>::iterator where_;
    bool registered_ = false;
};

void HttpTransport::Impl::accept() {
    // Gives each new socket a strand of its own, so one connection's handlers never overlap
    // however many threads run io.
    acceptor.async_accept(asio::make_strand(io), [this](error_code ec, tcp::socket socket) {
        if (stopping || !acceptor.is_open()) return;
        if (ec && out_of_descriptors(ec)) {
            // No descriptor for the connection: it waits in the system's
            // queue while the open ones end, rather than being asked for
            // again at once, for ever.
            delay = std::min<Clock::duration>(std::chrono::seconds(1),
                                              std::max<Clock::duration>(std::chrono::milliseconds(10), delay * 2));
            // The waits double from 10 ms: 10, 20, 40 and so on to 640, then 1 s each time until
            // an accept ends without this error.
            backoff.expires_after(delay);
            backoff.async_wait([this](error_code e) {
                if (!e) accept();
            });
            return;
        }
        delay = {};
        if (!ec) start(std::move(socket));
        accept();
    });
}

void HttpTransport::Impl::start(tcp::socket socket) {
    error_code ec;
    // Fails when the client has already gone; the socket then closes as it leaves scope.
    auto address = socket.remote_endpoint(ec).address();
    if (ec) return;
    // An IPv4 client arriving through an IPv6 socket is counted under its plain IPv4 address, so
    // both forms share one limit.
    if (address.is_v6() && address.to_v6().is_v4_mapped())
        address = asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6());
    std::string peer = address.to_string();
    socket.set_option(tcp::no_delay(true), ec);
    if (!make_room(peer)) return;  // closed as it goes
    auto c = std::make_shared<Connection>(std::move(socket), *this, peer);
    {
        // Count and list entry change together, as forget undoes them together. Accepts come one
        // at a time, so no other newcomer slips in after make_room.
        std::lock_guard lock(mutex);
        ++per_address[peer];
        c->registered(open.insert(open.end(), c));
    }
    c->start();
}

bool HttpTransport::Impl::make_room(const std::string& peer) {
    // The connections looked at are held until the lock is let go: one that
    // ends on another thread meanwhile is destroyed here, when the last of
    // them goes, and its destructor takes the lock to forget itself.
    std::vector<std::shared_ptr<Connection>> looked_at;
    std::lock_guard lock(mutex);
    // Looks from the newest back for an idle connection, of one address or of any when `of` is
    // null. shed only posts the close, so the counts fall a little later and may pass the limit
    // briefly.
    const auto shed_newest_idle = [&](const std::string* of) {
        for (auto it = open.rbegin(); it != open.rend(); ++it) {
            const auto& c = looked_at.emplace_back(it->lock());
            // A null c is a connection already being destroyed, waiting for the mutex to remove
            // its entry.
            if (c && c->idle() && (!of || c->peer() == *of)) {
                c->shed();
                return true;
            }
        }
        return false;
    };
    const auto from = per_address.find(peer);
    // With a limit of 8 and 8 open from this address, a ninth gets in only if one of those is idle
    // and can be shed.
    if (from != per_address.end() && from->second >= limits.max_per_address && !shed_newest_idle(&peer)) return false;
    if (static_cast<int>(open.size()) >= limits.max_connections && !shed_newest_idle(nullptr)) return false;
    return true;
}

void HttpTransport::Impl::forget(std::list<std::weak_ptr<Connection>>::iterator where, const std::string& peer) {
    std::lock_guard lock(mutex);
    open.erase(where);
    // An address with no connection left loses its entry, so the map does not grow with every
    // client ever seen.
    if (const auto it = per_address.find(peer); it != per_address.end() && --it->second <= 0) per_address.erase(it);
}

HttpTransport::HttpTransport(TransportLimits limits, TransportHandlers handlers)
    : impl_(std::make_shared<Impl>(limits, std::move(handlers))) {}

// run works through a plain reference to impl_, so it must have returned before the transport is
// destroyed.
HttpTransport::~HttpTransport() { stop(); }

int HttpTransport::bind(const std::string& address, int port) {
    error_code ec;
    // Takes a numeric address only; no host name is looked up.
    const auto ip = asio::ip::make_address(address, ec);
    if (ec) throw std::runtime_error("cannot listen on " + address + ": not an IP address");
    const tcp::endpoint at(ip, static_cast<unsigned short>(port));
    const std::string where = address + " port " + std::to_string(port);
    auto& a = impl_->acceptor;
    a.open(at.protocol(), ec);
    if (ec) throw std::runtime_error("cannot listen on " + where + ": " + ec.message());
    // Reusing the address lets a restarted server take its port while the
    // old connections wait out their close; it never lets two servers
    // listen on one port.
    a.set_option(tcp::acceptor::reuse_address(true), ec);
    a.bind(at, ec);
    if (ec == asio::error::address_in_use)
        throw std::runtime_error("cannot listen on " + where + ": another program is serving on it");
    if (ec) throw std::runtime_error("cannot listen on " + where + ": " + ec.message());
    a.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) throw std::runtime_error("cannot listen on " + where + ": " + ec.message());
    // Asks the socket for its port, since binding to port 0 lets the system choose one.
    return a.local_endpoint().port();
}

void HttpTransport::run() {
    auto& impl = *impl_;
    // Queued before any thread runs io, which would otherwise find no work and return at once.
    asio::dispatch(impl.acceptor.get_executor(), [&impl] { impl.accept(); });
    std::vector<std::thread> threads;
    // Starts at 1 because the calling thread serves too: for io_threads of 4, three are created
    // here.
    for (int i = 1; i < std::max(1, impl.limits.io_threads); ++i) threads.emplace_back([&impl] { impl.io.run(); });
    impl.io.run();
    for (auto& t : threads) t.join();
}

void HttpTransport::stop() {
    auto& impl = *impl_;
    // Set before io stops, so handlers still running see it and begin nothing new.
    impl.stopping = true;
    // Does not wait for answers under way: run returns once the handlers now executing finish, and
    // what is still pending goes when io is destroyed.
    impl.io.stop();
}

std::size_t HttpTransport::connections() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->open.size();
}

}  // namespace kupra2::world
