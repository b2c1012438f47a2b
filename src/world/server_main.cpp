// kupra2-server: the world BEST PLAYERS table. Serves the game's page and the
// table's API, and runs the admin commands against its store.
#include <signal.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "verify/check.h"
#include "world/server.h"
#include "world/store.h"

namespace {

using namespace kupra2::world;

const char* usage =
    "usage: kupra2-server serve --db STORE [--port PORT] [--listen ADDRESS] [--site DIR] [options]\n"
    "       kupra2-server list --db STORE\n"
    "       kupra2-server remove --db STORE ID\n"
    "       kupra2-server reverify --db STORE\n"
    "\n"
    "The world BEST PLAYERS table: every entry is a game's replay that the server\n"
    "played again with the game's own rules, ranked by score, then rounds.\n"
    "\n"
    "  --db STORE          the table: an SQLite file (FILE or sqlite:FILE, made when\n"
    "                      missing) or postgresql://...\n"
    "  --port PORT         the port to serve on (default 8000; 0: a free one)\n"
    "  --listen ADDRESS    the address to serve on (default 127.0.0.1)\n"
    "  --site DIR          the game's page, served at /\n"
    "  --workers N         threads that play replays (default: one per core)\n"
    "  --threads N         threads that serve connections (default 4)\n"
    "  --queue N           replays waiting for a worker before the server says it\n"
    "                      is busy (503; default 8 per worker)\n"
    "  --max-body BYTES    the largest request (413 beyond it)\n"
    "  --max-polls N       the most key polls a replay may take (default 20000000)\n"
    "  --max-cpu SECONDS   the most CPU time one replay may take (default 10)\n"
    "  --timeout SECONDS   a client silent this long is cut off (default 5)\n"
    "  --body-time SECONDS a request body must arrive within this time (default 20)\n"
    "  --connection-time SECONDS  no connection lasts longer (default 120)\n"
    "  --rate N            submissions a minute from one address (default 20)...\n"
    "  --burst N           ...after a first N at once (default 10); 429 beyond\n"
    "  --behind-proxy      take the client's address from X-Forwarded-For\n"
    "  --cache-time SECONDS  a page of the ranking is answered from memory this\n"
    "                      long (default 0.5; 0: never); entries other servers on\n"
    "                      the same database add show after at most this\n"
    "\n"
    "serve prints `listening on http://ADDRESS:PORT` once it takes connections.\n"
    "list prints every entry (`stale` marks one that no longer reproduces);\n"
    "reverify plays every entry again and marks those that no longer reproduce.\n";

[[noreturn]] void die(const std::string& message, int code = 2) {
    std::cerr << "kupra2-server: " << message << "\n";
    std::exit(code);
}

long whole(const std::string& flag, const std::string& v, long low, long high) {
    char* end = nullptr;
    errno = 0;
    const long n = std::strtol(v.c_str(), &end, 10);
    if (v.empty() || *end != '\0' || errno == ERANGE || n < low || n > high)
        die(flag + " wants a whole number from " + std::to_string(low) + " to " + std::to_string(high) + ", not " + v);
    return n;
}

double seconds(const std::string& flag, const std::string& v) {
    char* end = nullptr;
    const double s = std::strtod(v.c_str(), &end);
    if (v.empty() || *end != '\0' || !(s > 0) || s > 86400) die(flag + " wants a number of seconds, not " + v);
    return s;
}

double seconds_or_none(const std::string& flag, const std::string& v) { return v == "0" ? 0 : seconds(flag, v); }

std::string entry_line(const Entry& e) {
    // Built by appending: GCC's -Wrestrict takes a short literal added in
    // front of a temporary string for an overlapping copy.
    std::string line = std::to_string(e.id);
    line += e.stale ? "\tstale" : "\t#";
    if (!e.stale) line += std::to_string(e.rank);
    for (const std::string& field :
         {std::to_string(e.result.score), std::to_string(e.result.rounds), e.result.name, e.result.date, e.received}) {
        line += '\t';
        line += field;
    }
    if (!e.result.source.empty()) {
        line += '\t';
        line += e.result.source;
    }
    return line;
}

int serve(Store& store, ServerConfig config) {
    // The signals that stop the server are taken by one thread of their own.
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGTERM);
    sigaddset(&stops, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &stops, nullptr);
    signal(SIGPIPE, SIG_IGN);

    WorldServer server(store, config);
    const int port = server.bind();
    std::thread stopper([&] {
        int sig = 0;
        sigwait(&stops, &sig);
        server.stop();
    });
    std::cout << "listening on http://" << config.listen << ":" << port << std::endl;
    server.run();
    // A stop that came from elsewhere than a signal: wake the signal thread.
    pthread_kill(stopper.native_handle(), SIGTERM);
    stopper.join();
    return 0;
}

int reverify(Store& store, const VerifyLimits& limits) {
    int same = 0, marked = 0, cleared = 0;
    const std::string tomorrow = local_tomorrow();
    for (const Entry& e : store.all()) {
        const auto replay = store.replay(e.id);
        if (!replay) continue;  // removed meanwhile
        const auto judged = check_submission(Submission{replay->log, replay->table}, limits, tomorrow);
        std::string why;
        if (const auto* refusal = std::get_if<Refusal>(&judged)) {
            why = refusal->reason;
        } else {
            const EntryResult& r = std::get<EntryResult>(judged);
            if (r.score != e.result.score || r.rounds != e.result.rounds || r.name != e.result.name ||
                r.date != e.result.date)
                why = "it now plays to " + std::to_string(r.score) + " points in " + std::to_string(r.rounds) +
                      " rounds";
        }
        const bool stale = !why.empty();
        if (stale != e.stale) store.set_stale(e.id, stale);
        if (stale) {
            ++marked;
            std::cout << e.id << "\tstale\t" << why << "\n";
        } else {
            ++same;
            if (e.stale) ++cleared;
        }
    }
    std::cout << same << " reproduce, " << marked << " marked stale";
    if (cleared) std::cout << " (" << cleared << " no longer stale)";
    std::cout << "\n";
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) die(std::string("no command\n") + usage);
    const std::string command = args[0];
    if (command == "--help" || command == "-h" || command == "help") {
        std::cout << usage;
        return 0;
    }
    ServerConfig config;
    config.port = 8000;
    std::string db;
    std::vector<std::string> rest;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= args.size()) die(a + " wants a value");
            return args[++i];
        };
        if (a == "--db")
            db = value();
        else if (a == "--port")
            config.port = static_cast<int>(whole(a, value(), 0, 65535));
        else if (a == "--listen")
            config.listen = value();
        else if (a == "--site")
            config.site_dir = value();
        else if (a == "--workers")
            config.workers = static_cast<int>(whole(a, value(), 1, 1024));
        else if (a == "--threads")
            config.io_threads = static_cast<int>(whole(a, value(), 1, 256));
        else if (a == "--queue")
            config.queue_limit = static_cast<int>(whole(a, value(), 1, 1'000'000));
        else if (a == "--max-body")
            config.max_body = static_cast<std::size_t>(whole(a, value(), 64, INT_MAX));
        else if (a == "--max-polls")
            config.verify.max_polls = whole(a, value(), 1, LONG_MAX);
        else if (a == "--max-cpu")
            config.verify.max_cpu_seconds = seconds(a, value());
        else if (a == "--timeout")
            config.read_timeout_seconds = seconds(a, value());
        else if (a == "--body-time")
            config.body_seconds = seconds(a, value());
        else if (a == "--connection-time")
            config.connection_seconds = seconds(a, value());
        else if (a == "--rate")
            config.submissions_per_minute = static_cast<double>(whole(a, value(), 0, 1'000'000));
        else if (a == "--burst")
            config.burst = static_cast<int>(whole(a, value(), 1, 1'000'000));
        else if (a == "--behind-proxy")
            config.behind_proxy = true;
        else if (a == "--cache-time")
            config.cache_seconds = seconds_or_none(a, value());
        else if (a == "--help" || a == "-h") {
            std::cout << usage;
            return 0;
        } else if (!a.starts_with("--"))
            rest.push_back(a);
        else
            die("unknown option " + a + "\n" + usage);
    }
    // The log's own size limit follows the body's.
    config.submission.max_log_bytes = std::min(config.submission.max_log_bytes, config.max_body);
    config.verify.max_bytes = config.submission.max_log_bytes;
    if (db.empty()) die("--db STORE is needed\n" + std::string(usage));

    try {
        const auto store = open_store(db);
        if (command == "serve") {
            if (!rest.empty()) die("serve takes no argument " + rest[0]);
            return serve(*store, config);
        }
        if (command == "list") {
            for (const Entry& e : store->all()) std::cout << entry_line(e) << "\n";
            return 0;
        }
        if (command == "remove") {
            if (rest.size() != 1) die("remove wants one entry's ID");
            const long id = whole("remove", rest[0], 1, LONG_MAX);
            if (!store->remove(id)) die("no entry " + rest[0], 1);
            std::cout << "removed " << id << "\n";
            return 0;
        }
        if (command == "reverify") return reverify(*store, config.verify);
        die("unknown command " + command + "\n" + usage);
    } catch (const std::exception& e) {
        die(e.what(), 1);
    }
}
