/*
 * Decides the answer to each HTTP request, first from its header, then from its body as it
 * arrives, and at last by its path. The I/O threads only route and answer what needs no store;
 * store calls are posted to store_threads and replays to the checking pool. A submission goes from
 * the I/O thread to a store thread for parsing and lookup, to a checking thread to be played, and
 * back to a store thread to be entered. Ranked pages are cached for a short time, with a
 * generation counter that keeps outdated ones from being stored.
 */
#include "world/routes.h"

#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "verify/check.h"
#include "world/limits.h"
#include "world/metrics.h"
#include "world/server.h"
#include "world/starts.h"
#include "world/static_site.h"
#include "world/verify_pool.h"
#include "world/world_page.h"

namespace kupra2::world {

namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;
namespace asio = boost::asio;

const char* json_type = "application/json; charset=utf-8";
const char* text_type = "text/plain; charset=utf-8";

StringResponse json_response(http::status status, const json& body) {
    // Bytes that are not valid UTF-8 are replaced; with the default handler dump() would throw on
    // them.
    return text_response(status, body.dump(-1, ' ', false, json::error_handler_t::replace), json_type);
}

StringResponse json_error(http::status status, const std::string& reason) {
    return json_response(status, json{{"error", reason}});
}

// An entry without a day is sent with "day" null and "started" false.
json entry_json(const Entry& e) {
    return json{{"id", e.id},
                {"rank", e.rank},
                {"score", e.result.score},
                {"rounds", e.result.rounds},
                {"name", e.result.name},
                {"date", e.result.date},
                {"received", e.received},
                {"day", e.day.empty() ? json() : json(e.day)},
                {"started", !e.day.empty()}};
}

// A day asked for: YYYY-MM-DD, or none; `bad` when it is not that form.
std::optional<std::string> day_of(std::optional<std::string_view> v, bool& bad) {
    bad = false;
    if (!v) return std::nullopt;
    const std::string d(*v);
    // The length is tested first because the loop below indexes up to 9 and stops looking once bad
    // is set. Only digits and dashes are judged, not the calendar: a month 13 passes. The text is
    // returned even when bad, so a caller has to look at the flag.
    bad = d.size() != 10 || d[4] != '-' || d[7] != '-';
    for (int i : {0, 1, 2, 3, 5, 6, 8, 9})
        if (!bad && (d[i] < '0' || d[i] > '9')) bad = true;
    return d;
}

// A request's target split into its path and query.
struct Target {
    // Views into the caller's string, which must outlive this object and whatever param() returns.
    std::string_view path, query;
    explicit Target(std::string_view target) {
        const auto q = target.find('?');
        path = target.substr(0, q);
        if (q != std::string_view::npos) query = target.substr(q + 1);
    }
    // The raw value of a query parameter, if it is there.
    std::optional<std::string_view> param(std::string_view name) const {
        // The first parameter of that name wins: "top=5&top=9" gives 5 for top. Values are not
        // percent-decoded. A name without "=" gives an empty value, which differs from a name that
        // is not there. At the last item end is the query's size, so at moves one past it and the
        // loop ends.
        std::size_t at = 0;
        while (at <= query.size()) {
            const std::size_t end = std::min(query.find('&', at), query.size());
            const std::string_view item = query.substr(at, end - at);
            const auto eq = item.find('=');
            if (item.substr(0, eq) == name) return eq == std::string_view::npos ? "" : item.substr(eq + 1);
            at = end + 1;
        }
        return std::nullopt;
    }
    // A whole number from a query parameter, within [low, high]; the
    // fallback when it is not there.
    std::optional<long> number(std::string_view name, long fallback, long low, long high) const {
        const auto v = param(name);
        if (!v) return fallback;
        // None means a bad value, while a missing one gave the fallback above, so callers can
        // answer 400 for the first alone. Signs are refused with everything else that is not a
        // digit, and 12 digits stay well within a 64-bit long, so stol cannot overflow there.
        if (v->empty() || v->size() > 12 || v->find_first_not_of("0123456789") != std::string_view::npos)
            return std::nullopt;
        const long n = std::stol(std::string(*v));
        if (n < low || n > high) return std::nullopt;
        return n;
    }
};

// The entry's ID in /PREFIX/ID[/SUFFIX], when the path is that.
std::optional<long> id_in(std::string_view path, std::string_view prefix, std::string_view suffix = "") {
    if (!path.starts_with(prefix) || !path.ends_with(suffix)) return std::nullopt;
    // Prefix and suffix may overlap: "/api/entries/replay" has 19 characters and both tests above
    // accept it, as they share a slash, yet the two together need 13 + 7 = 20. Without this line
    // the length below would wrap around.
    if (path.size() < prefix.size() + suffix.size()) return std::nullopt;
    const std::string_view digits = path.substr(prefix.size(), path.size() - prefix.size() - suffix.size());
    // Any number of 18 digits fits a 64-bit long, so stol cannot throw for range there.
    if (digits.empty() || digits.size() > 18 || digits.find_first_not_of("0123456789") != std::string_view::npos)
        return std::nullopt;
    return std::stol(std::string(digits));
}

bool is_json(std::string_view content_type) {
    // Parameters after the semicolon are dropped and case is ignored, so "Application/JSON;
    // charset=utf-8" counts as JSON. A missing type is empty and does not.
    const std::string_view media = content_type.substr(0, content_type.find(';'));
    std::size_t b = 0, e = media.size();
    while (b < e && (media[b] == ' ' || media[b] == '\t')) ++b;
    while (e > b && (media[e - 1] == ' ' || media[e - 1] == '\t')) --e;
    return boost::beast::iequals(media.substr(b, e - b), "application/json");
}

// The path for the access log: the query left out (a client may put
// anything there), what cannot be printed escaped, and the length held.
std::string loggable_path(std::string_view target) {
    const std::string_view path = target.substr(0, target.find('?'));
    std::string out;
    // The cap counts characters before escaping, and an escape takes four, so up to 800 may come
    // out. "/a b?x=1" is logged as "/a\x20b?...".
    for (char c : path.substr(0, 200)) {
        // Made unsigned first: a plain char may be negative for bytes from 0x80 up, which would
        // spoil both the range test and the hex digits.
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x21 || u >= 0x7f || c == '"' || c == '\\') {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", u);
            out += hex;
        } else {
            out += c;
        }
    }
    if (path.size() > 200) out += "...";
    if (path.size() != target.size()) out += "?...";
    return out;
}

}  // namespace

// The names form a fixed set, so the request counter's labels stay few whatever paths clients
// send. IDs are dropped from the name, and a path that nothing matches counts as "site". On
// /api/entries any method but POST counts as "list".
std::string route_name(std::string_view method, std::string_view target) {
    const std::string_view path = Target(target).path;
    if (path == "/api/entries") return method == "POST" ? "submit" : "list";
    if (path == "/api/starts" || path == "/api/starts/daily") return "starts";
    if (id_in(path, "/api/entries/", "/replay")) return "replay";
    if (id_in(path, "/api/entries/")) return "entry";
    if (path == "/world") return "world";
    if (id_in(path, "/world/watch/")) return "watch";
    if (path == "/healthz") return "healthz";
    if (path == "/metrics") return "metrics";
    if (path.starts_with("/api/")) return "api_other";
    return "site";
}

struct WorldRoutes::Impl {
    // Members are built in the order they are declared, not the order written here. The pool's
    // sizes come from workers() and queue_limit(), which read config, so config has to stay
    // declared above pool.
    Impl(Store& s, const ServerConfig& c)
        : store(s),
          config(c),
          pool(std::in_place, workers(), queue_limit(), std::max<std::size_t>(1, queue_limit() / 2)),
          rates(config.submissions_per_minute, config.burst),
          start_rates(config.starts_per_minute, config.starts_burst),
          starts(s, Starts::Config{config.start_life_seconds, config.clock}),
          store_threads(static_cast<std::size_t>(std::max(2, config.store_threads))) {
        // Without a site directory this stays empty, and handle() goes straight on to the built-in
        // icon and the 404.
        if (!config.site_dir.empty()) site.emplace(config.site_dir);
    }
    ~Impl() {
        // The store threads' work left undone is dropped, the running
        // finishes; then the checks in hand end (what they hand to the
        // store threads now is never run).
        store_threads.stop();
        store_threads.join();
        // Ended here rather than left to member order: store_threads is declared last and would be
        // destroyed first, while a check still running may post to it.
        pool.reset();
    }

    int workers() const {
        if (config.workers > 0) return config.workers;
        // hardware_concurrency() may return 0 when it cannot tell, hence the floor of one.
        return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    }
    std::size_t queue_limit() const {
        // By default eight waiting replays for each worker: 4 workers give a queue of 32.
        return config.queue_limit > 0 ? std::size_t(config.queue_limit) : std::size_t(8 * workers());
    }

    // --- the work away from the I/O threads -------------------------------

    // Runs `make` on a store thread and answers with what it makes; a store
    // that fails is answered 503 with its reason, never a crash.
    template <class Make>
    void with_store(Respond respond, bool as_json, Make make) {
        // The posted work runs after the caller has returned, so make must own what it uses or
        // point to something that lives as long as this object. The destructor joins these
        // threads, which keeps `this` valid for them.
        asio::post(store_threads, [this, respond = std::move(respond), as_json, make = std::move(make)]() mutable {
            std::optional<Reply> reply;
            // Whatever make throws is counted as a store error and answered 503, so a make should
            // turn expected outcomes, such as a missing entry, into replies itself.
            try {
                reply.emplace(make());
            } catch (const std::exception& e) {
                metrics.store_error();
                const std::string reason = std::string("the world table cannot be reached: ") + e.what();
                StringResponse r = as_json ? json_error(http::status::service_unavailable, reason)
                                           : text_response(http::status::service_unavailable, reason + "\n", text_type);
                r.set(http::field::retry_after, "1");
                reply.emplace(std::move(r));
            }
            // Outside the try, so that a failure while answering is not taken for one of the store
            // and answered a second time.
            respond(std::move(*reply));
        });
    }

    // --- the cache of ranked pages ------------------------------------------

    struct Cached {
        std::string body;
        Clock::time_point until;
    };
    std::optional<std::string> cached(const std::string& key) {
        if (config.cache_seconds <= 0) return std::nullopt;
        std::lock_guard lock(cache_mutex);
        // An expired page is not erased here. It stays until its key is written again or the cache
        // is cleared.
        if (const auto it = cache.find(key); it != cache.end() && Clock::now() < it->second.until)
            return it->second.body;
        return std::nullopt;
    }
    // The caller must have read generation and asked before querying the store. If a query begins
    // at generation 4 and an entry is added meanwhile, forget_cached() makes it 5, and the page,
    // which may lack that entry, is not kept.
    void keep(const std::string& key, const std::string& body, std::uint64_t generation, Clock::time_point asked) {
        if (config.cache_seconds <= 0) return;
        std::lock_guard lock(cache_mutex);
        if (generation != cache_generation) return;  // an entry came meanwhile
        // A plain bound on memory: everything goes at once, and the pages in demand are soon
        // cached again.
        if (cache.size() > 256) cache.clear();
        // The life runs from when the page was asked for, not from when the store answered, so a
        // slow query does not make a page last longer.
        cache[key] = {body, asked + std::chrono::duration_cast<Clock::duration>(
                                        std::chrono::duration<double>(config.cache_seconds))};
    }
    void forget_cached() {
        std::lock_guard lock(cache_mutex);
        // Raised under the same lock that keep() takes, so a page is either stored before this and
        // cleared below, or finds the new generation and is dropped.
        ++cache_generation;
        cache.clear();
    }

    // --- before the body ----------------------------------------------------

    // 429 for an address past its rate, saying in whole seconds when to try
    // again.
    static StringResponse too_many(std::string_view what, double wait) {
        auto r = json_error(http::status::too_many_requests,
                            "too many " + std::string(what) + " from this address; try again later");
        // Rounded up: a wait of 0.2 seconds becomes 1, where rounding down would invite a retry at
        // once that is refused again.
        r.set(http::field::retry_after, std::to_string(static_cast<long>(std::ceil(wait))));
        return r;
    }

    std::optional<StringResponse> before_body(const HttpRequest& req, const std::string& peer) {
        const Target t(req.target());
        // A chunked request counts as having a body even if it turns out empty, because its length
        // is not known from the header.
        const bool has_body = req.chunked() || (req.has_content_length() && req[http::field::content_length] != "0");
        if (t.path == "/api/entries" && req.method() == http::verb::post) {
            // Only a client that means the API sends JSON: a form or a
            // text/plain post from another site's page is refused, and no
            // preflight that would let one send JSON is ever granted.
            if (!is_json(req[http::field::content_type]))
                return json_error(http::status::unsupported_media_type,
                                  "a submission is JSON, sent with Content-Type: application/json");
            // The type is checked before the rate, so a request refused for its type costs the
            // address no token. One that passes is counted here, even if its body is refused
            // later.
            const std::string from = client_address(peer, req["X-Forwarded-For"], config.behind_proxy);
            if (const double wait = rates.take(from); wait > 0) return too_many("submissions", wait);
            return std::nullopt;
        }
        if (t.path == "/api/starts" && req.method() == http::verb::post) {
            // As for a submission: another site's form cannot ask for one.
            if (has_body && !is_json(req[http::field::content_type]))
                return json_error(http::status::unsupported_media_type,
                                  "a start is asked for with JSON, sent with Content-Type: application/json");
            const std::string from = client_address(peer, req["X-Forwarded-For"], config.behind_proxy);
            // Starts have buckets of their own, so asking for them does not use up an address's
            // submissions.
            if (const double wait = start_rates.take(from); wait > 0) return too_many("starts", wait);
            // A coarse test on the number of digits: up to 9999 bytes pass. The exact limit of
            // 1024 is held in deal(), which also covers chunked bodies that state no length.
            if (req.has_content_length() && req[http::field::content_length].size() > 4)
                return json_error(http::status::payload_too_large, "the request is too large");
            return std::nullopt;
        }
        // Reached by every other path and method, so past this point only submissions and requests
        // for a start can carry a body.
        if (has_body) return json_error(http::status::bad_request, "this request takes no body");
        return std::nullopt;
    }

    // --- the routes ---------------------------------------------------------

    void handle(HttpRequest req, const std::string& peer, Respond respond) {
        // A copy, because t holds views into it and req may be moved away below.
        const std::string target(req.target());
        const Target t(target);
        const auto method = req.method();
        const bool read = method == http::verb::get || method == http::verb::head;
        // Takes respond by reference, so it may be used only while respond has not yet been moved
        // into another call.
        const auto not_allowed = [&](const char* allow) {
            auto r = json_error(http::status::method_not_allowed, "this is not asked for that way");
            r.set(http::field::allow, allow);
            respond(std::move(r));
        };

        if (t.path == "/api/entries") {
            if (method == http::verb::post) return submit(std::move(req), peer, std::move(respond));
            if (!read) return not_allowed("GET, HEAD, POST");
            return list(t, std::move(respond));
        }
        if (t.path == "/api/starts") {
            if (method != http::verb::post) return not_allowed("POST");
            return deal(req.body(), std::move(respond));
        }
        // Other methods on this path fall through to the 405 below.
        if (t.path == "/api/starts/daily" && read)
            return with_store(std::move(respond), true, [this]() -> Reply {
                const std::string today = starts.today();
                return json_response(http::status::ok, json{{"random", starts.daily_random(today)}, {"today", today}});
            });
        // From here on the routes only read, so none of them has to look at the method again.
        if (!read) {
            if (t.path.starts_with("/api/")) return not_allowed("GET, HEAD");
            return not_allowed("GET, HEAD");
        }
        if (const auto id = id_in(t.path, "/api/entries/", "/replay"))
            return with_store(std::move(respond), true, [this, id = *id]() -> Reply {
                const auto r = store.replay(id);
                if (!r) return json_error(http::status::not_found, "no such entry");
                // The log is sent as it is; the table, when the replay has one, as base64, and
                // otherwise as null.
                return json_response(
                    http::status::ok,
                    json{{"id", id}, {"log", r->log}, {"table", r->table ? json(base64_encode(*r->table)) : json()}});
            });
        if (const auto id = id_in(t.path, "/api/entries/"))
            return with_store(std::move(respond), true, [this, id = *id]() -> Reply {
                const auto e = store.find(id);
                if (!e) return json_error(http::status::not_found, "no such entry");
                return json_response(http::status::ok, entry_json(*e));
            });
        if (t.path == "/world") return world(t, std::move(respond));
        if (const auto id = id_in(t.path, "/world/watch/"))
            return with_store(std::move(respond), false, [this, id = *id]() -> Reply {
                const auto r = store.replay(id);
                if (!r) return text_response(http::status::not_found, "No such entry\n", text_type);
                // The game page plays a log named in its address.
                StringResponse res{http::status::see_other, 11};
                // A browser keeps what follows the # to itself, so the log is not sent back to the
                // server when the redirect is followed.
                res.set(http::field::location, "/#replay=" + base64_encode(r->log, true));
                return res;
            });
        if (t.path == "/healthz")
            return with_store(std::move(respond), false, [this]() -> Reply {
                // The number is not used: what matters is that the store answers. If it throws,
                // with_store() turns that into a 503, which marks the server as unhealthy.
                store.count();
                return text_response(http::status::ok, "ok\n", text_type);
            });
        // Answered on the I/O thread without touching the store, so the figures can still be read
        // while the database is down.
        if (t.path == "/metrics") {
            auto r = text_response(http::status::ok,
                                   metrics.text({pool->waiting(), pool->workers(), connections ? connections() : 0}),
                                   "text/plain; version=0.0.4; charset=utf-8");
            r.set(http::field::cache_control, "no-store");
            return respond(std::move(r));
        }
        // Must come before the site, so that an unknown API path gets a JSON error and not a page
        // or file of the site.
        if (t.path.starts_with("/api/")) return respond(json_error(http::status::not_found, "no such thing here"));
        // The site comes after all the routes above, so none of its files can take their place.
        // When it has nothing for the path the search goes on, which lets a site's own favicon.ico
        // win over the built-in one.
        if (site)
            if (auto r = site->serve(t.path, req)) return respond(std::move(*r));
        if (t.path == "/favicon.ico") {
            auto r = text_response(http::status::ok, builtin_favicon(), "image/x-icon");
            r.set(http::field::cache_control, "max-age=86400");
            return respond(std::move(r));
        }
        respond(text_response(http::status::not_found, "Not found\n", text_type));
    }

    void deal(const std::string& body, Respond respond) {
        bool daily = false;
        // An empty body means the same as {}: a start that is not the daily one.
        if (!body.empty()) {
            if (body.size() > 1024)
                return respond(json_error(http::status::payload_too_large, "the request is too large"));
            // Parsing is told not to throw; a body that is not JSON comes back as a discarded
            // value.
            const json j = json::parse(body, nullptr, false);
            if (j.is_discarded() || !j.is_object())
                return respond(json_error(http::status::bad_request, "the request is not a JSON object"));
            for (const auto& [k, v] : j.items()) {
                // {"daily":true} passes, while {"daily":1} and any other name are refused, so a
                // misspelt option is not silently ignored.
                if (k != "daily" || !v.is_boolean())
                    return respond(json_error(http::status::bad_request,
                                              "the request wants nothing but \"daily\": true or false"));
                daily = v.get<bool>();
            }
        }
        with_store(std::move(respond), true, [this, daily]() -> Reply {
            const DealtStart s = starts.deal(daily);
            return json_response(http::status::created, json{{"start", dealt_start_text(s)},
                                                             {"random", s.random_state},
                                                             {"today", s.today},
                                                             {"daily", s.daily},
                                                             {"issued", utc_time(static_cast<double>(s.issued))},
                                                             {"expires", utc_time(starts.expires(s))}});
        });
    }

    void list(const Target& t, Respond respond) {
        bool bad_day = false;
        // day_of() returns a value for a malformed day as well, so such a request enters this
        // branch and gets its 400 instead of the overall ranking.
        if (const auto day = day_of(t.param("day"), bad_day)) {
            const auto top = t.number("top", 10, 1, 100);
            if (bad_day || !top)
                return respond(json_error(http::status::bad_request, "day wants YYYY-MM-DD and top 1 to 100"));
            // Day and top are captured by value, since t's views point into a string of handle()
            // that is gone by the time a store thread runs this. A day's list is not cached and
            // takes no offset.
            return with_store(std::move(respond), true, [this, day = *day, top = *top]() -> Reply {
                json list = json::array();
                for (const Entry& e : store.top_of_day(day, top)) list.push_back(entry_json(e));
                return json_response(http::status::ok, json{{"day", day}, {"entries", std::move(list)}});
            });
        }
        const auto top = t.number("top", 10, 1, 100);
        const auto offset = t.number("offset", 0, 0, 100'000'000);
        if (!top || !offset)
            return respond(json_error(http::status::bad_request, "top wants 1 to 100 and offset a whole number"));
        // The first pages are what every page asks for: kept a moment, and
        // dropped when this server adds an entry.
        const bool cacheable = *offset < 1000;
        // Both numbers are part of the key, as in "list 10 20", and the first word keeps these
        // JSON bodies apart from the HTML that world() puts in the same map.
        const std::string key = "list " + std::to_string(*top) + " " + std::to_string(*offset);
        if (cacheable)
            if (auto body = cached(key)) return respond(text_response(http::status::ok, std::move(*body), json_type));
        // Read before the query is posted, as keep() requires; read after it, the number could
        // hide an entry added in between.
        const std::uint64_t generation = cache_generation;
        const auto asked = Clock::now();
        with_store(std::move(respond), true, [=, this]() -> Reply {
            json list = json::array();
            for (const Entry& e : store.top(*top, *offset)) list.push_back(entry_json(e));
            auto r = json_response(http::status::ok, json{{"entries", std::move(list)}});
            // Reached only when the query succeeded: a failing store throws before this, so an
            // error is never cached.
            if (cacheable) keep(key, r.body(), generation, asked);
            return r;
        });
    }

    void world(const Target& t, Respond respond) {
        const auto offset = t.number("offset", 0, 0, 100'000'000);
        if (!offset)
            return respond(text_response(http::status::bad_request, "offset wants a whole number\n", text_type));
        // The cache holds the bare HTML, so cached and fresh pages both pass through here to get
        // their type and security policy.
        const auto page = [](std::string body) {
            auto r = text_response(http::status::ok, std::move(body), "text/html; charset=utf-8");
            r.set("Content-Security-Policy", world_page_policy);
            return r;
        };
        bool bad_day = false;
        if (const auto day = day_of(t.param("day"), bad_day)) {
            if (bad_day) return respond(text_response(http::status::bad_request, "day wants YYYY-MM-DD\n", text_type));
            return with_store(std::move(respond), false, [=, this, day = *day]() -> Reply {
                const auto entries = store.top_of_day(day, world_page_size);
                // A day stands as one page by itself: the offset is 0 and the total is the number
                // of rows found.
                return page(world_page_html(entries, 0, static_cast<long>(entries.size()), day, starts.today()));
            });
        }
        // Pages start at whole pages: one address for each page, so that
        // what a cache keeps is bounded by the pages there are.
        if (*offset % world_page_size != 0) {
            StringResponse r{http::status::moved_permanently, 11};
            // Integer division rounds down to a page's start. If a page held 20 rows, offset 45
            // would lead to 45 / 20 * 20 = 40, and offset 7 to 0, which is plain /world.
            const long start = *offset / world_page_size * world_page_size;
            r.set(http::field::location, start == 0 ? std::string("/world") : "/world?offset=" + std::to_string(start));
            return respond(std::move(r));
        }
        const std::string key = "world " + std::to_string(*offset);
        const bool cacheable = *offset < 1000;
        if (cacheable)
            if (auto body = cached(key)) return respond(page(std::move(*body)));
        const std::uint64_t generation = cache_generation;
        const auto asked = Clock::now();
        with_store(std::move(respond), false, [=, this]() -> Reply {
            const auto entries = store.top(world_page_size, *offset);
            const long total = store.count();
            // The first page is shown even when the table is empty; only later pages past the end
            // are missing. This returns before keep(), so a page that does not exist yet is not
            // cached as missing.
            if (*offset > 0 && *offset >= total)
                return text_response(http::status::not_found, "No such page of the table\n", text_type);
            std::string html = world_page_html(entries, *offset, total, "", starts.today());
            if (cacheable) keep(key, html, generation, asked);
            return page(std::move(html));
        });
    }

    void submit(HttpRequest req, const std::string& peer, Respond respond) {
        // Worked out before the post, because the next statement moves req away and peer is only
        // borrowed from the caller.
        const std::string from = client_address(peer, req["X-Forwarded-For"], config.behind_proxy);
        // Reading the body is work too: done on a store thread, so that an
        // I/O thread only moves bytes.
        asio::post(store_threads, [this, req = std::move(req), from, respond = std::move(respond)]() mutable {
            // Refers into req, which is emptied below, so what is needed after that has to be in
            // submission.
            const std::string& body = req.body();
            // The scanner saw only brackets and strings. This pass also catches unknown or
            // repeated fields, and does so before memory is spent on building the JSON.
            if (const auto refusal = submission_shape_refusal(body))
                return respond(json_error(http::status::bad_request, *refusal));
            auto parsed = parse_submission(body, config.submission);
            if (auto* e = std::get_if<SubmissionError>(&parsed))
                return respond(json_error(static_cast<http::status>(e->status), e->reason));
            // Shared because the submission passes from this thread to a checking thread and on to
            // a store thread, and has to live until the last of them is done.
            auto submission = std::make_shared<Submission>(std::move(std::get<Submission>(parsed)));
            req = {};  // the body's memory goes before the replay is played
            std::shared_ptr<Starts::Ready> ready;
            // A log that carries a start takes this way even where starts are not required, so its
            // start is always held to the rules.
            if (config.require_starts || carries_start(submission->log)) {
                // The start first: a log this table did not deal is refused
                // unplayed, and a game entered already is found by its key.
                std::variant<Starts::Ready, Entry, StartRefusal> before;
                // This work was posted directly and not through with_store(), so it has to catch
                // for itself: an exception that leaves a handler of the thread pool ends the
                // process.
                try {
                    before = starts.before_play(submission->log);
                } catch (const std::exception& e) {
                    metrics.store_error();
                    auto r = json_error(http::status::service_unavailable,
                                        std::string("the world table cannot be reached: ") + e.what());
                    r.set(http::field::retry_after, "1");
                    return respond(std::move(r));
                }
                if (auto* r = std::get_if<StartRefusal>(&before))
                    return respond(json_error(static_cast<http::status>(r->status), r->reason));
                // The game is already in the table: answered 200 with its entry, and nothing is
                // played.
                if (auto* there = std::get_if<Entry>(&before))
                    return respond(json_response(http::status::ok, entry_json(*there)));
                ready = std::make_shared<Starts::Ready>(std::move(std::get<Starts::Ready>(before)));
            }
            // Stays empty when ready is set: play_started() gets its new entry, key included, from
            // after_play().
            auto key = std::make_shared<std::string>();
            if (!ready) {
                // A replay already entered is answered from the store, unplayed.
                *key = replay_key(*submission);
                try {
                    // A stale entry does not count as known, so its replay goes on to be played
                    // again.
                    if (const auto known = store.find_key(*key); known && !known->stale)
                        return respond(json_response(http::status::ok, entry_json(*known)));
                } catch (const std::exception& e) {
                    metrics.store_error();
                    auto r = json_error(http::status::service_unavailable,
                                        std::string("the world table cannot be reached: ") + e.what());
                    r.set(http::field::retry_after, "1");
                    return respond(std::move(r));
                }
            }
            // respond is copied into the job, not moved, because it is still needed below if the
            // queue turns the job away. Only one of the two copies is ever called: the job's if it
            // was queued, this one if not.
            const bool queued = pool->submit(from, [this, submission, ready, key, respond]() mutable {
                if (ready)
                    play_started(submission, ready, std::move(respond));
                else
                    play(submission, *key, std::move(respond));
            });
            if (!queued) {
                // Nothing was played, so this counts as busy and not as a refused check. The
                // client is asked to come back in 2 seconds.
                metrics.busy();
                auto r = json_error(http::status::service_unavailable,
                                    "the server is busy checking other games; try again shortly");
                r.set(http::field::retry_after, "2");
                respond(std::move(r));
            }
        });
    }

    // On a checking thread: the replay played and judged; an entry made of
    // it on a store thread.
    void play(const std::shared_ptr<Submission>& submission, const std::string& key, Respond respond) {
        std::variant<EntryResult, Refusal> judged;
        try {
            judged = check_submission(*submission, config.verify, local_tomorrow());
        } catch (const std::exception& e) {
            // A check that throws becomes a 500 for this one game, counted as refused, and the
            // checking thread goes on to the next.
            judged = Refusal{500, std::string("the check failed: ") + e.what()};
        }
        if (const auto* r = std::get_if<Refusal>(&judged)) {
            metrics.checked(false);
            return respond(json_error(static_cast<http::status>(r->status), r->reason));
        }
        metrics.checked(true);
        // The checking thread is free again once this is posted. The lambda's share of submission
        // keeps the log and table alive until the entry is made.
        with_store(
            std::move(respond), true, [this, submission, key, result = std::get<EntryResult>(judged)]() -> Reply {
                NewEntry n;
                n.key = key;
                n.result = result;
                n.received = utc_now();
                n.replay.log = submission->log;
                n.replay.table = submission->table;
                const Store::Added added = store.add(n);
                // Done only after add() has returned, so a page read before the entry was in
                // carries an older generation and is not kept. When the entry was there already
                // the ranking has not changed, so the cache stays and the answer is 200 instead of
                // 201.
                if (added.created) forget_cached();
                return json_response(added.created ? http::status::created : http::status::ok, entry_json(added.entry));
            });
    }

    // On a checking thread: a log that carries its start, played and
    // judged; on a store thread, held to the start's rules and entered.
    void play_started(const std::shared_ptr<Submission>& submission, const std::shared_ptr<Starts::Ready>& ready,
                      Respond respond) {
        // Shared because after_play() needs the whole report later, on a store thread, and not
        // just the judged result.
        auto report = std::make_shared<VerifyReport>();
        std::variant<EntryResult, Refusal> judged;
        try {
            *report = verify_log(submission->log, submission->table, config.verify);
            judged = judge(*report, local_tomorrow());
        } catch (const std::exception& e) {
            judged = Refusal{500, std::string("the check failed: ") + e.what()};
        }
        if (const auto* r = std::get_if<Refusal>(&judged)) {
            metrics.checked(false);
            return respond(json_error(static_cast<http::status>(r->status), r->reason));
        }
        metrics.checked(true);
        with_store(std::move(respond), true, [this, ready, report, result = std::get<EntryResult>(judged)]() -> Reply {
            // Run on a store thread just before the entry is added. It gives either a refusal or a
            // complete NewEntry, so the std::get below holds once the refusal has been ruled out.
            auto after = starts.after_play(*ready, *report, result);
            if (auto* r = std::get_if<StartRefusal>(&after)) {
                auto res = json_error(static_cast<http::status>(r->status), r->reason);
                // The header is left out when there is nothing to wait for, as a retry would not
                // help.
                if (r->retry_after > 0) res.set(http::field::retry_after, std::to_string(r->retry_after));
                return res;
            }
            const Store::Added added = store.add(std::get<NewEntry>(after));
            if (added.created) forget_cached();
            return json_response(added.created ? http::status::created : http::status::ok, entry_json(added.entry));
        });
    }

    // --- what was served ----------------------------------------------------

    void served(const Served& s) {
        // Counted before the setting is looked at, so the metrics stay complete with the access
        // log turned off.
        metrics.request(route_name(s.method, s.target), s.status);
        if (!config.access_log) return;
        const double ms = std::chrono::duration<double, std::milli>(s.took).count();
        // The method is the client's text too, so it is cut to 16 characters. The time is in whole
        // microseconds: 1.234 ms is logged as 1234us.
        const std::string line = s.peer + " \"" + s.method.substr(0, 16) + " " + loggable_path(s.target) + "\" " +
                                 std::to_string(s.status) + " " + std::to_string(s.bytes) + " " +
                                 std::to_string(static_cast<long>(std::lround(ms * 1000))) + "us\n";
        // The whole line goes out in one call, so lines from several I/O threads do not mix.
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fflush(stdout);
    }

    // Store and config are held by reference and must outlive this object, its threads included.
    Store& store;
    const ServerConfig& config;
    Metrics metrics;
    // Optional so that the destructor can end the checks at a moment of its choosing.
    std::optional<VerifyPool> pool;
    RateLimiter rates;
    RateLimiter start_rates;
    Starts starts;
    std::optional<StaticSite> site;
    // Empty until handlers() sets it; /metrics reports 0 connections while it is.
    std::function<std::size_t()> connections;

    // Guards the cache and every change of the generation.
    std::mutex cache_mutex;
    std::map<std::string, Cached> cache;
    // Atomic because list() and world() read it without taking the lock.
    std::atomic<std::uint64_t> cache_generation{0};

    // Declared last: its threads end first, before what they use.
    asio::thread_pool store_threads;
};

WorldRoutes::WorldRoutes(Store& store, const ServerConfig& config) : impl_(std::make_unique<Impl>(store, config)) {}

// Defined here, where Impl is complete, as destroying the unique_ptr requires.
WorldRoutes::~WorldRoutes() = default;

// To be called before serving begins, since it sets connections without a lock. The handlers keep
// a bare pointer to Impl, so this object has to outlive every call made to them.
TransportHandlers WorldRoutes::handlers(std::function<std::size_t()> connections) {
    impl_->connections = std::move(connections);
    Impl* i = impl_.get();
    TransportHandlers h;
    h.before_body = [i](const HttpRequest& req, const std::string& peer) { return i->before_body(req, peer); };
    h.handle = [i](HttpRequest req, const std::string& peer, Respond respond) {
        i->handle(std::move(req), peer, std::move(respond));
    };
    h.body_watch = [](const HttpRequest& req) -> std::function<std::optional<StringResponse>(std::string_view)> {
        // An empty function means no watch. The path alone is enough to go by: before_body() has
        // already refused a body sent here with any method but POST.
        if (Target(req.target()).path != "/api/entries") return nullptr;
        // A submission's body that cannot be one is refused at its first
        // bytes, before the rest of it is read.
        return [scanner = std::make_shared<SubmissionShapeScanner>()](
                   std::string_view more) -> std::optional<StringResponse> {
            // Each request gets a scanner of its own. It is held by a shared pointer, so copies of
            // this function go on from the same state.
            if (auto why = scanner->feed(more)) return json_error(http::status::bad_request, *why);
            return std::nullopt;
        };
    };
    h.served = [i](const Served& s) { i->served(s); };
    return h;
}

}  // namespace kupra2::world
