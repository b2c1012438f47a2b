// kupra2-keysearch: finds the keys of a whole game that lasts a given
// number of rounds, for the benchmarks that show how the game's cost grows
// with its length. The player wins every round before the last and loses
// the last; the game then goes through the results, the name entry and the
// BEST PLAYERS table back to the title.
//
// The game is a fixed function of its keys (the computer's random choices
// depend only on how many polls came before), so the search plays it on the
// headless host from the start again for every move it tries: each turn it
// tries every open column after a few different pauses and keeps the move
// that leaves the player furthest ahead once the computer has answered (in
// the last round: furthest behind). A round that goes the wrong way sends
// the search back a few turns, to try the next best moves there.
//
// usage: kupra2-keysearch ROUNDS > game.keys     (ROUNDS 1 to 10)
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <limits>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cli/command_line.h"
#include "core/board_grid.h"
#include "core/game_state.h"
#include "game/driver.h"
#include "headless_game.h"
#include "host/headless/headless_host.h"
#include "platform/keys.h"
#include "platform/platform.h"

namespace {

using namespace kupra2;
namespace fs = std::filesystem;

// Pauses before a drop, in polls: each draws one random number, so the
// computer's choices differ from one to the next.
constexpr long pauses[] = {3, 11, 29, 60};
// How many turns a lost round sends the search back, and how many times at
// the most.
constexpr int back_turns = 6;
constexpr int max_backtracks = 4000;

ScriptItem key(const std::string& k) { return {ScriptItem::key, k, 0}; }
ScriptItem wait(long n) { return {ScriptItem::wait, {}, n}; }

// Where a game stands when its keys run out.
struct Standing {
    RunEnd::Kind end = RunEnd::stopped;
    int round = 0;
    int player_lines = 0, computer_lines = 0;
    int selector = 0;  // the selector's column
    bool open[field_size] = {};
    // The lines of four each side could still make: every row, column and
    // diagonal stretch of four cells that holds none of the other side's
    // pieces, counted by how many of its own it holds already.
    double player_chances = 0, computer_chances = 0;
};

// Weights of a stretch of four by the pieces it holds.
constexpr double chance_weight[4] = {0, 1, 4, 16};

void count_chances(const GameState& gs, Standing& s) {
    const int steps[4][2] = {{1, 0}, {0, 1}, {1, 1}, {1, -1}};
    for (const auto& d : steps)
        for (int i = 1; i <= field_size; ++i)
            for (int j = 1; j <= field_size; ++j) {
                const int ei = i + 3 * d[0], ej = j + 3 * d[1];
                if (ei < 1 || ei > 6 || ej < 1 || ej > 6) continue;
                int mine = 0, theirs = 0;
                for (int k = 0; k < 4; ++k) {
                    const int v = gs.grid.at(i + k * d[0], j + k * d[1]);
                    mine += v == player_piece;
                    theirs += v == computer_piece;
                }
                if (theirs == 0 && mine < 4) s.player_chances += chance_weight[mine];
                if (mine == 0 && theirs < 4) s.computer_chances += chance_weight[theirs];
            }
}

// Plays games from their keys. A game stopped by the end of its keys never
// gets as far as saving the table, so the games share a directory with no
// high-score file in it and may run side by side.
class GameRunner {
public:
    explicit GameRunner(fs::path dir, std::optional<std::uint32_t> random = std::nullopt)
        : dir_(std::move(dir)), random_(random) {}

    Standing run(const std::vector<ScriptItem>& script) {
        ++runs;
        HeadlessGame r(dir_, script);
        if (random_) r.pf.set_random_state(*random_);
        r.host.stop_at_script_end = true;
        r.host.date = "2024-01-01";
        Game& g = r.g;
        const RunEnd end = r.run(RunOptions{1});
        Standing s;
        s.end = end.kind;
        s.round = as_int(g.s.round_no);
        s.player_lines = as_int(g.s.player_lines);
        s.computer_lines = as_int(g.s.computer_lines);
        s.selector = as_int(g.s.selector_pos) / 8;
        // The field as the screen shows it now.
        if (s.end == RunEnd::stopped && s.player_lines < lines_to_win && s.computer_lines < lines_to_win) {
            sample_board(g);
            for (int c = 0; c < field_size; ++c) s.open[c] = is_column_open(g.s, c);
            count_chances(g.s, s);
        }
        return s;
    }

    // Each script once, on a few threads.
    std::vector<Standing> run_all(const std::vector<std::vector<ScriptItem>>& scripts) {
        std::vector<Standing> out(scripts.size());
        std::atomic<std::size_t> next{0};
        auto work = [&] {
            for (std::size_t i; (i = next++) < scripts.size();) out[i] = run(scripts[i]);
        };
        std::vector<std::thread> threads;
        for (int t = 0; t < threads_; ++t) threads.emplace_back(work);
        for (std::thread& t : threads) t.join();
        return out;
    }

    std::atomic<long> runs{0};

private:
    static constexpr int threads_ = 6;
    fs::path dir_;
    std::optional<std::uint32_t> random_;  // the random source the title begins from; none: the program's own
};

// A falling piece polls the keys once a step, 21 steps at the most, and
// throws them away; the computer's piece falls straight after the
// player's.
constexpr long fall_polls = 2 * 21;

// The keys of one turn: the selector to column c, a pause, the drop, and
// polls enough for both pieces to land, so that the next turn's keys reach
// the main loop (what is left of them is more pause there).
std::vector<ScriptItem> turn_keys(int from, int c, long pause) {
    std::vector<ScriptItem> keys;
    for (int i = from; i < c; ++i) keys.push_back(key(keys::right));
    for (int i = from; i > c; --i) keys.push_back(key(keys::left));
    keys.push_back(wait(pause));
    keys.push_back(key(keys::enter));
    keys.push_back(wait(fall_polls));
    return keys;
}

void append(std::vector<ScriptItem>& to, const std::vector<ScriptItem>& items) {
    to.insert(to.end(), items.begin(), items.end());
}

// A turn the search made, with the moves it did not take there, best first.
struct Turn {
    std::size_t script_size;  // the script's length before the turn
    std::vector<std::vector<ScriptItem>> choices;
    std::size_t taken = 0;
};

// How good a standing is for a player who wants to win the round (or, with
// `lose`, to lose it).
double value(const Standing& s, bool lose) {
    double v = 100.0 * (s.player_lines - s.computer_lines) + s.player_chances - s.computer_chances;
    if (s.player_lines >= lines_to_win)
        v = 1e6;
    else if (s.computer_lines >= lines_to_win)
        v = -1e6;
    return lose ? -v : v;
}

void write_script(std::ostream& out, const std::vector<ScriptItem>& script) {
    for (const ScriptItem& item : script) {
        if (item.kind == ScriptItem::wait)
            out << "wait " << item.count << "\n";
        else if (item.key_string == keys::enter)
            out << "enter\n";
        else if (item.key_string == keys::escape)
            out << "esc\n";
        else if (item.key_string == keys::left)
            out << "left\n";
        else if (item.key_string == keys::right)
            out << "right\n";
    }
}

}  // namespace

int main(int argc, char** argv) {
    namespace cli = kupra2::cli;
    int rounds = 0;
    CLI::App app(
        "Finds the keys of a game that lasts ROUNDS rounds and prints them as a key\n"
        "script, for the benchmarks' fixtures.",
        "kupra2-keysearch");
    cli::describe(app, {"kupra2-keysearch ROUNDS > game.keys"}, "",
                  {{0, "found"},
                   {1, "none found, or no directory to play in"},
                   {cli::usage_status, "a mistake on the command line"}});
    cli::add_whole(app, "ROUNDS", rounds, "how many rounds the game lasts, 1 to 10", 1, rounds_per_game)->required();
    long long random = -1;
    cli::add_whole(app, "--random", random,
                   "the random state the title begins from (a dealt start's;\ndefault: the program's own)", 0,
                   0xFFFFFFFFll);
    if (const auto status = cli::parse(app, argc, argv)) return *status;
    std::string dir_template = (fs::temp_directory_path() / "kupra2-keysearch-XXXXXX").string();
    if (!mkdtemp(dir_template.data())) {
        std::perror("kupra2-keysearch: mkdtemp");
        return 1;
    }
    const fs::path dir = dir_template;
    GameRunner runner(dir,
                      random >= 0 ? std::optional<std::uint32_t>(static_cast<std::uint32_t>(random)) : std::nullopt);

    std::vector<ScriptItem> script{key(keys::enter)};  // start at the title
    std::vector<Turn> turns;
    int backtracks = 0;
    bool found = false;
    while (!found) {
        const Standing now = runner.run(script);
        if (now.end != RunEnd::stopped) {
            std::cerr << "kupra2-keysearch: the game ended before its keys did\n";
            break;
        }
        const bool round_over = now.player_lines >= lines_to_win || now.computer_lines >= lines_to_win;
        const bool wanted = now.round == rounds ? now.computer_lines >= lines_to_win && now.player_lines < lines_to_win
                                                : now.player_lines >= lines_to_win;
        if (round_over && wanted && now.round == rounds) {
            // The results (a key after the tune), an empty name and the
            // table: back at the title.
            for (const ScriptItem& item :
                 {wait(300), key(keys::enter), wait(300), key(keys::escape), wait(300), key(keys::enter)})
                script.push_back(item);
            found = true;
            break;
        }
        if (round_over && wanted) {
            script.push_back(wait(300));  // the tune and the key wait
            script.push_back(key(keys::enter));
            continue;
        }
        if (round_over) {
            // The round went the wrong way: back a few turns, to the next
            // move not tried yet there.
            if (++backtracks > max_backtracks) break;
            std::size_t back = std::min<std::size_t>(turns.size(), back_turns);
            while (back > 0) {
                Turn& t = turns[turns.size() - back];
                if (t.taken + 1 < t.choices.size()) break;
                --back;
            }
            if (back == 0) {
                // Every move of the last few turns has been tried.
                std::cerr << "kupra2-keysearch: no way on from round " << now.round << "\n";
                break;
            }
            turns.resize(turns.size() - back + 1);
            Turn& t = turns.back();
            ++t.taken;
            script.resize(t.script_size);
            append(script, t.choices[t.taken]);
            continue;
        }
        // Every open column after every pause, best first.
        struct Choice {
            double v;
            std::vector<ScriptItem> keys;
        };
        std::vector<std::vector<ScriptItem>> moves, tries;
        for (int c = 0; c < field_size; ++c) {
            if (!now.open[c]) continue;
            for (const long pause : pauses) {
                moves.push_back(turn_keys(now.selector, c, pause));
                tries.push_back(script);
                append(tries.back(), moves.back());
            }
        }
        const std::vector<Standing> after = runner.run_all(tries);
        std::vector<Choice> choices;
        for (std::size_t i = 0; i < moves.size(); ++i)
            if (after[i].end == RunEnd::stopped)
                choices.push_back({value(after[i], now.round == rounds), std::move(moves[i])});
        if (choices.empty()) {
            std::cerr << "kupra2-keysearch: no move is open\n";
            break;
        }
        std::stable_sort(choices.begin(), choices.end(), [](const Choice& a, const Choice& b) { return a.v > b.v; });
        Turn t{script.size(), {}, 0};
        for (Choice& c : choices) t.choices.push_back(std::move(c.keys));
        append(script, t.choices[0]);
        turns.push_back(std::move(t));
    }

    // The whole script once more, to the title.
    fs::remove(dir / "KUPRA_2.DAT");
    const Standing end = found ? runner.run(script) : Standing{};
    fs::remove_all(dir);
    if (!found || end.end != RunEnd::games) {
        std::cerr << "kupra2-keysearch: found no game of " << rounds << " rounds (" << runner.runs.load() << " runs)\n";
        return 1;
    }
    std::cout << "# A game of " << rounds << (rounds == 1 ? " round" : " rounds") << ": the player wins "
              << (rounds == 1   ? "no round"
                  : rounds == 2 ? "round 1"
                                : "rounds 1 to " + std::to_string(rounds - 1))
              << " and loses round " << rounds
              << ", then the results, an empty name and the BEST PLAYERS table, back to the title.\n"
              << "# Found by kupra2-keysearch " << rounds << " (" << runner.runs.load() << " games played, "
              << backtracks << " turns taken back).\n";
    write_script(std::cout, script);
    std::cerr << "kupra2-keysearch: " << rounds << " rounds, " << runner.runs.load() << " runs\n";
    return 0;
}
