// Speed of the display services the game leans on, each measured beside a
// plain memory operation of the same kind, so one run tells how far each
// service is from what the memory itself costs:
//
//   pixel_at, sample_board        against one read of a 640x400 byte array
//   fills, put_block, frame       against a memcpy of a 640x400 RGB frame
//   a headless game's moves       against the same memcpy
//
// The reporter prints the usual table and then, for every service, its
// time, its baseline's time and the ratio of the two (medians when the run
// has repetitions); the goals, each a ratio to a baseline of the same run,
// since the machine's own speed moves with its load; and how many whole
// headless games a second one process plays on one core and on all.

#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <unistd.h>

#include "core/board_grid.h"
#include "core/board_text.h"
#include "core/game_state.h"
#include "core/windows.h"
#include "game/driver.h"
#include "game/main_loop.h"
#include "game/start_up.h"
#include "headless_game.h"
#include "host/headless/headless_host.h"
#include "platform/keys.h"
#include "platform/platform.h"
#include "platform/sjis.h"
#include "play/computer_opponent.h"
#include "scene/cell_pictures.h"
#include "scene/playing_screen.h"
#include "scene/round_numerals.h"

namespace {

using namespace kupra2;

constexpr int page_bytes = Display::width * Display::height;
constexpr int frame_bytes = page_bytes * 4;

// The window the play works under: the board window nudged so that every
// cell's middle lands inside its cell.
void set_play_window(Display& d) { d.set_window(play_window); }

// The 36 sample points of the field, as sample_board reads them.
std::array<Point, 36> cell_sample_points() {
    std::array<Point, 36> points{};
    int n = 0;
    for (int i = 0; i < 6; ++i)
        for (int j = 0; j < 6; ++j) points[n++] = {i + 0.5, j + 0.5};
    return points;
}

// A game on the headless host with the screen start-up leaves: the game's
// colours, the cell pictures, the playing screen with the round title, and
// the play window in force.
struct PlayingScreen : HeadlessGame {
    PlayingScreen() {
        prepare_game_screen(g);
        set_play_window(pf.gfx);
    }

    // True when every cell of the field reads as empty, as it must on a
    // freshly drawn playing screen.
    bool field_reads_empty() {
        sample_board(g);
        for (int i = 1; i <= 6; ++i)
            for (int j = 1; j <= 6; ++j)
                if (g.s.grid.at(i, j) != empty_cell) return false;
        return true;
    }
};

// --- pixel reads --------------------------------------------------------

void BM_pixel_at(benchmark::State& state) {
    auto screen = std::make_unique<PlayingScreen>();
    if (!screen->field_reads_empty()) {
        state.SkipWithError("the playing screen does not read back as an empty field");
        return;
    }
    const Display& d = screen->pf.gfx;
    const auto points = cell_sample_points();
    std::size_t n = 0;
    for (auto _ : state) {
        int v = d.pixel_at(points[n]);
        benchmark::DoNotOptimize(v);
        n = n + 1 == points.size() ? 0 : n + 1;
    }
}
BENCHMARK(BM_pixel_at);

// One byte read out of a page-sized array, at the same 36 pixels the
// sample points map to.
void BM_array_read(benchmark::State& state) {
    auto screen = std::make_unique<PlayingScreen>();
    std::vector<std::uint8_t> page(screen->pf.gfx.page_data(1), screen->pf.gfx.page_data(1) + page_bytes);
    std::array<int, 36> offsets{};
    const auto points = cell_sample_points();
    for (std::size_t k = 0; k < points.size(); ++k)
        offsets[k] = screen->pf.gfx.map_y(points[k].y) * Display::width + screen->pf.gfx.map_x(points[k].x);
    benchmark::DoNotOptimize(offsets.data());
    std::size_t n = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(page.data());
        int v = page[offsets[n]];
        benchmark::DoNotOptimize(v);
        benchmark::ClobberMemory();
        n = n + 1 == offsets.size() ? 0 : n + 1;
    }
}
BENCHMARK(BM_array_read);

void BM_sample_board(benchmark::State& state) {
    auto screen = std::make_unique<PlayingScreen>();
    if (!screen->field_reads_empty()) {
        state.SkipWithError("the playing screen does not read back as an empty field");
        return;
    }
    for (auto _ : state) {
        sample_board(screen->g);
        benchmark::DoNotOptimize(screen->g.s.grid.cells.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 36);
}
BENCHMARK(BM_sample_board);

// --- page-sized work ----------------------------------------------------

void BM_tile_fill_page(benchmark::State& state) {
    auto screen = std::make_unique<PlayingScreen>();
    Platform& pf = screen->pf;
    pf.gfx.select_pages(1, 0);
    pf.gfx.set_window(board_window);
    for (auto _ : state) {
        state.PauseTiming();
        pf.clear_screen();
        state.ResumeTiming();
        pf.gfx.tile_fill({3, 3}, background_tile_pattern, 5);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * page_bytes);
}
BENCHMARK(BM_tile_fill_page)->Unit(benchmark::kMicrosecond);

// The same page flooded in one colour.
void BM_flood_fill_page(benchmark::State& state) {
    auto screen = std::make_unique<PlayingScreen>();
    Platform& pf = screen->pf;
    pf.gfx.select_pages(1, 0);
    pf.gfx.set_window(-2, -1, 8, 6);
    for (auto _ : state) {
        state.PauseTiming();
        pf.clear_screen();
        state.ResumeTiming();
        pf.gfx.flood_fill({3, 3}, 12, 5);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * page_bytes);
}
BENCHMARK(BM_flood_fill_page)->Unit(benchmark::kMicrosecond);

void BM_put_block_face(benchmark::State& state) {
    auto screen = std::make_unique<PlayingScreen>();
    const Block& face = screen->g.s.pictures.player_face;
    if (face.pixels.empty()) {
        state.SkipWithError("no face picture was grabbed");
        return;
    }
    state.SetLabel(std::to_string(face.width) + "x" + std::to_string(face.height));
    for (auto _ : state) {
        screen->pf.gfx.put_block({2, 3}, face);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(face.pixels.size()));
}
BENCHMARK(BM_put_block_face)->Unit(benchmark::kMicrosecond);

void BM_compose_frame(benchmark::State& state) {
    auto screen = std::make_unique<PlayingScreen>();
    if (screen->pf.text.text_cell(1, 31).kind == TextCell::empty) {
        state.SkipWithError("the round title is missing from the text layer");
        return;
    }
    std::vector<std::uint32_t> frame(page_bytes);
    for (auto _ : state) {
        compose_frame(screen->pf.screen, frame.data());
        benchmark::DoNotOptimize(frame.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * frame_bytes);
}
BENCHMARK(BM_compose_frame)->Unit(benchmark::kMicrosecond);

void BM_memcpy_frame(benchmark::State& state) {
    std::vector<std::uint32_t> from(page_bytes, 0x123456u), to(page_bytes);
    for (auto _ : state) {
        benchmark::DoNotOptimize(from.data());
        std::memcpy(to.data(), from.data(), frame_bytes);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * frame_bytes);
}
BENCHMARK(BM_memcpy_frame)->Unit(benchmark::kMicrosecond);

// --- the game's own work --------------------------------------------------

// A field in mid-game, each row of six: '.' empty, 'P' player, 'K' computer.
void put_mid_game(PlayingScreen& screen) {
    put_board_text(screen.g, {"......", "......", "..K...", ".PPPK.", "KKKPK.", "PKKPPK"});
}

void BM_choose_computer_column(benchmark::State& state) {
    auto screen = std::make_unique<PlayingScreen>();
    put_mid_game(*screen);
    screen->g.s.player_lines = 7;  // every block of tests runs
    for (auto _ : state) {
        choose_computer_column(screen->g);
        benchmark::DoNotOptimize(screen->g.s.ai_column);
    }
}
BENCHMARK(BM_choose_computer_column);

// One whole turn resolution: the drop with its fall, the scan (which finds
// a line here), the settling and the scoreboard. The position is put back,
// untimed, before each.
void BM_turn_resolution(benchmark::State& state) {
    auto screen = std::make_unique<PlayingScreen>();
    put_mid_game(*screen);
    screen->g.s.selector_pos = 0;  // completes the player's row of four
    screen->g.s.turn_side = Side::player;
    const Display position = screen->pf.gfx;
    const GameState start = screen->g.s;
    for (auto _ : state) {
        state.PauseTiming();
        screen->pf.gfx = position;
        screen->g.s = start;
        screen->host.sound_log.clear();
        state.ResumeTiming();
        resolve_turn(screen->g);
    }
    if (screen->g.s.player_lines < 1) state.SkipWithError("the move found no line");
}
BENCHMARK(BM_turn_resolution)->Unit(benchmark::kMicrosecond);

// Where the games keep their KUPRA_2.DAT: a folder in memory where the
// system has one, so that a game's figure is the game's work and not the
// disk's (a save's fsync costs what the other users of the disk make it;
// scripts/file-figures measures the saves).
std::filesystem::path game_dir_parent() {
    std::error_code ec;
    if (std::filesystem::is_directory("/dev/shm", ec) && access("/dev/shm", W_OK) == 0) return "/dev/shm";
    return std::filesystem::temp_directory_path();
}

// A directory of the game's own, made afresh; empty when none can be made.
std::string new_game_dir() {
    std::string dir_template = (game_dir_parent() / "kupra2-bench-XXXXXX").string();
    return mkdtemp(dir_template.data()) ? dir_template : std::string();
}

// Plays the scripted game from the title to the title once an iteration,
// each with no high-score file in a directory of its own.
void play_scripted_games(benchmark::State& state, const std::vector<ScriptItem>& script) {
    const std::string dir_name = new_game_dir();
    const char* dir = dir_name.empty() ? nullptr : dir_name.c_str();
    if (!dir) {
        state.SkipWithError("no temporary directory");
        return;
    }
    const std::string file = std::string(dir) + "/KUPRA_2.DAT";
    bool whole_game = true;
    for (auto _ : state) {
        state.PauseTiming();
        std::remove(file.c_str());
        auto host = std::make_unique<HeadlessHost>(script);
        host->stop_at_script_end = true;
        auto pf = std::make_unique<Platform>(*host, dir);
        auto game = std::make_unique<Game>(*pf);
        std::ostringstream credits;
        pf->set_output(credits);
        state.ResumeTiming();
        const RunEnd end = run_program(*pf, *game, RunOptions{1});
        whole_game = whole_game && end.kind == RunEnd::games;
    }
    std::remove(file.c_str());
    rmdir(dir);
    if (!whole_game) state.SkipWithError("the scripted game did not come back to the title");
}

// The moves of BM_headless_game's game.
constexpr int headless_game_moves = 36;

// A whole game on the headless host, from the title to the title: start,
// 36 moves until the computer wins round 1, the results, an empty name, the
// BEST PLAYERS table, and the save.
void BM_headless_game(benchmark::State& state) {
    std::vector<ScriptItem> script;
    auto key = [&](const std::string& k) { script.push_back({ScriptItem::key, k, 0}); };
    auto wait = [&](long n) { script.push_back({ScriptItem::wait, {}, n}); };
    key(keys::enter);
    for (int move = 0; move < headless_game_moves; ++move) {
        for (int i = 0; i < 5; ++i) key(keys::left);
        for (int i = 0; i < move % 6; ++i) key(keys::right);
        wait(2);
        key(keys::enter);
        wait(60);
    }
    wait(300);
    key(keys::enter);  // the key wait after the tune
    wait(300);
    key(keys::escape);  // name entry
    wait(300);
    key(keys::enter);  // the table
    play_scripted_games(state, script);
}
BENCHMARK(BM_headless_game)->Unit(benchmark::kMillisecond);

// The keys of one of the games in bench/fixtures, or the reason there are
// none.
std::vector<ScriptItem> fixture_keys(const char* fixture, std::string& error) {
    const std::string path = std::string(KUPRA2_BENCH_FIXTURES) + "/" + fixture;
    std::ifstream in(path);
    std::vector<ScriptItem> script;
    try {
        if (in) script = parse_key_script(in);
    } catch (const std::exception& e) {
        error = e.what();
        return {};
    }
    if (script.empty()) error = "no keys in " + path;
    return script;
}

// Whole games that last 1, 3 and 10 rounds: the player wins every round but
// the last. Their keys were found once by kupra2-keysearch and are kept in
// bench/fixtures.
void BM_game_of_rounds(benchmark::State& state, const char* fixture) {
    std::string error;
    const std::vector<ScriptItem> script = fixture_keys(fixture, error);
    if (script.empty()) {
        state.SkipWithError(error.c_str());
        return;
    }
    play_scripted_games(state, script);
}
BENCHMARK_CAPTURE(BM_game_of_rounds, 1, "game-1-round.keys")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_game_of_rounds, 3, "game-3-rounds.keys")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_game_of_rounds, 10, "game-10-rounds.keys")->Unit(benchmark::kMillisecond);

// Whole one-round games back to back, as a verifier of logs plays them: in
// one process on one thread, and on as many threads as there are cores,
// each game with its host, machine and game made afresh and its own
// directory. Nothing is paused: a game's set-up is part of what it costs.
void BM_games_per_second(benchmark::State& state) {
    std::string error;
    const std::vector<ScriptItem> script = fixture_keys("game-1-round.keys", error);
    const std::string dir_name = script.empty() ? std::string() : new_game_dir();
    const char* dir = dir_name.empty() ? nullptr : dir_name.c_str();
    if (!dir) {
        state.SkipWithError(script.empty() ? error.c_str() : "no temporary directory");
        return;
    }
    const std::string file = std::string(dir) + "/KUPRA_2.DAT";
    bool whole_game = true;
    for (auto _ : state) {
        std::remove(file.c_str());
        HeadlessHost host(script);
        host.stop_at_script_end = true;
        Platform pf(host, dir);
        auto game = std::make_unique<Game>(pf);
        std::ostringstream credits;
        pf.set_output(credits);
        whole_game = run_program(pf, *game, RunOptions{1}).kind == RunEnd::games && whole_game;
    }
    std::remove(file.c_str());
    rmdir(dir);
    state.SetItemsProcessed(state.iterations());
    if (!whole_game) state.SkipWithError("the scripted game did not come back to the title");
}
BENCHMARK(BM_games_per_second)->Threads(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_games_per_second)
    ->Threads(static_cast<int>(std::max(1u, std::thread::hardware_concurrency())))
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// What the library itself adds to a timed iteration of a game: the pause
// and the resume around its set-up.
void BM_pause_and_resume(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_pause_and_resume);

// --- the ratio table ------------------------------------------------------

struct Comparison {
    const char* figure;
    const char* baseline;
    const char* title;
    // Also compare the time per byte written, from the two rates.
    bool per_byte = false;
};

constexpr Comparison comparisons[] = {
    {"BM_pixel_at", "BM_array_read", "pixel_at (play window, cell sample point)"},
    {"BM_sample_board", "BM_array_read", "sample_board (36 cells)"},
    {"BM_tile_fill_page", "BM_memcpy_frame", "tile fill of a cleared page", true},
    {"BM_flood_fill_page", "BM_memcpy_frame", "flood fill of a cleared page", true},
    {"BM_put_block_face", "BM_memcpy_frame", "put_block of the player's face", true},
    {"BM_compose_frame", "BM_memcpy_frame", "compose_frame (playing screen + text)"},
    {"BM_turn_resolution", "BM_memcpy_frame", "a turn's resolution (drop to scoreboard)"},
};

// A goal: a figure, divided by `per` (the cells of a board, the moves of a
// game), within `limit` times its baseline measured in the same run.
struct Goal {
    const char* figure;
    double per;
    const char* baseline;
    double limit;
    const char* title;
};

constexpr Goal goals[] = {
    {"BM_sample_board", 36, "BM_array_read", 3.0, "sample_board, a cell within 3x an array read"},
    {"BM_tile_fill_page", 1, "BM_memcpy_frame", 10.0, "a page's tile fill within 10x a memcpy"},
    {"BM_flood_fill_page", 1, "BM_memcpy_frame", 6.0, "a page's flood fill within 6x a memcpy"},
    {"BM_compose_frame", 1, "BM_memcpy_frame", 4.0, "a frame within 4x a memcpy"},
    {"BM_headless_game", headless_game_moves, "BM_memcpy_frame", 2.0,
     "a headless move within 2x a memcpy of the frame"},
};

// The console table as usual, remembering each benchmark's time per
// iteration and its byte rate: the medians when there are repetitions, else
// its one run.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    explicit RatioReporter(OutputOptions options) : ConsoleReporter(options) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred) continue;
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (!median && run.run_type != Run::RT_Iteration) continue;
            // Runs on several threads are told apart by their count.
            std::string name = run.run_name.function_name;
            if (run.threads > 1) name += "/threads";
            Figure& f = (median ? medians_ : singles_)[name];
            f.seconds = run.GetAdjustedCPUTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
            if (auto it = run.counters.find("bytes_per_second"); it != run.counters.end())
                f.bytes_per_second = it->second.value;
            if (auto it = run.counters.find("items_per_second"); it != run.counters.end())
                f.items_per_second = it->second.value;
            f.threads = run.threads;
        }
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        std::ostream& out = GetOutputStream();
        out << '\n' << line("figure", "time", "baseline", "time", "ratio");
        for (const Comparison& c : comparisons) {
            const Figure* f = find(c.figure);
            const Figure* b = find(c.baseline);
            if (!f || !b) continue;
            const char* baseline = c.baseline + 3;
            out << line(c.title, format(f->seconds), baseline, format(b->seconds), ratio(f->seconds / b->seconds));
            if (c.per_byte && f->bytes_per_second > 0 && b->bytes_per_second > 0)
                out << line("  per byte written", format(1 / f->bytes_per_second), baseline,
                            format(1 / b->bytes_per_second), ratio(b->bytes_per_second / f->bytes_per_second));
            if (std::string(c.figure) == "BM_sample_board")
                out << line("  per cell", format(f->seconds / 36), baseline, format(b->seconds),
                            ratio(f->seconds / 36 / b->seconds));
        }
        if (const Figure* f = find("BM_headless_game"), *b = find("BM_memcpy_frame"); f && b) {
            out << line("a headless game (title to title)", format(f->seconds), "memcpy_frame", format(b->seconds),
                        ratio(f->seconds / b->seconds));
            const double move = f->seconds / headless_game_moves;
            out << line("  per move (" + std::to_string(headless_game_moves) + " moves)", format(move), "memcpy_frame",
                        format(b->seconds), ratio(move / b->seconds));
        }
        // The goals the game is held to, each met or missed in this run.
        out << '\n' << goal_line("goal", "figure", "baseline", "ratio", "", "");
        for (const Goal& g : goals) {
            const Figure* f = find(g.figure);
            const Figure* b = find(g.baseline);
            if (!f || !b) {
                out << goal_line(g.title, "", "", "", ratio(g.limit), "not measured");
                continue;
            }
            const double r = f->seconds / g.per / b->seconds;
            out << goal_line(g.title, format(f->seconds / g.per), format(b->seconds), ratio(r), ratio(g.limit),
                             r <= g.limit ? "met" : "MISSED");
        }
        // How a game's cost grows with its length: per round, and what each
        // round beyond the shorter game's adds.
        out << '\n' << line("game length (headless, CPU)", "game", "per round", "", "added round");
        const Figure* shorter = nullptr;
        int shorter_rounds = 0;
        for (const int rounds : {1, 3, 10}) {
            const Figure* f = find("BM_game_of_rounds/" + std::to_string(rounds));
            if (!f) continue;
            const std::string added = shorter ? format((f->seconds - shorter->seconds) / (rounds - shorter_rounds))
                                              : std::string();
            out << line("  " + std::to_string(rounds) + (rounds == 1 ? " round" : " rounds"), format(f->seconds),
                        format(f->seconds / rounds), "", added);
            shorter = f;
            shorter_rounds = rounds;
        }
        // Throughput for a verifier of logs: one-round games a second, one
        // thread against all of them (the machine's other work shows here
        // most; the goal above is the per-move ratio).
        const Figure* one = find("BM_games_per_second");
        const Figure* all = find("BM_games_per_second/threads");
        if (one && one->items_per_second > 0) {
            out << '\n' << line("one-round games a second (headless)", "games/s", "", "", "of one core");
            out << line("  one process, one core", rate(one->items_per_second), "", "", ratio(1));
            if (all && all->items_per_second > 0)
                out << line("  one process, all " + std::to_string(all->threads) + " cores",
                            rate(all->items_per_second), "", "", ratio(all->items_per_second / one->items_per_second));
        }
        // Debian's Google Benchmark is built without NDEBUG, so it warns
        // that it is a debug build. Say what that costs here.
        if (const Figure* p = find("BM_pause_and_resume"), *g = find("BM_headless_game"); p && g) {
            out << "\nThe library's warning that it is a debug build: Debian builds it without NDEBUG. The timed\n"
                   "loops are this program's own code, built in Release; the library runs inside them only to\n"
                   "pause and resume the clocks around a game's set-up, "
                << format(p->seconds) << " (" << percent(p->seconds / g->seconds)
                << " of a game),\nand every goal is a ratio of two figures timed the same way. The figures stand.\n";
        }
        out << "The games keep their KUPRA_2.DAT in " << game_dir_parent().string() << ".\n";
        out.flush();
    }

private:
    struct Figure {
        double seconds = 0;
        double bytes_per_second = 0;
        double items_per_second = 0;
        std::int64_t threads = 1;
    };

    const Figure* find(const std::string& name) const {
        if (auto it = medians_.find(name); it != medians_.end()) return &it->second;
        if (auto it = singles_.find(name); it != singles_.end()) return &it->second;
        return nullptr;
    }

    static std::string line(const std::string& title, const std::string& time, const std::string& baseline,
                            const std::string& baseline_time, const std::string& ratio) {
        char text[160];
        std::snprintf(text, sizeof text, "%-40s %12s   %-12s %12s %10s\n", title.c_str(), time.c_str(),
                      baseline.c_str(), baseline_time.c_str(), ratio.c_str());
        return text;
    }

    static std::string goal_line(const std::string& title, const std::string& figure, const std::string& baseline,
                                 const std::string& measured, const std::string& limit, const std::string& verdict) {
        char text[200];
        std::snprintf(text, sizeof text, "%-50s %12s %12s %8s   limit %7s   %s\n", title.c_str(), figure.c_str(),
                      baseline.c_str(), measured.c_str(), limit.c_str(), verdict.c_str());
        return text;
    }

    static std::string rate(double per_second) {
        char text[32];
        std::snprintf(text, sizeof text, "%.0f", per_second);
        return text;
    }

    static std::string percent(double share) {
        char text[32];
        std::snprintf(text, sizeof text, "%.3f %%", share * 100);
        return text;
    }

    static std::string ratio(double r) {
        char text[32];
        std::snprintf(text, sizeof text, r < 10 ? "%.2fx" : "%.1fx", r);
        return text;
    }

    static std::string format(double seconds) {
        char text[32];
        if (seconds < 1e-9)
            std::snprintf(text, sizeof text, "%.3f ns", seconds * 1e9);
        else if (seconds < 1e-6)
            std::snprintf(text, sizeof text, "%.2f ns", seconds * 1e9);
        else if (seconds < 1e-3)
            std::snprintf(text, sizeof text, "%.2f us", seconds * 1e6);
        else
            std::snprintf(text, sizeof text, "%.3f ms", seconds * 1e3);
        return text;
    }

    std::map<std::string, Figure> medians_;
    std::map<std::string, Figure> singles_;
};

// Colour on a terminal, unless --benchmark_color says otherwise (the
// library's own flag reaches only its own reporter).
benchmark::ConsoleReporter::OutputOptions console_options(int argc, char** argv) {
    bool color = isatty(STDOUT_FILENO);
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        constexpr std::string_view flag = "--benchmark_color=";
        if (!arg.starts_with(flag)) continue;
        const std::string_view v = arg.substr(flag.size());
        if (v == "false" || v == "no" || v == "0") color = false;
        if (v == "true" || v == "yes" || v == "1") color = true;
    }
    return color ? benchmark::ConsoleReporter::OO_ColorTabular : benchmark::ConsoleReporter::OO_Tabular;
}

}  // namespace

int main(int argc, char** argv) {
    const auto options = console_options(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter(options);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
