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

#include "cli/command_line.h"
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
#include "host/replay/replay_verdict.h"
#include "host/replay/scratch_dir.h"
#include "platform/clock.h"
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
namespace cli = kupra2::cli;

// Ends the whole program with status 2. std::exit does not unwind the callers, so no catch block
// and no destructor of a local object runs after it. Because the function is marked as not
// returning, functions such as read_board can end in a call to it with no return of their own.
[[noreturn]] void die(const std::string& message) {
    std::cerr << "kupra2-sim: " << message << "\n";
    std::exit(2);
}

// One test at the end covers every step: a failed open leaves the stream failed, so the writes do
// nothing, and a failed write stays noted in the stream. The close comes before the test because
// the last buffered bytes reach the disk only then, and a full disk may show up only at that
// point.
bool write_lines(const std::string& path, const std::vector<std::string>& lines) {
    std::ofstream out(path, std::ios::binary);
    for (const auto& l : lines) out << l << '\n';
    out.close();
    return static_cast<bool>(out);
}

// A day of the calendar as YYYY-MM-DD: it goes into the BEST PLAYERS file.
bool valid_date(const std::string& d) { return is_calendar_day(d); }

// An input file of the tool (a key script, a board) is a regular file: a
// directory, a named pipe or a device is refused before it is opened.
std::ifstream open_input(const std::string& what, const std::string& path) {
    // stat looks at the path without opening it, which matters for a named pipe: opening one for
    // reading would wait until something writes to it. It follows symbolic links, so a link to a
    // regular file is accepted.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) die("cannot read " + what + " " + path + ": " + std::strerror(errno));
    // A directory would fail the S_ISREG test below as well; testing it first gives it a message
    // of its own.
    if (S_ISDIR(st.st_mode)) die(what + " " + path + " is a directory");
    if (!S_ISREG(st.st_mode)) die(what + " " + path + " is not a regular file");
    std::ifstream in(path, std::ios::binary);
    // The checks above say what kind of file it is, not whether this user may read it, so the open
    // is tested too.
    if (!in) die("cannot read " + what + " " + path);
    return in;
}

// A log or a table, read whole: a regular file of at most 64 MB.
std::string read_input(const std::string& what, const std::string& path) {
    // open_input has already ended the program for a path that is not a regular file, so from here
    // on only reading errors and the size are left to handle.
    std::ifstream in = open_input(what, path);
    std::string text;
    char buffer[65536];
    // A read that meets the end of the file counts as failed even though it delivered bytes, so
    // gcount is asked as well. A file of 100000 bytes gives 65536 bytes, then 34464 from a failed
    // read, then 0, which ends the loop. An empty file ends it at once and gives an empty string.
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
        text.append(buffer, static_cast<std::size_t>(in.gcount()));
        // The size is tested after each piece, so an endlessly growing file is given up after at
        // most one buffer past the limit. A file of exactly 64 MB (67108864 bytes) still passes.
        if (text.size() > (64u << 20)) die(what + " " + path + " is larger than 64 MB");
    }
    // bad() and not fail(): reaching the end of the file sets the fail bit in every normal run,
    // while the bad bit tells of a real reading error.
    if (in.bad()) die("cannot read " + what + " " + path);
    return text;
}

// The table an older log starts from, NAME.KUPRA_2.DAT beside NAME.keys,
// as the game reads it (none: there is no such file).
std::optional<std::string> read_table_beside(const std::string& log) {
    // Only the last extension is replaced: game.keys gives game.KUPRA_2.DAT, and a.b.keys gives
    // a.b.KUPRA_2.DAT.
    std::filesystem::path p = log;
    p.replace_extension(".KUPRA_2.DAT");
    try {
        // An absent file and an unreadable one part ways here: an empty result goes back to the
        // caller as no table, while a FileError from the read or from read_table_text ends the
        // program.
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
    // Two forms of log are told apart here. A self-contained one carries its start, and only for
    // that form is log.start used below. For the other form the table can come only from the file
    // beside the log. An empty result means that the game starts without a table file.
    if (!log.self_contained) {
        std::optional<std::string> table = read_table_beside(log_file);
        // Played from the table the game ships with, it would be another game.
        if (!table && says_table_beside(log_text)) {
            // The log's text itself says that a table belongs beside it, so its absence is an
            // error here, while for a log that says nothing of the kind it is passed on as an
            // empty result.
            std::filesystem::path p = log_file;
            die(table_beside(p).string() + ": is missing, and " + p.filename().string() + " starts from it");
        }
        return table;
    }
    // A self-contained log may record that there was no table. play then puts none into the
    // scratch directory, so the replay starts as the recorded game did.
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
    // Making a new file in a directory takes both write and search permission, so both are asked
    // for.
    if (::access(dir.c_str(), W_OK | X_OK) != 0) die("--dir " + dir + " is not writable: " + std::strerror(errno));
}

// SIGINT, SIGTERM and SIGHUP are the quit key, as in the window: a save
// under way finishes first, and the run ends through the credits.
std::atomic<int> quit_signals{0};
// The handler does nothing but raise a counter, because a signal can arrive in the middle of any
// library call, where printing or allocating memory is not allowed. Relaxed order is enough, as no
// other data is handed over with the count. play gives the host a pointer to the counter.
extern "C" void on_quit_signal(int) { quit_signals.fetch_add(1, std::memory_order_relaxed); }

// Installs one handler for all three signals. With SA_RESTART many system calls that a signal
// interrupts carry on instead of failing with EINTR, so a file being read or written is not cut
// off. The empty mask means that no further signals are held back while the handler runs.
void catch_quit_signals() {
    struct sigaction sa {};
    sa.sa_handler = on_quit_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &sa, nullptr);
}

// What play is told on its command line.
struct PlayArgs {
    // An empty string stands for an option that was not given, which is how play tests for them.
    // Only dir has a usable default. The order of the fields matters: play unpacks the struct by
    // position.
    std::string dir = ".", keys_file, date, png, text, sound, state, record, replay_file, start_file;
    long games = 0, max_polls = 0;
};

// Runs in four stages: refuse options that do not fit together, read and check every input, build
// the host with its layers and run the program on it, then write the asked-for files and report.
// Everything that can be refused beforehand is refused before the game starts. The arguments come
// as a copy because dir, date and games are overwritten when a start or a log decides them.
int play(const CLI::App& command, PlayArgs args) {
    // Comes first, so that a signal arriving while the inputs are still being read is counted and
    // not fatal.
    catch_quit_signals();
    // The names are bound to the fields of PlayArgs by position and refer to the copy. Ten of the
    // fields are strings, so exchanging two names here or in the struct would still compile and
    // silently mix up the options.
    auto& [dir, keys_file, date, png, text, sound, state, record, replay_file, start_file, games, max_polls] = args;
    // The value cannot tell whether the option was given, since dir is "." by default and a user
    // may type the same, so the parser is asked.
    const bool dir_given = command.count("--dir") > 0;
    if (!date.empty() && !valid_date(date))
        cli::mistake(command, "--date wants a day YYYY-MM-DD, not " + excerpt(date));
    // A log brings its own keys, table and number of games, so options that would set these are
    // refused. --date and --max-polls are still taken with a replay.
    if (!replay_file.empty() && (dir_given || !keys_file.empty() || !record.empty() || games > 0))
        cli::mistake(command, "--replay plays in a directory of its own, without --dir, --keys, --record or --games");
    if (!start_file.empty() && !replay_file.empty()) cli::mistake(command, "--start and --replay do not go together");
    if (!start_file.empty() && !date.empty())
        cli::mistake(command, "--start gives the game its day: it takes no --date");
    // A dealt start: the game begins from its random state and day, and its
    // log records it.
    std::optional<std::string> start_text;
    // The start is kept twice: the parsed form gives the day and the random state, and the text
    // itself goes to the recorder for the log.
    std::optional<DealtStart> dealt;
    if (!start_file.empty()) {
        start_text = read_input("the start", start_file);
        // Line ends at the end of the file are not part of the start. They are cut before parsing,
        // and the same cut text is what the recorder receives: a file ending in "\r\n" gives the
        // same start as one without.
        while (!start_text->empty() && (start_text->back() == '\n' || start_text->back() == '\r'))
            start_text->pop_back();
        dealt = parse_dealt_start(*start_text);
        if (!dealt) die(start_file + ": not a start a world table dealt: " + excerpt(*start_text));
        // Nothing the user gave is lost here, since --date together with --start was refused
        // above.
        date = dealt->today;
    }
    // Filled only for a replay. It is declared ahead of the host, the platform and the game, so it
    // is destroyed after them and the directory object outlasts everything that works in it.
    std::optional<ScratchDir> scratch;
    std::optional<GameLog> replay_log;
    std::string replay_text;
    if (!replay_file.empty()) {
        try {
            // The text is kept beside the parsed log because checked_table_of searches it for the
            // word that a table lies beside the log.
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
            // The table goes in under the name the game uses, before the platform is given this
            // directory. With no table the directory stays without that file.
            if (table) scratch->put(high_score_file, *table, high_score_file);
        } catch (const FileError& e) {
            die(e.what());
        }
    }
    // Runs after the replay branch because dir may have been changed there: the scratch directory
    // gets the same check as one given by the user.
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

    // Stays empty without --keys, and so for every replay too.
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
    // A replay has no script, since --keys is refused with it, so the end of the script must not
    // end its run. In every other run it does, even when no script was given.
    host.stop_at_script_end = replay_file.empty();
    host.max_polls = max_polls;
    host.date = date;
    // The host gets the address of the counter and not its value, so signals that arrive during
    // the run are seen.
    host.quit_signals = &quit_signals;
    // The layers the window wears too: the recorder, or the replay.
    std::optional<LogKeeper> keeper;
    // At most one of the two layers is filled, as --record and --replay exclude each other. Both
    // are declared before the platform and so outlive it, which they must, because the platform
    // works through a reference to whichever object is outermost.
    std::optional<RecordingLayer> recorder;
    std::optional<ReplayLayer> replay;
    // Points to the outermost host: the headless one itself, or the layer wrapped around it
    // further down.
    Host* outer = &host;
    if (!record.empty()) {
        LogKeeper::Config kc{{}, record, {}, [](const std::string& w) { std::cerr << "kupra2-sim: " << w << "\n"; }};
        // The log holds the table: it is as private as the table.
        struct stat table_st {};
        // The mask keeps only the permission bits and drops the file type: a table with mode
        // 0100600 gives the log 0600. When there is no table file yet, the keeper's own default
        // mode stands.
        if (::stat((std::filesystem::path(dir) / high_score_file).c_str(), &table_st) == 0)
            kc.mode = table_st.st_mode & 0777;
        keeper.emplace(std::move(kc));
        RecordingLayer::Config c;
        // The ten entries the game reads, however long the file is; the
        // game itself says what is wrong with a file it cannot read.
        c.read_table = [dir]() -> std::optional<std::string> {
            // A table that cannot be read gives the recorder an empty result instead of an
            // exception, so recording does not end the run before the game has met the file
            // itself.
            try {
                return read_table_file(dir);
            } catch (const FileError&) {
                return std::nullopt;
            }
        };
        // The keeper is captured by reference. It is declared before the recorder and so destroyed
        // after it, which keeps the reference valid for as long as the recorder can call it.
        c.game_logged = [&keeper](const GameRecord& r) { keeper->keep(r); };
        c.dealt_start = start_text;
        // emplace returns the new layer inside the optional, and its address becomes the host that
        // the platform talks to, with the headless host beneath it.
        outer = &recorder.emplace(host, std::move(c));
    }
    std::optional<std::uint32_t> random_start;
    // Only one source can set this, a dealt start or a log, since the two options exclude each
    // other. With neither, the platform keeps the random state it starts with.
    if (dealt) random_start = dealt->random_state;
    if (replay_log) {
        // Must be read before the next statement, which moves the log into the replay layer.
        if (replay_log->start) random_start = replay_log->start->random_state;
        outer = &replay.emplace(host, std::move(*replay_log), ReplayLayer::Options{false, 1});
        // The log decides how many games are played, so the run ends by its game count once they
        // are over.
        games = replay->games();
    }
    Platform pf(*outer, dir);
    // Set before the game is built, so that every number drawn from then on follows from the given
    // state.
    if (random_start) pf.set_random_state(*random_start);
    Game game(pf);
    RunOptions options;
    options.max_games = games;
    const RunEnd end = run_program(pf, game, options);
    if (recorder) recorder->finish();

    // Each file is tried even when an earlier one failed, so one bad path does not cost the
    // others. The failure is only remembered and decides the exit status at the end.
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
    // The sounds are taken from the headless host and not from the outer layer, since the log of
    // sounds is kept there.
    if (!sound.empty() && !write_lines(sound, host.sound_log)) {
        std::cerr << "kupra2-sim: cannot write " << sound << "\n";
        ok = false;
    }
    if (!state.empty() && !write_lines(state, state_lines(game.s))) {
        std::cerr << "kupra2-sim: cannot write " << state << "\n";
        ok = false;
    }

    // The order of the tests matters: without a recorded outcome there is nothing to compare, and
    // without an ended game there is nothing to compare it with. Only then does an empty mismatch
    // mean agreement. None of this changes the exit status: a replay that differs still returns 0
    // when the run itself went well.
    if (replay) {
        if (!replay->recorded())
            std::cout << "replay: the log records no outcome\n";
        else if (!replay->reproduced())
            std::cout << "replay: the game did not end\n";
        else if (replay->mismatch().empty())
            std::cout << "replay: ends as the log recorded\n";
        else
            std::cout << "replay: differs from the log: " << replay->mismatch() << "\n";
        // Asked separately from the outcome, so the place of the first difference is printed
        // whatever the line above said.
        if (replay->divergence())
            std::cout << "replay: first differs at " << divergence_words(*replay->divergence()) << "\n";
    }
    switch (end.kind) {
        case RunEnd::credits: std::cout << "end: credits\n"; break;
        case RunEnd::games: std::cout << "end: games\n"; break;
        case RunEnd::stopped: std::cout << "end: " << end.detail << "\n"; break;
        case RunEnd::file_error: std::cout << "end: file error: " << end.detail << "\n"; break;
    }
    // A file that could not be written outranks a file error of the game: when both happen the
    // status is 2 and not 1.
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
    // The screen and the round come first and the given values after them, so that nothing written
    // by the start of the round can replace the line counts or the pieces.
    prepare_game_screen(p.g);
    start_round(p.g);
    p.g.s.player_lines = player_lines;
    p.g.s.computer_lines = computer_lines;
    put_board_text(p.g, board);
    // Drops the sounds made while setting up, so the beeps and tones print_board counts are those
    // of the tested step alone.
    p.host.sound_log.clear();
}

// The rows are read back from the graphics screen, not from the input file, so they show what the
// step really drew.
void print_board(Position& p) {
    for (const std::string& row : read_board_text(p.pf.gfx)) std::cout << row << "\n";
    long beeps = 0, tones = 0;
    for (const auto& s : p.host.sound_log) {
        beeps += s == "beep";
        // rfind with position 0 is a test of the beginning: "tone 440 2" counts, while a "music"
        // entry counts as neither a beep nor a tone.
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
    // One set of values serves ai, move and check. They cannot disturb each other because only one
    // command runs, and a field whose option a command lacks keeps the default given here. side is
    // 1 for the player and 2 for the computer.
    float player_lines = 0, computer_lines = 0;
    long draws = 1;
    int side = 1;
    float player_score = 0, computer_score = 0;
    long column = 0;
    std::string png, board;
};

// An empty path means that --png was not given, and nothing is written.
void write_png_or_die(Position& p, const std::string& path) {
    std::string error;
    if (!path.empty() && !write_screen_png(p.pf.screen, path, error)) die(error);
}

// The position is set up once and the choice is called on it again and again without dropping a
// piece, so the counts show how the choices spread over one and the same board.
int run_ai(const PositionArgs& a) {
    Position p;
    set_up(p, read_board(a.board), a.player_lines, a.computer_lines);
    long counts[field_size] = {};
    for (long n = 0; n < a.draws; ++n) {
        choose_computer_column(p.g);
        const int c = as_int(p.g.s.ai_column);
        // The test keeps the index inside the array. A choice outside the columns is not counted,
        // so the counts can add up to less than the number of draws.
        if (c >= 0 && c < field_size) ++counts[c];
    }
    for (int c = 0; c < field_size; ++c) std::cout << "column " << c << ": " << counts[c] << "\n";
    return 0;
}

// Carries out the steps of a move one by one: drop, scan for lines, settle the columns, update the
// scoreboard. The board and the state are printed only after the last of them.
int run_move(const PositionArgs& a) {
    const long column = a.column;
    Position p;
    set_up(p, read_board(a.board), a.player_lines, a.computer_lines);
    // drop_piece is told only the column, so the side must be in the game state before it is
    // called. The scores are set here too, after set_up, so that the start of the round cannot
    // overwrite them.
    p.g.s.turn_side = static_cast<Side>(a.side);
    p.g.s.player_score = a.player_score;
    p.g.s.computer_score = a.computer_score;
    // The selector counts in steps of 8 for each column: column 3 stands at 24, and column 5, the
    // last, at 40.
    p.g.s.selector_pos = static_cast<float>(column * 8);
    drop_piece(p.g, static_cast<int>(column));
    scan_lines(p.g);
    settle_columns(p.g);
    update_scoreboard(p.g);
    print_board(p);
    write_png_or_die(p, a.png);
    return 0;
}

int run_check(const PositionArgs& a) {
    Position p;
    // check has no options for the line counts, so both sides start from 0.
    set_up(p, read_board(a.board), 0, 0);
    check_full_top_row(p.g);
    print_board(p);
    write_png_or_die(p, a.png);
    return 0;
}

// --- verify ----------------------------------------------------------------

std::string outcome_line(const GameOutcome& o) {
    // The qualified name is needed: ordinary lookup would stop at this one-argument function,
    // which hides the five-argument one of the same name.
    return kupra2::outcome_line(o.score, o.rounds, o.place, o.name, o.date);
}

// Without --table the file beside the log is tried, and its absence is no error here: verify_log
// then gets no table. A file named with --table must exist, since read_input ends the program
// otherwise.
int run_verify(const std::string& log_file, const std::string& table_file) {
    const std::string text = read_input("the log", log_file);
    const std::optional<std::string> table = table_file.empty()
                                                 ? read_table_beside(log_file)
                                                 : std::optional<std::string>(read_input("the table", table_file));
    const VerifyReport r = verify_log(text, table);
    // Either outcome can be absent, and is then printed as "none".
    std::cout << "recorded:   " << (r.recorded ? outcome_line(*r.recorded) : std::string("none")) << "\n"
              << "reproduced: " << (r.reproduced ? outcome_line(*r.reproduced) : std::string("none")) << "\n"
              << "verdict: " << verdict_name(r.verdict) << ": " << r.detail << "\n";
    // The length of play is printed for a log that agrees and also for one that records no
    // outcome, although the latter still ends with status 1.
    if (r.verdict == VerifyReport::Verdict::agree || r.verdict == VerifyReport::Verdict::no_outcome)
        std::cout << "played: " << r.polls_read << " polls, at least " << shortest_decimal(r.shortest_seconds)
                  << " s on the game's hosts\n";
    if (r.divergence) std::cout << "differs: " << divergence_words(*r.divergence) << "\n";
    // Only agreement gives 0, so a script can rely on the status without reading the verdict.
    return r.verdict == VerifyReport::Verdict::agree ? 0 : 1;
}

}  // namespace

// Declares every command with the variables its options fill, parses once, then hands those
// variables to the one command that was named. The parser keeps references to them, so they all
// live in this function until the parse is over.
int main(int argc, char** argv) {
    // A reader of standard output that has gone away must not keep the
    // --png, --text, --sound and --state files from being written; the exit
    // status then tells of the lost output.
    std::signal(SIGPIPE, SIG_IGN);
    const cli::Status mistake = {cli::usage_status, "a mistake on the command line, or an input that cannot be read"};

    CLI::App app(
        "Runs the game from its first step on the headless host: no window, no\n"
        "waits, keys from a script, every sound recorded; sets up positions; checks\n"
        "and sends game logs.",
        "kupra2-sim");
    cli::describe(app,
                  {"kupra2-sim play [options]",
                   "kupra2-sim ai [--player-lines N] [--computer-lines N] [--draws N] BOARD",
                   "kupra2-sim move [--side player|computer] [--player-lines N] [--computer-lines N]",
                   "                [--scores P,C] [--png FILE] BOARD COLUMN", "kupra2-sim check [--png FILE] BOARD",
                   "kupra2-sim verify [--table FILE] LOG", "kupra2-sim send LOG --server URL [--table FILE]"},
                  "Each command's own options and exit statuses: kupra2-sim COMMAND --help.",
                  {{0, "done"}, {1, "as the command says"}, mistake});
    // Exactly one command must be named. The chain of tests at the end relies on this: its last
    // branch can only be send.
    app.require_subcommand(1);

    PlayArgs play_args;
    CLI::App& play_command = *app.add_subcommand("play", "plays the game on a key script");
    cli::describe(play_command, {"kupra2-sim play [options]"},
                  "The last line on standard output says how the run ended: end: credits,\n"
                  "end: script, end: games, end: polls or end: file error: ...",
                  {{0, "the run ended (credits, script, games or polls)"},
                   {1, "the game met a file error"},
                   {cli::usage_status,
                    "a mistake on the command line, an input that cannot be read, or an\n"
                    "     output file that cannot be written"}});
    play_command
        .add_option("--dir", play_args.dir,
                    "the game's current directory (its KUPRA_2.DAT), which\nmust be there and writable")
        ->type_name("DIR");
    play_command
        .add_option("--keys", play_args.keys_file,
                    "key script, one item a line: enter, esc, left, right,\nup, down, quit, char X, wait N (N "
                    "polls with no key),\n# comments; when it is used up the run stops")
        ->type_name("FILE");
    play_command.add_option("--date", play_args.date, "today's date, a day of the calendar (default: the host\nclock)")
        ->type_name("YYYY-MM-DD");
    cli::add_whole(play_command, "--games", play_args.games, "stop when a game would start for the (N+1)-th time");
    cli::add_whole(play_command, "--max-polls", play_args.max_polls, "stop after N key polls");
    play_command.add_option("--png", play_args.png, "the screen at the end as a 640x400 PNG")->type_name("FILE");
    play_command.add_option("--text", play_args.text, "the text layer at the end, 25 lines of UTF-8")
        ->type_name("FILE");
    play_command.add_option("--sound", play_args.sound, "every sound in order: tone FREQ TICKS, music TEXT, beep")
        ->type_name("FILE");
    play_command.add_option("--state", play_args.state, "the game state at the end, one `name value` a line")
        ->type_name("FILE");
    play_command
        .add_option("--record", play_args.record,
                    "keep each game's log in FILE, appended as the game ends,\nas the window's --record does")
        ->type_name("FILE");
    play_command
        .add_option("--replay", play_args.replay_file,
                    "play the last game of a game's log from the state it\nrecords, in a directory of its own (not "
                    "--dir), and stop\nonce it has ended (end: games), saying whether it ended\nas the log recorded")
        ->type_name("LOG");
    play_command
        .add_option("--start", play_args.start_file,
                    "begin from the start in FILE (kupra2-sim start): its random\nstate and its day; the log "
                    "--record keeps records it,\nfor the world table")
        ->type_name("FILE");

    // The position commands: their options, each where it means something.
    PositionArgs position;
    // Kept in one string because the help pages of ai, move and check all begin with it.
    const std::string board_text =
        "ai, move and check set up a position: the playing screen as start-up draws\n"
        "it, with face pictures put in the cells of BOARD, a file of 6 lines of 6\n"
        "characters, row 1 first: . empty, P a player piece, K a computer piece\n"
        "(pieces may hang over empty cells).";
    const std::string printed =
        "\n\nmove and check print the board read back from the screen (6 lines), then\n"
        "player_lines, computer_lines, player_score, computer_score, turn_side,\n"
        "ai_column, beeps and tones, one `name N` a line.";
    const std::vector<cli::Status> position_statuses = {{0, "done"}, mistake};
    auto add_lines = [&position](CLI::App& command) {
        cli::add_whole(command, "--player-lines", position.player_lines, "the player's lines (default 0)");
        cli::add_whole(command, "--computer-lines", position.computer_lines, "the computer's lines (default 0)");
    };
    // Operands without a dash are filled in the order in which they are added, so move has to call
    // this before it adds COLUMN.
    auto add_board = [&position](CLI::App& command) {
        command.add_option("BOARD", position.board, "the position's file")->required();
    };
    auto add_png = [&position](CLI::App& command) {
        command.add_option("--png", position.png, "the screen afterwards as a 640x400 PNG")->type_name("FILE");
    };
    CLI::App& ai_command = *app.add_subcommand("ai", "the computer's choice on a position, counted");
    cli::describe(ai_command, {"kupra2-sim ai [--player-lines N] [--computer-lines N] [--draws N] BOARD"},
                  board_text +
                      "\n\nai calls the computer's choice N times on the same screen and prints\n"
                      "`column C: COUNT` for C = 0 to 5.",
                  position_statuses);
    add_lines(ai_command);
    cli::add_whole(ai_command, "--draws", position.draws, "how many times to call the choice (default 1)");
    add_board(ai_command);
    CLI::App& move_command = *app.add_subcommand("move", "a piece dropped on a position");
    cli::describe(move_command,
                  {"kupra2-sim move [--side player|computer] [--player-lines N] [--computer-lines N]",
                   "                [--scores P,C] [--png FILE] BOARD COLUMN"},
                  board_text +
                      "\n\nmove drops a piece of the side into COLUMN, then scans for lines, settles\n"
                      "the columns and updates the scoreboard." +
                      printed,
                  position_statuses);
    move_command
        .add_option_function<std::string>(
            "--side",
            [&position](const std::string& v) {
                // ValidationError is one of CLI11's parse errors, so a wrong word is raised from
                // inside the parse, before any position is set up.
                if (v != "player" && v != "computer")
                    throw CLI::ValidationError("--side is player or computer, not '" + excerpt(v) + "'");
                // The numbers are the values that run_move casts to Side.
                position.side = v == "player" ? 1 : 2;
            },
            "whose piece drops (default player)")
        ->type_name("player|computer");
    add_lines(move_command);
    move_command
        .add_option_function<std::string>(
            "--scores",
            [&position](const std::string& v) {
                // Splits at the first comma: "12,7" gives 12 for the player and 7 for the
                // computer. Each half is then read as a whole number of its own, from 0 upwards.
                const auto comma = v.find(',');
                if (comma == std::string::npos)
                    throw CLI::ValidationError("--scores wants P,C, not '" + excerpt(v) + "'");
                position.player_score = static_cast<float>(cli::whole("--scores", v.substr(0, comma), 0, LONG_MAX));
                position.computer_score = static_cast<float>(cli::whole("--scores", v.substr(comma + 1), 0, LONG_MAX));
            },
            "the two sides' scores before the move (default 0,0)")
        ->type_name("P,C");
    add_png(move_command);
    add_board(move_command);
    // The range is enforced here because run_move passes the column on without testing it. With
    // six columns the highest one allowed is 5.
    cli::add_whole(move_command, "COLUMN", position.column, "the column, 0 to 5", 0, field_size - 1)->required();
    CLI::App& check_command = *app.add_subcommand("check", "one check of the full top row on a position");
    cli::describe(check_command, {"kupra2-sim check [--png FILE] BOARD"},
                  board_text + "\n\ncheck runs one check of the full top row." + printed, position_statuses);
    add_png(check_command);
    add_board(check_command);

    // Shared by the commands about logs and servers: verify and send both fill the log and the
    // table, send and start both fill the server. Only one of them is parsed in a run.
    std::string log_file, table_file, server;
    CLI::App& verify_command = *app.add_subcommand("verify", "whether a log's game ends as it recorded");
    cli::describe(
        verify_command, {"kupra2-sim verify [--table FILE] LOG"},
        "verify plays the last game of a log headless and prints the outcome the log\n"
        "recorded, the outcome the replay reproduced and the verdict. A log that\n"
        "checks its rounds is followed move by move, and the first place the replay\n"
        "differs is printed (differs: round R, move M: ...). A log of the older\n"
        "form, which records no outcome, plays from the table beside it\n"
        "(NAME.KUPRA_2.DAT) or --table FILE.",
        {{0, "the game ended as the log recorded"}, {1, "it did not, or the log records no outcome"}, mistake});
    verify_command.add_option("--table", table_file, "the table an older log starts from")->type_name("FILE");
    verify_command.add_option("LOG", log_file, "the game's log")->required();
    CLI::App& send_command = *app.add_subcommand("send", "a kept log sent to a world table's server");
    cli::describe(send_command, {"kupra2-sim send LOG --server URL [--table FILE]"},
                  "Sends a game's log to the world BEST PLAYERS table at URL (say\n"
                  "http://127.0.0.1:8000), as the browser's Send button does, and prints the\n"
                  "rank it took or the server's reason for refusing it.",
                  {{0, "entered"}, {1, "refused"}, {cli::usage_status, "not sent"}});
    send_command.add_option("--server", server, "the server's address")->type_name("URL")->required();
    send_command
        .add_option("--table", table_file,
                    "the table the log started from, for a log of the older form\nthat does not carry it (by "
                    "default the NAME.KUPRA_2.DAT beside\nNAME.keys, when there is one)")
        ->type_name("FILE");
    send_command.add_option("LOG", log_file, "the game's log")->required();
    bool wait = false, daily = false;
    send_command.add_flag("--wait", wait,
                          "a log the server finds sent sooner than its game could be\nplayed (425) is sent again "
                          "when the server says");
    std::string start_out;
    CLI::App& start_command = *app.add_subcommand("start", "a start taken from a world table's server");
    cli::describe(start_command, {"kupra2-sim start --server URL [--daily] [--out FILE]"},
                  "Takes a start from the world BEST PLAYERS table at URL: the random state\n"
                  "and the day a game begins from, signed by the server, for play --start. A\n"
                  "game entered in the table must begin from one, and be sent no sooner than\n"
                  "it could have been played.",
                  {{0, "a start taken"}, {1, "refused"}, {cli::usage_status, "the server not reached"}});
    start_command.add_option("--server", server, "the server's address")->type_name("URL")->required();
    start_command.add_flag("--daily", daily, "the day's start, the same for everyone that day");
    start_command.add_option("--out", start_out, "write the start's text to FILE (default: standard output)")
        ->type_name("FILE");

    // A status comes back when the program should end without running a command; an empty result
    // means go on.
    if (const auto status = cli::parse(app, argc, argv)) return *status;
    int status = 0;
    if (play_command.parsed())
        status = play(play_command, play_args);
    else if (ai_command.parsed())
        status = run_ai(position);
    else if (move_command.parsed())
        status = run_move(position);
    else if (check_command.parsed())
        status = run_check(position);
    else if (verify_command.parsed())
        status = run_verify(log_file, table_file);
    else if (start_command.parsed())
        status = run_start(server, daily, start_out);
    else
        status = run_send(log_file, server, table_file, wait);
    // Output may sit in the buffer until now, so a failed write can show up only with this flush.
    // It replaces the command's own status with 2, since a result that nobody received must not
    // look like success.
    if (!std::cout.flush()) {
        std::cerr << "kupra2-sim: cannot write the standard output\n";
        return 2;
    }
    return status;
}
