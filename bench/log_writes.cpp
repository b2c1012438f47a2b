// The cost of keeping a session's logs as it grows: the ten-round game of
// the benchmarks' fixtures played once through the recorder, then kept
// 1000 times as a session of such games would keep them (one in ten placed
// in the table), each keep timed: the session's log appended, last-game.keys,
// recent/ and best-players/ written and trimmed, every file flushed to disk.
// Prints the write at the session's first games and at its last, their
// ratio, and the size of the placed game's kept log, each beside its goal.
//   kupra2-log-bench FIXTURES_DIR WORK_DIR
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "core/game_state.h"
#include "front/high_scores.h"
#include "game/driver.h"
#include "host/headless/headless_host.h"
#include "host/replay/log_keeper.h"
#include "host/replay/recorder.h"
#include "platform/platform.h"

using namespace kupra2;
namespace fs = std::filesystem;

namespace {

GameRecord play_fixture(const fs::path& keys, const fs::path& dir) {
    std::ifstream in(keys);
    HeadlessHost host(parse_key_script(in));
    host.stop_at_script_end = true;
    host.date = "2026-12-21";
    GameRecord record;
    RecordingLayer::Config c;
    c.game_logged = [&](const GameRecord& r) {
        if (record.log.empty()) record = r;
    };
    RecordingLayer recorder(host, std::move(c));
    Platform pf(recorder, dir);
    std::ostringstream credits;
    pf.set_output(credits);
    Game g(pf);
    run_program(pf, g, {1});
    return record;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    namespace cli = kupra2::cli;
    std::string fixtures, work_dir;
    CLI::App app("The cost of keeping a game's logs, measured in WORK_DIR on the fixtures'\ngame of ten rounds.",
                 "kupra2-log-bench");
    cli::describe(
        app, {"kupra2-log-bench FIXTURES_DIR WORK_DIR"}, "",
        {{0, "measured"}, {1, "the fixture's game failed"}, {cli::usage_status, "a mistake on the command line"}});
    app.add_option("FIXTURES_DIR", fixtures, "the benchmarks' fixtures")->required();
    app.add_option("WORK_DIR", work_dir, "a folder for the logs, emptied first")->required();
    if (const auto status = cli::parse(app, argc, argv)) return *status;
    const fs::path work = work_dir;
    fs::remove_all(work);
    fs::create_directories(work / "game");
    const GameRecord placed = play_fixture(fs::path(fixtures) / "game-10-rounds.keys", work / "game");
    if (!placed.end || placed.end->place == 0) {
        std::cerr << "kupra2-log-bench: the fixture's game took no place\n";
        return 1;
    }
    GameRecord unplaced = placed;
    unplaced.end->place = 0;

    constexpr int games = 1000, window = 20;
    std::vector<double> first, last;
    for (int session = 0; session < 3; ++session) {
        const fs::path dir = work / ("session-" + std::to_string(session));
        fs::create_directories(dir);
        int stamp = 0;
        LogKeeper::Config k;
        k.dir = dir;
        k.session = dir / "session.keys";
        k.stamp = [&stamp] { return "2026-12-21-" + std::to_string(100000 + stamp++); };
        k.warn = [](const std::string& w) { std::cerr << "kupra2-log-bench: " << w << "\n"; };
        LogKeeper keeper(std::move(k));
        for (int game = 1; game <= games; ++game) {
            const GameRecord& r = game % 10 == 1 ? placed : unplaced;
            const auto t0 = std::chrono::steady_clock::now();
            keeper.keep(r);
            const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
            if (game <= window) first.push_back(ms);
            if (game > games - window) last.push_back(ms);
        }
    }
    const double at_first = median(first), at_last = median(last);
    const double ratio = at_last / at_first;
    std::uintmax_t kept = 0;
    for (const fs::path& p : LogKeeper::logs_in(work / "session-0" / LogKeeper::best_players_folder))
        kept = std::max(kept, fs::file_size(p));
    std::printf("log write at games 1-%d of a session      %8.3f ms (median of 3 sessions)\n", window, at_first);
    std::printf("log write at games %d-%d              %8.3f ms   ratio %.2f (goal: at most 2: %s)\n",
                games - window + 1, games, at_last, ratio, ratio <= 2 ? "met" : "MISSED");
    std::printf("kept log of a placed ten-round game       %8ju bytes (goal: under 20480: %s)\n", kept,
                kept < 20480 ? "met" : "MISSED");
    std::printf("session log after %d games               %8ju bytes\n", games,
                static_cast<std::uintmax_t>(fs::file_size(work / "session-0" / "session.keys")));
    fs::remove_all(work);
    return 0;
}
