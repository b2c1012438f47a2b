// The world table's figures that need no server: replays verified per
// second beside the headless game playing the same keys, on one core and on
// all of them, and the ratio of their costs (CPU time a job); and a table filled with many entries for the
// server's read figures (bench/world runs both).
//
//   kupra2-world-bench verify LOG [SECONDS]   figures, each measured for SECONDS (default 2)
//   kupra2-world-bench fill STORE N           N entries of made-up results in an empty SQLite table
#include <sqlite3.h>
#include <unistd.h>

#include <time.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include "cli/command_line.h"
#include "game/driver.h"
#include "host/headless/headless_host.h"
#include "host/key_script.h"
#include "host/replay/scratch_dir.h"
#include "platform/platform.h"
#include "verify/verify.h"
#include "world/store.h"

namespace {

using namespace kupra2;
using namespace kupra2::world;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// The keys played from the program's start on the headless host, in a game
// directory of the thread's own with no table: what the sim tool does.
struct HeadlessGame {
    explicit HeadlessGame(const std::string& log, const fs::path& dir) : dir(dir) {
        std::istringstream in(log);
        script = parse_key_script(in);
        fs::create_directories(dir);
    }
    void operator()() {
        std::error_code ec;
        fs::remove(dir / "KUPRA_2.DAT", ec);
        HeadlessHost host(script);
        host.stop_at_script_end = true;
        host.date = "2026-12-20";
        Platform pf(host, dir.string());
        Game game(pf);
        run_program(pf, game);
    }
    fs::path dir;
    std::vector<ScriptItem> script;
};

double thread_cpu_seconds() {
    timespec ts{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

struct Rate {
    double per_second = 0;   // jobs done per second of the clock on the wall
    double cpu_per_job = 0;  // CPU seconds of the threads per job
};

// Runs `job` on `threads` threads for `seconds`.
template <class Make>
Rate rate(int threads, double seconds, Make make) {
    std::atomic<long> done{0};
    std::atomic<bool> stop{false};
    std::mutex m;
    double cpu = 0;
    std::vector<std::thread> pool;
    const auto start = Clock::now();
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([&, t] {
            auto job = make(t);
            const double c0 = thread_cpu_seconds();
            while (!stop) {
                job();
                ++done;
            }
            const double used = thread_cpu_seconds() - c0;
            std::lock_guard lock(m);
            cpu += used;
        });
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    stop = true;
    for (auto& th : pool) th.join();
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    return {double(done) / wall, done ? cpu / double(done) : 0};
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

int verify_figures(const std::string& log_file, double seconds) {
    std::ifstream in(log_file, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    const std::string log = ss.str();
    const VerifyReport check = verify_log(log);
    if (check.verdict != VerifyReport::Verdict::agree) {
        std::cerr << "kupra2-world-bench: the log does not verify (" << verdict_name(check.verdict) << ")\n";
        return 1;
    }
    // The games' directories where the checks' go, so that both write their
    // tables to the same kind of file system.
    const ScratchDir scratch_dir;
    const fs::path scratch = scratch_dir.path;
    const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    const auto game = [&](int t) { return HeadlessGame(log, scratch / std::to_string(t)); };
    const auto verify = [&](int) { return [&log] { verify_log(log); }; };
    // Baseline and figure in turn, in short spells, so that a busy spell on
    // a shared machine falls on both alike; the medians are kept. The cost
    // is the CPU time a job takes, which the machine's other work changes
    // less than the clock on the wall.
    constexpr int spells = 7;
    std::vector<double> g1, v1, gn, vn, cost1, costn;
    for (int i = 0; i < spells; ++i) {
        const Rate a = rate(1, seconds / spells / 4, game), b = rate(1, seconds / spells / 4, verify);
        const Rate c = rate(cores, seconds / spells / 4, game), d = rate(cores, seconds / spells / 4, verify);
        g1.push_back(a.per_second), v1.push_back(b.per_second), gn.push_back(c.per_second), vn.push_back(d.per_second);
        cost1.push_back(b.cpu_per_job / a.cpu_per_job), costn.push_back(d.cpu_per_job / c.cpu_per_job);
    }
    const double r1 = median(cost1), rn = median(costn);
    std::printf("%-44s %12s %12s %8s %s\n", "world: replays verified per second", "figure", "baseline", "ratio",
                "goal: CPU per check within 1.5x the headless game's");
    std::printf("%-44s %12.1f %12.1f %8.2f %s\n", "  one core (baseline: the headless game)", median(v1), median(g1),
                r1, r1 <= 1.5 ? "met" : "MISSED");
    std::printf("%-44s %12.1f %12.1f %8.2f %s\n", ("  all " + std::to_string(cores) + " cores").c_str(), median(vn),
                median(gn), rn, rn <= 1.5 ? "met" : "MISSED");
    return 0;
}

// Made-up entries straight into the table's file, in one transaction: a
// table of that size through the server would take as many commits.
int fill(const std::string& path, long n) {
    world::open_store("sqlite:" + path);  // the schema
    sqlite3* db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) return 1;
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db,
                       "INSERT INTO entries (replay_key, score, rounds, name, game_date, received, log) "
                       "VALUES (?1, ?2, ?3, ?4, '2026-12-20', '2026-12-21T09:00:00Z', ?5)",
                       -1, &st, nullptr);
    std::uint32_t x = 12345;
    for (long i = 0; i < n; ++i) {
        x = x * 1103515245u + 12345u;
        const std::string key = "bench-" + std::to_string(i);
        const long score = (x >> 8) % 100000;
        const std::string name = "\xef\xbc\xa1\xef\xbc\xa2";  // ＡＢ
        sqlite3_bind_text(st, 1, key.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int64(st, 2, score);
        sqlite3_bind_int64(st, 3, score / 10000);
        sqlite3_bind_text(st, 4, name.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 5, "enter\n", -1, SQLITE_STATIC);
        if (sqlite3_step(st) != SQLITE_DONE) return 1;
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    const bool ok = sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    namespace cli = kupra2::cli;
    CLI::App app("The world table's figures: the check of a log, and a store filled for the\nserver's benchmarks.",
                 "kupra2-world-bench");
    const std::vector<cli::Status> statuses = {
        {0, "done"}, {1, "the check or the store failed"}, {cli::usage_status, "a mistake on the command line"}};
    cli::describe(app, {"kupra2-world-bench verify LOG [SECONDS] | fill FILE N"}, "", statuses);
    app.require_subcommand(1);
    std::string file;
    double seconds = 2.0;
    long entries = 0;
    CLI::App& verify = *app.add_subcommand("verify", "times the check of LOG");
    cli::describe(verify, {"kupra2-world-bench verify LOG [SECONDS]"}, "", statuses);
    verify.add_option("LOG", file, "the game's log")->required();
    verify.add_option_function<std::string>(
        "SECONDS", [&seconds](const std::string& v) { seconds = cli::seconds("SECONDS", v); },
        "how long to measure (default 2)");
    CLI::App& fill_command = *app.add_subcommand("fill", "an SQLite store of N entries");
    cli::describe(fill_command, {"kupra2-world-bench fill FILE N"}, "", statuses);
    fill_command.add_option("FILE", file, "the store")->required();
    cli::add_whole(fill_command, "N", entries, "how many entries", 1)->required();
    if (const auto status = cli::parse(app, argc, argv)) return *status;
    return verify.parsed() ? verify_figures(file, seconds) : fill(file, entries);
}
