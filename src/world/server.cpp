#include "world/server.h"

#include <dirent.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>
#include <variant>
#include <vector>

#include "verify/check.h"

namespace kupra2::world {

namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;
using Judged = std::variant<EntryResult, Refusal>;

// The threads that play replays: a connection's thread hands its replay
// over and waits, so that reads keep their own threads however long a
// check takes. A full queue is answered at once rather than left to grow.
class VerifyPool {
public:
    VerifyPool(int workers, std::size_t queue_limit) : limit_(queue_limit) {
        for (int i = 0; i < workers; ++i) threads_.emplace_back([this] { work(); });
    }
    ~VerifyPool() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        for (auto& t : threads_) t.join();
    }
    // The judgement to come, or none when the queue is full.
    std::optional<std::future<Judged>> submit(std::function<Judged()> job) {
        std::packaged_task<Judged()> task(std::move(job));
        auto future = task.get_future();
        {
            std::lock_guard lock(mutex_);
            if (queue_.size() >= limit_) return std::nullopt;
            queue_.push_back(std::move(task));
        }
        wake_.notify_one();
        return future;
    }

private:
    void work() {
        for (;;) {
            std::packaged_task<Judged()> task;
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
                if (queue_.empty()) return;
                task = std::move(queue_.front());
                queue_.pop_front();
            }
            task();
        }
    }

    std::size_t limit_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::packaged_task<Judged()>> queue_;
    std::vector<std::thread> threads_;
    bool stopping_ = false;
};

// Submissions per client address: a bucket of `burst` that fills at a
// steady rate. Answers the seconds to wait, 0 when the request may go on.
class RateLimiter {
public:
    RateLimiter(double per_minute, int burst) : per_second_(per_minute / 60), burst_(std::max(1, burst)) {}

    double take(const std::string& address) {
        const auto now = Clock::now();
        std::lock_guard lock(mutex_);
        if (buckets_.size() > 100'000) forget_full(now);
        auto [it, fresh] = buckets_.try_emplace(address, Bucket{double(burst_), now});
        Bucket& b = it->second;
        if (!fresh) {
            const double elapsed = std::chrono::duration<double>(now - b.at).count();
            b.tokens = std::min(double(burst_), b.tokens + elapsed * per_second_);
            b.at = now;
        }
        if (b.tokens >= 1) {
            b.tokens -= 1;
            return 0;
        }
        return per_second_ > 0 ? (1 - b.tokens) / per_second_ : 3600;
    }

private:
    struct Bucket {
        double tokens;
        Clock::time_point at;
    };
    // Addresses whose buckets have filled again are as good as new.
    void forget_full(Clock::time_point now) {
        for (auto it = buckets_.begin(); it != buckets_.end();) {
            const double elapsed = std::chrono::duration<double>(now - it->second.at).count();
            if (it->second.tokens + elapsed * per_second_ >= burst_)
                it = buckets_.erase(it);
            else
                ++it;
        }
    }
    double per_second_;
    int burst_;
    std::mutex mutex_;
    std::map<std::string, Bucket> buckets_;
};

// Cuts off connections older than a limit, however busily they trickle:
// the HTTP library times out a silent client, not one that sends a byte
// now and then for ever. Every half second it looks over the process's
// sockets; a connection to the server's port seen for longer than the limit
// is shut down, which ends the read or write its thread is waiting in. A
// socket is known by its inode, so that a descriptor number used again for
// a new connection starts a new life.
class ConnectionReaper {
public:
    ConnectionReaper(int port, double limit_seconds) : port_(port), limit_(limit_seconds) {
        thread_ = std::thread([this] { run(); });
    }
    ~ConnectionReaper() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }

private:
    // The socket's inode, or 0 for a descriptor that is no socket.
    static unsigned long inode_of(int fd) {
        char link[64] = {}, target[64] = {};
        std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
        const ssize_t n = ::readlink(link, target, sizeof target - 1);
        if (n <= 0) return 0;
        unsigned long inode = 0;
        return std::sscanf(target, "socket:[%lu]", &inode) == 1 ? inode : 0;
    }
    // A connection a client made to the server's port (not the listening
    // socket, not a connection of ours to a database).
    bool served_connection(int fd) const {
        int listening = 0;
        socklen_t len = sizeof listening;
        if (::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &len) != 0 || listening) return false;
        sockaddr_storage local{};
        socklen_t local_len = sizeof local;
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &local_len) != 0) return false;
        int port = 0;
        if (local.ss_family == AF_INET)
            port = ntohs(reinterpret_cast<sockaddr_in*>(&local)->sin_port);
        else if (local.ss_family == AF_INET6)
            port = ntohs(reinterpret_cast<sockaddr_in6*>(&local)->sin6_port);
        return port == port_;
    }
    void sweep() {
        const auto now = Clock::now();
        std::map<unsigned long, Clock::time_point> seen;
        DIR* d = ::opendir("/proc/self/fd");
        if (!d) return;
        const int own = ::dirfd(d);
        while (const dirent* e = ::readdir(d)) {
            const int fd = std::atoi(e->d_name);
            if (e->d_name[0] < '0' || e->d_name[0] > '9' || fd == own) continue;
            const unsigned long inode = inode_of(fd);
            if (inode == 0) continue;
            const auto known = born_.find(inode);
            if (known == born_.end()) {
                if (served_connection(fd)) seen[inode] = now;
                continue;
            }
            seen[inode] = known->second;
            // Looked at again just before: the descriptor still holds the
            // same socket.
            if (now - known->second > std::chrono::duration<double>(limit_) && inode_of(fd) == inode)
                ::shutdown(fd, SHUT_RDWR);
        }
        ::closedir(d);
        born_ = std::move(seen);
    }
    void run() {
        std::unique_lock lock(mutex_);
        while (!wake_.wait_for(lock, std::chrono::milliseconds(500), [this] { return stopping_; })) sweep();
    }

    int port_;
    double limit_;
    std::map<unsigned long, Clock::time_point> born_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::thread thread_;
};

json entry_json(const Entry& e) {
    return json{{"id", e.id},
                {"rank", e.rank},
                {"score", e.result.score},
                {"rounds", e.result.rounds},
                {"name", e.result.name},
                {"date", e.result.date},
                {"received", e.received}};
}

void send_json(httplib::Response& res, int status, const json& body) {
    res.status = status;
    res.set_content(body.dump(-1, ' ', false, json::error_handler_t::replace), "application/json; charset=utf-8");
}

void send_error(httplib::Response& res, int status, const std::string& reason) {
    send_json(res, status, json{{"error", reason}});
}

std::string html_escape(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (char c : s) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            default: out += c;
        }
    }
    return out;
}

// A whole number from a query parameter, within [low, high].
std::optional<long> parameter(const httplib::Request& req, const char* name, long fallback, long low, long high) {
    if (!req.has_param(name)) return fallback;
    const std::string v = req.get_param_value(name);
    if (v.empty() || v.size() > 12 || v.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
    const long n = std::stol(v);
    if (n < low || n > high) return std::nullopt;
    return n;
}

std::optional<long> path_id(const httplib::Request& req) {
    const std::string v = req.matches[1];
    if (v.empty() || v.size() > 18) return std::nullopt;
    return std::stol(v);
}

const char* world_style =
    "body{background:#000;color:#eee;font:16px/1.4 sans-serif;margin:2em auto;max-width:46em;padding:0 1em}"
    "h1{font-size:1.4em;color:#ff5}table{border-collapse:collapse;width:100%}"
    "th,td{padding:.3em .6em;text-align:left}td.n{text-align:right;font-variant-numeric:tabular-nums}"
    "tr:nth-child(even){background:#111}a{color:#5ff}nav{margin-top:1em}";

}  // namespace

struct WorldServer::Impl {
    Impl(Store& s, ServerConfig c)
        : store(s),
          config(std::move(c)),
          pool(workers(), config.queue_limit > 0 ? std::size_t(config.queue_limit) : std::size_t(8 * workers())),
          rates(config.submissions_per_minute, config.burst) {
        routes();
    }

    int workers() const {
        if (config.workers > 0) return config.workers;
        return std::max(1u, std::thread::hardware_concurrency());
    }

    std::string client_address(const httplib::Request& req) const {
        if (config.behind_proxy && req.has_header("X-Forwarded-For")) {
            // The address the nearest proxy saw is the last one it added.
            std::string chain = req.get_header_value("X-Forwarded-For");
            const auto comma = chain.rfind(',');
            std::string last = comma == std::string::npos ? chain : chain.substr(comma + 1);
            last.erase(0, last.find_first_not_of(' '));
            if (!last.empty()) return last;
        }
        return req.remote_addr;
    }

    void routes() {
        const auto to_time = [](double s, auto set) {
            const auto whole = static_cast<time_t>(s);
            set(whole, static_cast<time_t>((s - double(whole)) * 1e6));
        };
        http.new_task_queue = [n = std::max(4, config.connection_threads)] { return new httplib::ThreadPool(n); };
        to_time(config.read_timeout_seconds, [&](time_t a, time_t b) { http.set_read_timeout(a, b); });
        to_time(config.read_timeout_seconds, [&](time_t a, time_t b) { http.set_write_timeout(a, b); });
        http.set_keep_alive_timeout(std::max<time_t>(1, static_cast<time_t>(config.read_timeout_seconds)));
        http.set_keep_alive_max_count(1000);
        http.set_payload_max_length(config.max_body);
        http.set_tcp_nodelay(true);

        http.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr ep) {
            try {
                std::rethrow_exception(ep);
            } catch (const StoreUnavailable& e) {
                res.set_header("Retry-After", "1");
                send_error(res, 503, std::string("the world table cannot be reached: ") + e.what());
            } catch (const std::exception& e) {
                send_error(res, 500, std::string("the server failed: ") + e.what());
            } catch (...) {
                send_error(res, 500, "the server failed");
            }
        });
        http.set_error_handler([](const httplib::Request& req, httplib::Response& res) {
            if (!res.body.empty()) return;
            if (res.status == 413)
                send_error(res, 413, "the request is too large");
            else if (res.status == 404 && req.path.starts_with("/api/"))
                send_error(res, 404, "no such thing here");
            else if (res.status == 404)
                res.set_content("Not found\n", "text/plain; charset=utf-8");
        });
        http.set_default_headers({{"X-Content-Type-Options", "nosniff"}});

        http.Post("/api/entries", [this](const httplib::Request& req, httplib::Response& res,
                                         const httplib::ContentReader& reader) { post_entry(req, res, reader); });
        http.Get("/api/entries",
                 [this](const httplib::Request& req, httplib::Response& res) { get_entries(req, res); });
        http.Get(R"(/api/entries/(\d+))", [this](const httplib::Request& req, httplib::Response& res) {
            const auto id = path_id(req);
            const auto e = id ? store.find(*id) : std::nullopt;
            if (!e) return send_error(res, 404, "no such entry");
            send_json(res, 200, entry_json(*e));
        });
        http.Get(R"(/api/entries/(\d+)/replay)", [this](const httplib::Request& req, httplib::Response& res) {
            const auto id = path_id(req);
            const auto r = id ? store.replay(*id) : std::nullopt;
            if (!r) return send_error(res, 404, "no such entry");
            send_json(
                res, 200,
                json{{"id", *id}, {"log", r->log}, {"table", r->table ? json(base64_encode(*r->table)) : json()}});
        });
        http.Get("/world", [this](const httplib::Request& req, httplib::Response& res) { world_page(req, res); });
        http.Get(R"(/world/watch/(\d+))", [this](const httplib::Request& req, httplib::Response& res) {
            const auto id = path_id(req);
            const auto r = id ? store.replay(*id) : std::nullopt;
            if (!r) {
                res.status = 404;
                res.set_content("No such entry\n", "text/plain; charset=utf-8");
                return;
            }
            // The game page plays a log named in its address.
            res.set_redirect("/#replay=" + base64_encode(r->log, true), 303);
        });
        // The page asks for this header to know that a world table stands
        // behind it (on a plain static server it shows no top ten).
        if (!config.site_dir.empty() && !http.set_mount_point("/", config.site_dir, {{"X-Kupra2-World", "1"}}))
            throw std::runtime_error("the site folder " + config.site_dir + " is not there");
    }

    void post_entry(const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader) {
        if (const double wait = rates.take(client_address(req)); wait > 0) {
            // The body is not read: the connection closes after the answer.
            res.set_header("Retry-After", std::to_string(static_cast<long>(std::ceil(wait))));
            res.set_header("Connection", "close");
            return send_error(res, 429, "too many submissions from this address; try again later");
        }
        if (req.has_header("Content-Length")) {
            const std::string length = req.get_header_value("Content-Length");
            if (length.size() > 18 || std::stoull("0" + length) > config.max_body) {
                res.set_header("Connection", "close");
                return send_error(res, 413, "the request is too large");
            }
        }
        const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                                 std::chrono::duration<double>(config.body_seconds));
        std::string body;
        bool too_slow = false, too_large = false;
        const bool complete = reader([&](const char* data, std::size_t n) {
            if (body.size() + n > config.max_body) {
                too_large = true;
                return false;
            }
            body.append(data, n);
            if (Clock::now() > deadline) {
                too_slow = true;
                return false;
            }
            return true;
        });
        if (too_large) {
            res.set_header("Connection", "close");
            return send_error(res, 413, "the request is too large");
        }
        if (too_slow || !complete) {
            res.set_header("Connection", "close");
            return send_error(res, 408, "the request took too long to arrive");
        }
        auto parsed = parse_submission(body, config.submission);
        if (auto* e = std::get_if<SubmissionError>(&parsed)) return send_error(res, e->status, e->reason);
        auto submission = std::make_shared<Submission>(std::move(std::get<Submission>(parsed)));
        const std::string tomorrow = local_tomorrow();
        auto judged = pool.submit(
            [submission, tomorrow, limits = config.verify] { return check_submission(*submission, limits, tomorrow); });
        if (!judged) {
            res.set_header("Retry-After", "2");
            return send_error(res, 503, "the server is busy checking other games; try again shortly");
        }
        Judged j = judged->get();
        if (auto* r = std::get_if<Refusal>(&j)) return send_error(res, r->status, r->reason);
        NewEntry n;
        n.key = replay_key(*submission);
        n.result = std::get<EntryResult>(j);
        n.received = utc_now();
        n.replay.log = std::move(submission->log);
        n.replay.table = std::move(submission->table);
        const Store::Added added = store.add(n);
        if (added.created) forget_cached();
        send_json(res, added.created ? 201 : 200, entry_json(added.entry));
    }

    void get_entries(const httplib::Request& req, httplib::Response& res) {
        const auto top = parameter(req, "top", 10, 1, 100);
        const auto offset = parameter(req, "offset", 0, 0, 100'000'000);
        if (!top || !offset) return send_error(res, 400, "top wants 1 to 100 and offset a whole number");
        // The first pages are what every page asks for: kept a moment, and
        // dropped when this server adds an entry.
        const bool cached = config.cache_seconds > 0 && *offset < 1000;
        const auto key = std::make_pair(*top, *offset);
        const auto now = Clock::now();
        if (cached) {
            std::lock_guard lock(cache_mutex);
            if (const auto it = cache.find(key); it != cache.end() && now < it->second.until) {
                res.set_content(it->second.body, "application/json; charset=utf-8");
                return;
            }
        }
        const std::uint64_t generation = cache_generation;
        json list = json::array();
        for (const Entry& e : store.top(*top, *offset)) list.push_back(entry_json(e));
        send_json(res, 200, json{{"entries", std::move(list)}});
        if (cached) {
            std::lock_guard lock(cache_mutex);
            if (generation != cache_generation) return;  // an entry came meanwhile
            if (cache.size() > 256) cache.clear();
            cache[key] = {res.body, now + std::chrono::duration_cast<Clock::duration>(
                                              std::chrono::duration<double>(config.cache_seconds))};
        }
    }

    void forget_cached() {
        std::lock_guard lock(cache_mutex);
        ++cache_generation;
        cache.clear();
    }

    void world_page(const httplib::Request& req, httplib::Response& res) {
        constexpr long page = 50;
        const auto offset = parameter(req, "offset", 0, 0, 100'000'000);
        if (!offset) return send_error(res, 400, "offset wants a whole number");
        const auto entries = store.top(page, *offset);
        const long total = store.count();
        std::string h;
        h += "<!doctype html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
             "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
             "<title>kupra2: the world BEST PLAYERS</title><style>";
        h += world_style;
        h += "</style></head><body>\n<h1>The world BEST PLAYERS</h1>\n<p>Every score here was played again by the "
             "server from its replay. <a href=\"/\">Play the game</a>.</p>\n";
        if (entries.empty()) {
            h += "<p>No entries yet.</p>\n";
        } else {
            h += "<table><thead><tr><th>Rank</th><th>Name</th><th>Score</th><th>Rounds</th><th>Date</th><th></th>"
                 "</tr></thead><tbody>\n";
            for (const Entry& e : entries) {
                h += "<tr><td class=\"n\">" + std::to_string(e.rank) + "</td><td>" + html_escape(e.result.name) +
                     "</td><td class=\"n\">" + std::to_string(e.result.score) + "</td><td class=\"n\">" +
                     std::to_string(e.result.rounds) + "</td><td>" + html_escape(e.result.date) +
                     "</td><td><a href=\"/world/watch/" + std::to_string(e.id) + "\">Watch</a></td></tr>\n";
            }
            h += "</tbody></table>\n";
        }
        h += "<nav>";
        if (*offset > 0)
            h += "<a href=\"/world?offset=" + std::to_string(std::max(0L, *offset - page)) + "\">Higher</a> ";
        if (*offset + page < total) h += "<a href=\"/world?offset=" + std::to_string(*offset + page) + "\">Lower</a>";
        h += "</nav>\n</body></html>\n";
        res.set_header("Content-Security-Policy", "default-src 'none'; style-src 'unsafe-inline'");
        res.set_content(h, "text/html; charset=utf-8");
    }

    Store& store;
    ServerConfig config;
    VerifyPool pool;
    RateLimiter rates;
    httplib::Server http;
    int port = 0;

    struct Cached {
        std::string body;
        Clock::time_point until;
    };
    std::mutex cache_mutex;
    std::map<std::pair<long, long>, Cached> cache;
    std::atomic<std::uint64_t> cache_generation{0};
};

WorldServer::WorldServer(Store& store, ServerConfig config) : impl_(std::make_unique<Impl>(store, std::move(config))) {}

WorldServer::~WorldServer() = default;

int WorldServer::bind() {
    const ServerConfig& c = impl_->config;
    // Debian's cpp-httplib listens with a backlog of 5: a proxy that opens
    // many connections at once would have the rest wait for the system to
    // try again a second later. The socket is taken as it is made and given
    // the system's most.
    auto listening = std::make_shared<int>(-1);
    impl_->http.set_socket_options([listening](int sock) {
        httplib::default_socket_options(sock);
        *listening = sock;
    });
    int port = c.port;
    if (c.port == 0) {
        port = impl_->http.bind_to_any_port(c.listen);
        if (port <= 0) throw std::runtime_error("cannot listen on " + c.listen);
    } else if (!impl_->http.bind_to_port(c.listen, c.port)) {
        throw std::runtime_error("cannot listen on " + c.listen + " port " + std::to_string(c.port));
    }
    if (*listening >= 0) ::listen(*listening, SOMAXCONN);
    return impl_->port = port;
}

void WorldServer::run() {
    ConnectionReaper reaper(impl_->port, impl_->config.connection_seconds);
    impl_->http.listen_after_bind();
}

void WorldServer::stop() { impl_->http.stop(); }

}  // namespace kupra2::world
