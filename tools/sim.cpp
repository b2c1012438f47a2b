// kupra2-sim: the game on the headless host, driven by a key script, for
// tests and for looking at the game without a window.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/board_grid.h"
#include "core/board_text.h"
#include "core/game_state.h"
#include "front/high_scores.h"
#include "game/driver.h"
#include "game/main_loop.h"
#include "game/start_up.h"
#include "headless_game.h"
#include "host/headless/headless_host.h"
#include "host/png_writer.h"
#include "host/replay/game_log.h"
#include "host/replay/log_keeper.h"
#include "host/replay/player.h"
#include "host/replay/recorder.h"
#include "host/replay/scratch_dir.h"
#include "platform/excerpt.h"
#include "platform/number_format.h"
#include "platform/platform.h"
#include "platform/safe_file.h"
#include "platform/sjis.h"
#include "play/computer_opponent.h"
#include "play/line_scan.h"
#include "play/piece_drop.h"
#include "play/scoreboard.h"
#include "sim_send.h"
#include "verify/verify.h"

namespace {

using namespace kupra2;
using namespace kupra2::world;

const char* usage =
    "usage: kupra2-sim play [options]\n"
    "       kupra2-sim ai [--player-lines N] [--computer-lines N] [--draws N] BOARD\n"
    "       kupra2-sim move [--side player|computer] [--player-lines N] [--computer-lines N]\n"
    "                       [--scores P,C] [--png FILE] BOARD COLUMN\n"
    "       kupra2-sim check [--png FILE] BOARD\n"
    "       kupra2-sim verify [--table FILE] LOG\n"
    "       kupra2-sim send LOG --server URL [--table FILE]\n"
    "\n"
    "Runs the game from its first step on the headless host: no window, no\n"
    "waits, keys from a script, every sound recorded.\n"
    "\n"
    "  --dir DIR         the game's current directory (its KUPRA_2.DAT), which\n"
    "                    must be there and writable\n"
    "  --keys FILE       key script, one item a line: enter, esc, left, right,\n"
    "                    up, down, quit, char X, wait N (N polls with no key),\n"
    "                    # comments; when it is used up the run stops\n"
    "  --date YYYY-MM-DD today's date, a day of the calendar (default: the host\n"
    "                    clock)\n"
    "  --games N         stop when a game would start for the (N+1)-th time\n"
    "  --max-polls N     stop after N key polls\n"
    "  --png FILE        the screen at the end as a 640x400 PNG\n"
    "  --text FILE       the text layer at the end, 25 lines of UTF-8\n"
    "  --sound FILE      every sound in order: tone FREQ TICKS, music TEXT, beep\n"
    "  --state FILE      the game state at the end, one `name value` a line\n"
    "  --record FILE     keep each game's log in FILE, appended as the game ends,\n"
    "                    as the window's --record does\n"
    "  --replay LOG      play the last game of a game's log from the state it\n"
    "                    records, in a directory of its own (not --dir), and stop\n"
    "                    once it has ended (end: games), saying whether it ended\n"
    "                    as the log recorded\n"
    "\n"
    "The last line on standard output says how the run ended: end: credits,\n"
    "end: script, end: games, end: polls or end: file error: ...\n"
    "\n"
    "verify plays the last game of a log headless and prints the outcome the log\n"
    "recorded and the outcome the replay reproduced; the exit status is 0 only\n"
    "when they agree. A log of the older form, which records no outcome, plays\n"
    "from the table beside it (NAME.KUPRA_2.DAT) or --table FILE.\n"
    "\n"
    "ai, move and check set up a position: the playing screen as start-up draws\n"
    "it, with face pictures put in the cells of BOARD, a file of 6 lines of 6\n"
    "characters, row 1 first: . empty, P a player piece, K a computer piece\n"
    "(pieces may hang over empty cells).\n"
    "  ai     calls the computer's choice N times (default 1) on the same screen\n"
    "         and prints `column C: COUNT` for C = 0 to 5\n"
    "  move   drops a piece of the side (default player) into COLUMN 0-5, then\n"
    "         scans for lines, settles the columns and updates the scoreboard\n"
    "  check  runs one check of the full top row\n"
    "move and check print the board read back from the screen (6 lines), then\n"
    "player_lines, computer_lines, player_score, computer_score, turn_side,\n"
    "ai_column, beeps and tones, one `name N` a line.\n";

[[noreturn]] void die(const std::string& message) {
    std::cerr << "kupra2-sim: " << message << "\n";
    std::exit(2);
}

bool write_lines(const std::string& path, const std::vector<std::string>& lines) {
    std::ofstream out(path, std::ios::binary);
    for (const auto& l : lines) out << l << '\n';
    out.close();
    return static_cast<bool>(out);
}

long parse_count(const std::string& flag, const std::string& value) {
    char* end = nullptr;
    errno = 0;
    const long n = std::strtol(value.c_str(), &end, 10);
    if (value.empty() || *end != '\0' || n < 0) die(flag + " wants a whole number, not " + excerpt(value));
    if (errno == ERANGE) die(flag + " " + excerpt(value) + " is too large (at most " + std::to_string(LONG_MAX) + ")");
    return n;
}

// A day of the calendar as YYYY-MM-DD: it goes into the BEST PLAYERS file.
bool valid_date(const std::string& d) {
    if (d.size() != 10 || d[4] != '-' || d[7] != '-') return false;
    for (int i : {0, 1, 2, 3, 5, 6, 8, 9})
        if (d[i] < '0' || d[i] > '9') return false;
    const int year = std::stoi(d.substr(0, 4)), month = std::stoi(d.substr(5, 2)), day = std::stoi(d.substr(8, 2));
    static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month >= 1 && month <= 12 && day >= 1 && day <= days[month - 1] + (month == 2 && leap);
}

// An input file of the tool (a key script, a board) is a regular file: a
// directory, a named pipe or a device is refused before it is opened.
std::ifstream open_input(const std::string& what, const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) die("cannot read " + what + " " + path + ": " + std::strerror(errno));
    if (S_ISDIR(st.st_mode)) die(what + " " + path + " is a directory");
    if (!S_ISREG(st.st_mode)) die(what + " " + path + " is not a regular file");
    std::ifstream in(path, std::ios::binary);
    if (!in) die("cannot read " + what + " " + path);
    return in;
}

// A log or a table, read whole: a regular file of at most 64 MB.
std::string read_input(const std::string& what, const std::string& path) {
    std::ifstream in = open_input(what, path);
    std::string text;
    char buffer[65536];
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
        text.append(buffer, static_cast<std::size_t>(in.gcount()));
        if (text.size() > (64u << 20)) die(what + " " + path + " is larger than 64 MB");
    }
    if (in.bad()) die("cannot read " + what + " " + path);
    return text;
}

// The table an older log starts from, NAME.KUPRA_2.DAT beside NAME.keys,
// as the game reads it (none: there is no such file).
std::optional<std::string> read_table_beside(const std::string& log) {
    std::filesystem::path p = log;
    p.replace_extension(".KUPRA_2.DAT");
    try {
        const std::optional<std::string> bytes = read_file_bounded(p, 64 * 1024, p.string());
        if (!bytes) return std::nullopt;
        return read_table_text(*bytes, p.string());
    } catch (const FileError& e) {
        die(e.what());
    }
}

// The table a log holds, checked as the game would read it.
std::optional<std::string> checked_table_of(const GameLog& log, const std::string& log_text,
                                            const std::string& log_file) {
    if (!log.self_contained) {
        std::optional<std::string> table = read_table_beside(log_file);
        // Played from the table the game ships with, it would be another game.
        if (!table && says_table_beside(log_text)) {
            std::filesystem::path p = log_file;
            die(table_beside(p).string() + ": is missing, and " + p.filename().string() + " starts from it");
        }
        return table;
    }
    if (!log.start->table) return std::nullopt;
    try {
        return read_table_text(*log.start->table, log_file);
    } catch (const FileError& e) {
        die(log_file + ": the table it holds: " + e.failure);
    }
}

// The game's directory is there and takes a new KUPRA_2.DAT, checked
// before the game starts rather than when it saves.
void check_game_dir(const std::string& dir) {
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0) die("--dir " + dir + ": " + std::strerror(errno));
    if (!S_ISDIR(st.st_mode)) die("--dir " + dir + " is not a directory");
    if (::access(dir.c_str(), W_OK | X_OK) != 0) die("--dir " + dir + " is not writable: " + std::strerror(errno));
}

// SIGINT, SIGTERM and SIGHUP are the quit key, as in the window: a save
// under way finishes first, and the run ends through the credits.
std::atomic<int> quit_signals{0};
extern "C" void on_quit_signal(int) { quit_signals.fetch_add(1, std::memory_order_relaxed); }

void catch_quit_signals() {
    struct sigaction sa {};
    sa.sa_handler = on_quit_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &sa, nullptr);
}

int play(const std::vector<std::string>& args) {
    catch_quit_signals();
    std::string dir = ".", keys_file, date, png, text, sound, state, record, replay_file;
    bool dir_given = false;
    long games = 0, max_polls = 0;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= args.size()) die(a + " wants a value");
            return args[++i];
        };
        if (a == "--dir") {
            dir = value();
            dir_given = true;
        } else if (a == "--record")
            record = value();
        else if (a == "--replay")
            replay_file = value();
        else if (a == "--keys")
            keys_file = value();
        else if (a == "--date")
            date = value();
        else if (a == "--games")
            games = parse_count(a, value());
        else if (a == "--max-polls")
            max_polls = parse_count(a, value());
        else if (a == "--png")
            png = value();
        else if (a == "--text")
            text = value();
        else if (a == "--sound")
            sound = value();
        else if (a == "--state")
            state = value();
        else if (a == "--help" || a == "-h") {
            std::cout << usage;
            return 0;
        } else
            die("unknown option " + a + "\n" + usage);
    }
    if (!date.empty() && !valid_date(date)) die("--date wants a day YYYY-MM-DD, not " + excerpt(date));
    if (!replay_file.empty() && (dir_given || !keys_file.empty() || !record.empty() || games > 0))
        die("--replay plays in a directory of its own, without --dir, --keys, --record or --games");
    std::optional<ScratchDir> scratch;
    std::optional<GameLog> replay_log;
    std::string replay_text;
    if (!replay_file.empty()) {
        try {
            replay_text = read_input("the log", replay_file);
            replay_log = parse_game_log(replay_text);
        } catch (const std::runtime_error& e) {
            die(replay_file + ": " + e.what());
        }
        scratch.emplace();
        dir = scratch->path.string();
        if (replay_log->items.empty()) die(replay_file + ": holds no key polls");
        std::optional<std::string> table = checked_table_of(*replay_log, replay_text, replay_file);
        try {
            if (table) scratch->put(high_score_file, *table, high_score_file);
        } catch (const FileError& e) {
            die(e.what());
        }
    }
    check_game_dir(dir);
    // The log is written only as a game ends: what cannot take it is said
    // now, before the game starts.
    if (!record.empty()) {
        try {
            check_can_write(record, record);
        } catch (const FileError& e) {
            die("--record " + std::string(e.what()));
        }
    }

    std::vector<ScriptItem> script;
    if (!keys_file.empty()) {
        std::ifstream in = open_input("the key script", keys_file);
        try {
            script = parse_key_script(in);
        } catch (const std::exception& e) {
            die(keys_file + ": " + e.what());
        }
    }
    HeadlessHost host(std::move(script));
    host.stop_at_script_end = replay_file.empty();
    host.max_polls = max_polls;
    host.date = date;
    host.quit_signals = &quit_signals;
    // The layers the window wears too: the recorder, or the replay.
    std::optional<LogKeeper> keeper;
    std::optional<RecordingLayer> recorder;
    std::optional<ReplayLayer> replay;
    Host* outer = &host;
    if (!record.empty()) {
        LogKeeper::Config kc{{}, record, {}, [](const std::string& w) { std::cerr << "kupra2-sim: " << w << "\n"; }};
        // The log holds the table: it is as private as the table.
        struct stat table_st {};
        if (::stat((std::filesystem::path(dir) / high_score_file).c_str(), &table_st) == 0)
            kc.mode = table_st.st_mode & 0777;
        keeper.emplace(std::move(kc));
        RecordingLayer::Config c;
        // The ten entries the game reads, however long the file is; the
        // game itself says what is wrong with a file it cannot read.
        c.read_table = [dir]() -> std::optional<std::string> {
            try {
                return read_table_file(dir);
            } catch (const FileError&) {
                return std::nullopt;
            }
        };
        c.game_logged = [&keeper](const GameRecord& r) { keeper->keep(r); };
        outer = &recorder.emplace(host, std::move(c));
    }
    std::optional<std::uint32_t> random_start;
    if (replay_log) {
        if (replay_log->start) random_start = replay_log->start->random_state;
        outer = &replay.emplace(host, std::move(*replay_log), ReplayLayer::Options{false, 1});
        games = replay->games();
    }
    Platform pf(*outer, dir);
    if (random_start) pf.set_random_state(*random_start);
    Game game(pf);
    RunOptions options;
    options.max_games = games;
    const RunEnd end = run_program(pf, game, options);
    if (recorder) recorder->finish();

    bool ok = true;
    std::string error;
    if (!png.empty() && !write_screen_png(pf.screen, png, error)) {
        std::cerr << "kupra2-sim: " << error << "\n";
        ok = false;
    }
    if (!text.empty() && !write_lines(text, text_layer_lines(pf.text))) {
        std::cerr << "kupra2-sim: cannot write " << text << "\n";
        ok = false;
    }
    if (!sound.empty() && !write_lines(sound, host.sound_log)) {
        std::cerr << "kupra2-sim: cannot write " << sound << "\n";
        ok = false;
    }
    if (!state.empty() && !write_lines(state, state_lines(game.s))) {
        std::cerr << "kupra2-sim: cannot write " << state << "\n";
        ok = false;
    }

    if (replay) {
        if (!replay->recorded())
            std::cout << "replay: the log records no outcome\n";
        else if (!replay->reproduced())
            std::cout << "replay: the game did not end\n";
        else if (replay->mismatch().empty())
            std::cout << "replay: ends as the log recorded\n";
        else
            std::cout << "replay: differs from the log: " << replay->mismatch() << "\n";
    }
    switch (end.kind) {
        case RunEnd::credits: std::cout << "end: credits\n"; break;
        case RunEnd::games: std::cout << "end: games\n"; break;
        case RunEnd::stopped: std::cout << "end: " << end.detail << "\n"; break;
        case RunEnd::file_error: std::cout << "end: file error: " << end.detail << "\n"; break;
    }
    if (!ok) return 2;
    return end.kind == RunEnd::file_error ? 1 : 0;
}

// --- positions -------------------------------------------------------------

BoardText read_board(const std::string& path) {
    std::ifstream in = open_input("the board", path);
    try {
        return parse_board_text(in);
    } catch (const std::invalid_argument& e) {
        die(path + ": " + e.what());
    }
}

using Position = HeadlessGame;

// The playing screen as start-up draws it and the round start leaves it,
// with the board's pieces put in their cells under the play window.
void set_up(Position& p, const std::vector<std::string>& board, float player_lines, float computer_lines) {
    prepare_game_screen(p.g);
    start_round(p.g);
    p.g.s.player_lines = player_lines;
    p.g.s.computer_lines = computer_lines;
    put_board_text(p.g, board);
    p.host.sound_log.clear();
}

void print_board(Position& p) {
    for (const std::string& row : read_board_text(p.pf.gfx)) std::cout << row << "\n";
    long beeps = 0, tones = 0;
    for (const auto& s : p.host.sound_log) {
        beeps += s == "beep";
        tones += s.rfind("tone ", 0) == 0;
    }
    const GameState& s = p.g.s;
    std::cout << "player_lines " << state_number(s.player_lines) << "\n"
              << "computer_lines " << state_number(s.computer_lines) << "\n"
              << "player_score " << state_number(s.player_score) << "\n"
              << "computer_score " << state_number(s.computer_score) << "\n"
              << "turn_side " << state_number(static_cast<float>(s.turn_side)) << "\n"
              << "ai_column " << state_number(s.ai_column) << "\n"
              << "beeps " << beeps << "\n"
              << "tones " << tones << "\n";
}

// The options the position commands share, and their operands.
struct PositionArgs {
    float player_lines = 0, computer_lines = 0;
    long draws = 1;
    int side = 1;
    float player_score = 0, computer_score = 0;
    std::string png;
    std::vector<std::string> operands;
};

PositionArgs parse_position_args(const std::string& command, const std::vector<std::string>& args) {
    PositionArgs a;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& flag = args[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= args.size()) die(flag + " wants a value");
            return args[++i];
        };
        if (flag == "--player-lines" && command != "check")
            a.player_lines = static_cast<float>(parse_count(flag, value()));
        else if (flag == "--computer-lines" && command != "check")
            a.computer_lines = static_cast<float>(parse_count(flag, value()));
        else if (flag == "--draws" && command == "ai")
            a.draws = parse_count(flag, value());
        else if (flag == "--side" && command == "move") {
            const std::string v = value();
            if (v == "player")
                a.side = 1;
            else if (v == "computer")
                a.side = 2;
            else
                die("--side is player or computer, not " + v);
        } else if (flag == "--scores" && command == "move") {
            const std::string v = value();
            const auto comma = v.find(',');
            if (comma == std::string::npos) die("--scores wants P,C");
            a.player_score = static_cast<float>(parse_count(flag, v.substr(0, comma)));
            a.computer_score = static_cast<float>(parse_count(flag, v.substr(comma + 1)));
        } else if (flag == "--png" && command != "ai")
            a.png = value();
        else if (flag == "--help" || flag == "-h") {
            std::cout << usage;
            std::exit(0);
        } else if (flag.rfind("--", 0) == 0)
            die("unknown option " + flag + " for " + command);
        else
            a.operands.push_back(flag);
    }
    return a;
}

void write_png_or_die(Position& p, const std::string& path) {
    std::string error;
    if (!path.empty() && !write_screen_png(p.pf.screen, path, error)) die(error);
}

int run_ai(const std::vector<std::string>& args) {
    const PositionArgs a = parse_position_args("ai", args);
    if (a.operands.size() != 1) die("ai wants one BOARD");
    Position p;
    set_up(p, read_board(a.operands[0]), a.player_lines, a.computer_lines);
    long counts[field_size] = {};
    for (long n = 0; n < a.draws; ++n) {
        choose_computer_column(p.g);
        const int c = as_int(p.g.s.ai_column);
        if (c >= 0 && c < field_size) ++counts[c];
    }
    for (int c = 0; c < field_size; ++c) std::cout << "column " << c << ": " << counts[c] << "\n";
    return 0;
}

int run_move(const std::vector<std::string>& args) {
    const PositionArgs a = parse_position_args("move", args);
    if (a.operands.size() != 2) die("move wants BOARD and COLUMN");
    const long column = parse_count("COLUMN", a.operands[1]);
    if (column >= field_size) die("COLUMN is 0 to " + std::to_string(field_size - 1));
    Position p;
    set_up(p, read_board(a.operands[0]), a.player_lines, a.computer_lines);
    p.g.s.turn_side = static_cast<Side>(a.side);
    p.g.s.player_score = a.player_score;
    p.g.s.computer_score = a.computer_score;
    p.g.s.selector_pos = static_cast<float>(column * 8);
    drop_piece(p.g, static_cast<int>(column));
    scan_lines(p.g);
    settle_columns(p.g);
    update_scoreboard(p.g);
    print_board(p);
    write_png_or_die(p, a.png);
    return 0;
}

int run_check(const std::vector<std::string>& args) {
    const PositionArgs a = parse_position_args("check", args);
    if (a.operands.size() != 1) die("check wants one BOARD");
    Position p;
    set_up(p, read_board(a.operands[0]), 0, 0);
    check_full_top_row(p.g);
    print_board(p);
    write_png_or_die(p, a.png);
    return 0;
}

// --- verify ----------------------------------------------------------------

std::string outcome_line(const GameOutcome& o) {
    std::string line = "score " + std::to_string(o.score) + " rounds " + std::to_string(o.rounds) + " place " +
                       std::to_string(o.place);
    if (o.place > 0) line += " name \"" + o.name + "\" date " + o.date;
    return line;
}

int run_verify(const std::vector<std::string>& args) {
    std::string log_file, table_file;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--table") {
            if (i + 1 >= args.size()) die(a + " wants a value");
            table_file = args[++i];
        } else if (a == "--help" || a == "-h") {
            std::cout << usage;
            return 0;
        } else if (a.rfind("--", 0) == 0 || !log_file.empty())
            die("verify wants one LOG and at most --table FILE");
        else
            log_file = a;
    }
    if (log_file.empty()) die("verify wants a LOG");
    const std::string text = read_input("the log", log_file);
    const std::optional<std::string> table = table_file.empty()
                                                 ? read_table_beside(log_file)
                                                 : std::optional<std::string>(read_input("the table", table_file));
    const VerifyReport r = verify_log(text, table);
    std::cout << "recorded:   " << (r.recorded ? outcome_line(*r.recorded) : std::string("none")) << "\n"
              << "reproduced: " << (r.reproduced ? outcome_line(*r.reproduced) : std::string("none")) << "\n"
              << "verdict: " << verdict_name(r.verdict) << ": " << r.detail << "\n";
    return r.verdict == VerifyReport::Verdict::agree ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    // A reader of standard output that has gone away must not keep the
    // --png, --text, --sound and --state files from being written; the exit
    // status then tells of the lost output.
    std::signal(SIGPIPE, SIG_IGN);
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty() || args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
        std::cout << usage;
        return args.empty() ? 2 : 0;
    }
    const std::string command = args[0];
    args.erase(args.begin());
    int status = 0;
    if (command == "play")
        status = play(args);
    else if (command == "ai")
        status = run_ai(args);
    else if (command == "move")
        status = run_move(args);
    else if (command == "check")
        status = run_check(args);
    else if (command == "verify")
        status = run_verify(args);
    else if (command == "send")
        status = run_send(args);
    else
        die("unknown command " + excerpt(command) + "\n" + usage);
    if (!std::cout.flush()) {
        std::cerr << "kupra2-sim: cannot write the standard output\n";
        return 2;
    }
    return status;
}
