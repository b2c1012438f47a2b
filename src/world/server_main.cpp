// kupra2-server: the world BEST PLAYERS table. Serves the game's page and the
// table's API, and runs the admin commands against its store.
#include <malloc.h>
#include <signal.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "cli/command_line.h"
#include "verify/check.h"
#include "world/server.h"
#include "world/store.h"

namespace {

using namespace kupra2::world;

[[noreturn]] void die(const std::string& message, int code) {
    std::cerr << "kupra2-server: " << message << "\n";
    std::exit(code);
}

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
    // A request's body of a megabyte or more is memory of its own, given
    // back to the system once the request is done: left to the allocator's
    // own choice, freed bodies raise the size it maps alone, and the next
    // ones stay in its heaps, which only grow.
    mallopt(M_MMAP_THRESHOLD, 1 << 20);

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

// The options of the table's limits on one replay's check, which serve and
// reverify share.
void add_verify_limits(CLI::App& command, VerifyLimits& limits) {
    kupra2::cli::add_whole(command, "--max-polls", limits.max_polls,
                           "the most key polls a replay may take (default 20000000)", 1);
    kupra2::cli::add_seconds(command, "--max-cpu", limits.max_cpu_seconds,
                             "the most CPU time one replay may take (default 10)");
}

}  // namespace

int main(int argc, char** argv) {
    namespace cli = kupra2::cli;
    // A file grown to the size limit the process was given (a unit's
    // LimitFSIZE, ulimit -f) fails the write, which the store says with its
    // reason, rather than ending the process.
    signal(SIGXFSZ, SIG_IGN);
    ServerConfig config;
    config.port = 8000;
    std::string db, clock_file;
    long id = 0;

    CLI::App app(
        "The world BEST PLAYERS table: every entry is a game's replay that the server\n"
        "played again with the game's own rules, ranked by score, then rounds.",
        "kupra2-server");
    const std::vector<cli::Status> store_failed = {
        {0, "done"}, {1, "the store cannot be opened or read"}, {cli::usage_status, "a mistake on the command line"}};
    cli::describe(app,
                  {"kupra2-server serve --db STORE [--port PORT] [--listen ADDRESS] [--site DIR] [options]",
                   "kupra2-server list --db STORE", "kupra2-server remove --db STORE ID",
                   "kupra2-server reverify --db STORE [--max-polls N] [--max-cpu SECONDS]",
                   "kupra2-server backup --db STORE FILE", "kupra2-server restore --db STORE FILE"},
                  "Each command's own options: kupra2-server COMMAND --help.", store_failed);
    app.require_subcommand(1);
    auto add_db = [&db](CLI::App& command) {
        command
            .add_option("--db", db,
                        "the table: an SQLite file (FILE or sqlite:FILE, made when\nmissing) or postgresql://...")
            ->type_name("STORE")
            ->required();
    };

    CLI::App& serve_command = *app.add_subcommand("serve", "serves the game's page and the table's API");
    cli::describe(serve_command,
                  {"kupra2-server serve --db STORE [--port PORT] [--listen ADDRESS] [--site DIR] [options]"},
                  "serve prints `listening on http://ADDRESS:PORT` once it takes connections, and\n"
                  "serves until SIGINT, SIGTERM or SIGHUP.",
                  {{0, "stopped by a signal"},
                   {1, "the store cannot be opened, or the address cannot be served on"},
                   {cli::usage_status, "a mistake on the command line"}});
    add_db(serve_command);
    cli::add_whole(serve_command, "--port", config.port, "the port to serve on (default 8000; 0: a free one)", 0, 65535)
        ->type_name("PORT");
    serve_command.add_option("--listen", config.listen, "the address to serve on (default 127.0.0.1)")
        ->type_name("ADDRESS");
    serve_command.add_option("--site", config.site_dir, "the game's page, served at /")->type_name("DIR");
    cli::add_whole(serve_command, "--workers", config.workers, "threads that play replays (default: one per core)", 1,
                   1024);
    cli::add_whole(serve_command, "--threads", config.io_threads,
                   "threads that serve connections, none of which waits\non a store or a replay (default 4)", 1, 256);
    cli::add_whole(serve_command, "--max-connections", config.max_connections,
                   "connections open at once (default 20000); beyond it the\nnewest idle one is closed for a new one",
                   1, 1'000'000);
    cli::add_whole(serve_command, "--max-per-address", config.max_per_address,
                   "connections open at once from one address (default 256;\nnone with --behind-proxy)", 1, 1'000'000);
    cli::add_whole(serve_command, "--queue", config.queue_limit,
                   "replays waiting for a worker before the server says it\nis busy (503; default 8 per worker)", 1,
                   1'000'000);
    cli::add_whole(serve_command, "--max-body", config.max_body, "the largest request (413 beyond it)", 64, INT_MAX)
        ->type_name("BYTES");
    add_verify_limits(serve_command, config.verify);
    cli::add_seconds(serve_command, "--timeout", config.read_timeout_seconds,
                     "a client silent this long is cut off (default 5)");
    cli::add_seconds(serve_command, "--body-time", config.body_seconds,
                     "a request body must arrive within this time (default 20)");
    cli::add_seconds(serve_command, "--connection-time", config.connection_seconds,
                     "no connection lasts longer (default 120)");
    cli::add_whole(serve_command, "--rate", config.submissions_per_minute,
                   "submissions a minute from one address (default 20)...", 0, 1'000'000);
    cli::add_whole(serve_command, "--burst", config.burst, "...after a first N at once (default 10); 429 beyond", 1,
                   1'000'000);
    serve_command.add_flag("--behind-proxy", config.behind_proxy, "take the client's address from X-Forwarded-For");
    serve_command
        .add_option("--clock", clock_file,
                    "take the time from FILE (seconds since 1970, read again\neach time) rather than the "
                    "system's clock: for tests\nthat must not wait")
        ->type_name("FILE");
    serve_command.add_flag("--require-starts", config.require_starts,
                           "enter only logs that carry a start this table dealt\n(POST /api/starts); refuse the "
                           "others with their reason");
    cli::add_seconds(serve_command, "--start-life", config.start_life_seconds,
                     "a start dealt longer ago is refused (default 86400: a day)");
    cli::add_whole(serve_command, "--start-rate", config.starts_per_minute,
                   "starts a minute to one address (default 30)...", 0, 1'000'000);
    cli::add_whole(serve_command, "--start-burst", config.starts_burst,
                   "...after a first N at once (default 10); 429 beyond", 1, 1'000'000);
    bool no_access_log = false;
    serve_command.add_flag("--no-access-log", no_access_log,
                           "no line on standard output for each request (by default:\nthe address, the method and "
                           "path without the query,\nthe status, the bytes and the time taken)");
    cli::add_seconds(serve_command, "--cache-time", config.cache_seconds,
                     "a page of the ranking is answered from memory this\nlong (default 0.5; 0: never); entries "
                     "other servers on\nthe same database add show after at most this",
                     true);

    CLI::App& list_command = *app.add_subcommand("list", "prints every entry");
    cli::describe(list_command, {"kupra2-server list --db STORE"},
                  "One entry a line: ID, #RANK (or `stale` for one that no longer\n"
                  "reproduces), score, rounds, name, date, the time it was received\n"
                  "and, when the submission said it, where it came from.",
                  store_failed);
    add_db(list_command);

    CLI::App& remove_command = *app.add_subcommand("remove", "removes an entry");
    cli::describe(remove_command, {"kupra2-server remove --db STORE ID"}, "",
                  {{0, "removed"},
                   {1, "there is no such entry, or the store cannot be opened"},
                   {cli::usage_status, "a mistake on the command line"}});
    add_db(remove_command);
    cli::add_whole(remove_command, "ID", id, "the entry's ID, as list prints it", 1)->required();

    CLI::App& reverify_command = *app.add_subcommand(
        "reverify", "plays every entry again and marks those that no longer reproduce");
    cli::describe(reverify_command, {"kupra2-server reverify --db STORE [--max-polls N] [--max-cpu SECONDS]"},
                  "Prints each entry it marks stale and why, then how many reproduce.", store_failed);
    add_db(reverify_command);
    add_verify_limits(reverify_command, config.verify);

    std::string file;
    CLI::App& backup_command = *app.add_subcommand("backup",
                                                   "copies the table into a file, while servers may go on using it");
    cli::describe(backup_command, {"kupra2-server backup --db STORE FILE"},
                  "FILE becomes the table as it stood at one moment (SQLite's online\n"
                  "backup): written beside FILE, checked and renamed over it, so FILE is\n"
                  "either the whole backup or what it was. A PostgreSQL table is backed\n"
                  "up with pg_dump instead, as the command says for one.",
                  {{0, "backed up"},
                   {1, "the store or FILE cannot be read or written, or the store is PostgreSQL's"},
                   {cli::usage_status, "a mistake on the command line"}});
    add_db(backup_command);
    backup_command.add_option("FILE", file, "the backup to write")->required();

    CLI::App& restore_command = *app.add_subcommand("restore", "puts the table a backup holds in place of the store's");
    cli::describe(restore_command, {"kupra2-server restore --db STORE FILE"},
                  "The store becomes what the backup FILE holds, in one transaction: a\n"
                  "server using it serves the backup's entries from its next request, and\n"
                  "every entry taken since the backup is gone. FILE is checked first and\n"
                  "left as it is. A PostgreSQL table is restored with pg_restore.",
                  {{0, "restored"},
                   {1, "FILE is no whole world table, the store cannot be written, or it is PostgreSQL's"},
                   {cli::usage_status, "a mistake on the command line"}});
    add_db(restore_command);
    restore_command.add_option("FILE", file, "the backup to restore")->required();

    if (const auto status = cli::parse(app, argc, argv)) return *status;
    config.access_log = !no_access_log;
    // The log's own size limit follows the body's.
    config.submission.max_log_bytes = std::min(config.submission.max_log_bytes, config.max_body);
    config.verify.max_bytes = config.submission.max_log_bytes;
    if (!clock_file.empty())
        config.clock = [clock_file] {
            std::ifstream in(clock_file);
            double t = 0;
            if (!(in >> t)) throw std::runtime_error("the clock file " + clock_file + " holds no time");
            return t;
        };

    try {
        if (backup_command.parsed()) {
            const long entries = backup_store(db, file);
            std::cout << "backed up " << entries << " entries to " << file << "\n";
            return 0;
        }
        if (restore_command.parsed()) {
            const long entries = restore_store(db, file);
            std::cout << "restored " << entries << " entries from " << file << "\n";
            return 0;
        }
        const auto store = open_store(db);
        if (serve_command.parsed()) return serve(*store, config);
        if (list_command.parsed()) {
            for (const Entry& e : store->all()) std::cout << entry_line(e) << "\n";
            return 0;
        }
        if (remove_command.parsed()) {
            if (!store->remove(id)) die("no entry " + std::to_string(id), 1);
            std::cout << "removed " << id << "\n";
            return 0;
        }
        return reverify(*store, config.verify);
    } catch (const std::exception& e) {
        die(e.what(), 1);
    }
}
