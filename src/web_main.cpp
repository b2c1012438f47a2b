// kupra2 in the browser: the program the page runs. It plays in /kupra2,
// the folder whose files the page keeps in the browser's storage
// (KUPRA_2.DAT, and the games' logs as the window keeps them), and when a
// run ends (the credits, or a file error) it waits for the page's "start
// again" and plays anew. A run the page asks to replay a log plays that
// log's game in a scratch folder instead, and touches nothing in /kupra2. It also gives the page the
// reader's checks for a file the player loads, the file as the game ships
// it, and, for the browser test, the polls of the run, the text layer and
// the end of a game for a given result.
#include <emscripten.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "core/game_state.h"
#include "front/high_scores.h"
#include "front/record_result.h"
#include "game/driver.h"
#include "host/headless/headless_host.h"
#include "host/replay/game_log.h"
#include "host/replay/log_keeper.h"
#include "host/replay/player.h"
#include "host/replay/recorder.h"
#include "host/replay/replay_verdict.h"
#include "host/replay/scratch_dir.h"
#include "host/web/web_host.h"
#include "platform/platform.h"
#include "platform/record_file.h"

extern "C" {
// Sets up the page: the canvas, the keys, the buttons, the sound.
void kupra2_web_init(void);
// The run is over: 0 the credits, 1 a file error with its one-line report.
void kupra2_web_ended(int kind, const char* detail);
void kupra2_web_wait(double ms);
int kupra2_web_take_restart(void);
// A result the page asks the next run to record (the browser test's).
int kupra2_web_take_result(double* score, double* round);
// A game has ended whose result entered the table: its log, for the page's
// "Send to the world table".
void kupra2_web_game_placed(const char* log);
// The start the world table dealt for the game of the title now beginning,
// or 0 (to be freed by the caller).
char* kupra2_web_take_start(void);
// The replays' side of the page (web_replay.js): its buttons and address,
// the log to replay in this run, a line for the status, and the games' logs
// into the browser's storage.
void kupra2_web_replay_init(void);
char* kupra2_web_take_replay(void);
void kupra2_web_replay_message(const char* text);
// The verdict at a replay's end: its sentence for the status line, and its
// lines as the sim tool's verify prints them.
void kupra2_web_replay_verdict(const char* said, const char* lines);
int kupra2_web_lock_logs(void);
int kupra2_web_keep_logs(void);
// Waits until the page has put the stored files in the game's folder: the
// program starts before they are read.
void kupra2_web_files_ready(void);
}

namespace {

using namespace kupra2;

// Set up (and filled from the browser's storage) by the page before main.
const std::filesystem::path game_dir = "/kupra2";

WebHost* the_host = nullptr;
Platform* the_platform = nullptr;
std::string returned_text;
// The last table kupra2_check_table took: its file's text, and how many
// entries the file held beyond the ten the game reads.
std::string checked_table;
int checked_rest = 0;

const char* keep(std::string s) {
    returned_text = std::move(s);
    return returned_text.c_str();
}

}  // namespace

extern "C" {

// The polls of this run, in the sim tool's key-script form.
EMSCRIPTEN_KEEPALIVE const char* kupra2_key_log() { return keep(the_host ? the_host->key_log().script() : ""); }

// The text layer as 25 lines of UTF-8.
EMSCRIPTEN_KEEPALIVE const char* kupra2_text_layer() {
    std::string out;
    if (the_platform)
        for (const std::string& line : text_layer_lines(the_platform->text)) out += line + "\n";
    return keep(out);
}

// Reads a BEST PLAYERS file in `dir` as the game does: the empty text when
// the game would take it, else the file error's one-line report.
EMSCRIPTEN_KEEPALIVE const char* kupra2_check_table(const char* dir) {
    HeadlessHost host;
    Platform pf(host, dir);
    Game game(pf);
    checked_table.clear();
    checked_rest = 0;
    try {
        load_high_scores(game);
    } catch (const FileError& e) {
        return keep(e.what());
    }
    checked_table = high_scores_file_text(game.s.high_scores);
    // The game reads ten entries and no further: what follows them is
    // counted, four fields an entry.
    RecordFile file(dir);
    try {
        file.open_read(high_score_file);
        std::string field;
        for (int k = 0; k < 40; ++k) file.read_field(field);
        for (int extra = 0;; ++extra) {
            try {
                file.read_field(field);
            } catch (const FileError&) {
                checked_rest = (extra + 3) / 4;
                break;
            }
        }
    } catch (const FileError&) {
    }
    return keep("");
}

// The table the last check took, as the game would write it.
EMSCRIPTEN_KEEPALIVE const char* kupra2_checked_table() { return checked_table.c_str(); }
// The entries the file held beyond the ten the game reads.
EMSCRIPTEN_KEEPALIVE int kupra2_checked_table_rest() { return checked_rest; }

// KUPRA_2.DAT as the game ships it, byte for byte as it would write it.
EMSCRIPTEN_KEEPALIVE const char* kupra2_shipped_table() { return keep(shipped_table_bytes()); }

}  // extern "C"

namespace {

// The page's host as the replay sees it: its messages go to the page's
// status line.
class PageHost : public ForwardingHost {
public:
    using ForwardingHost::ForwardingHost;
    void host_message(const std::string& text) override { kupra2_web_replay_message(text.c_str()); }
};

// The log the page asks to replay in this run, if any.
std::optional<std::string> replay_asked() {
    char* text = kupra2_web_take_replay();
    if (!text) return std::nullopt;
    std::string log = text;
    std::free(text);
    return log;
}

// The end of a run: the page offers to start again (a restart the page
// asked for starts at once); the run's screen and text stay meanwhile.
void end_run(WebHost& host, const RunEnd& end) {
    host.show_now();
    if (end.stop == HostStop::Reason::restart) return;
    kupra2_web_ended(end.kind == RunEnd::file_error ? 1 : 0, end.detail.c_str());
    while (!kupra2_web_take_restart()) kupra2_web_wait(60000);
}

// A run playing a log's game again: in a scratch folder, at the log's
// state, until that game has ended. Out of line, as the player's own run
// is: main, which every wait passes through, stays small. The browser
// compiles a busy function again at its top tier while the title shows,
// and main with both runs inlined took it 80 ms.
// Both runs are noexcept: each ends in end_run whatever the game did, and
// an error that still escaped one stops the program through abort, which
// the page reports, rather than as a bare exception it cannot read. So
// main calls them directly, and a wait resumed passes one wrapper less.
[[gnu::noinline]] void replay_run(WebHost& host, const std::string& text) noexcept {
    GameLog log;
    try {
        log = parse_game_log(text);
        if (log.games == 0) throw std::runtime_error("it takes no game out of the title");
        if (polls_asked(log) > max_replay_polls) throw std::runtime_error(replay_past_polls(max_replay_polls));
    } catch (const std::exception& e) {
        return end_run(host,
                       {RunEnd::file_error, 1, std::string("The replay cannot be played: ") + e.what(), std::nullopt});
    }
    ScratchDir scratch;
    try {
        // The table the log holds, as the game would read it.
        if (log.start && log.start->table)
            scratch.put(high_score_file, read_table_text(*log.start->table, "the replay's table"), high_score_file);
    } catch (const FileError& e) {
        return end_run(host,
                       {RunEnd::file_error, 1, std::string("The replay cannot be played: ") + e.what(), std::nullopt});
    }
    const std::string day = log.start ? log.start->today : std::string();
    const std::optional<std::uint32_t> random_state = log.start ? std::optional<std::uint32_t>(log.start->random_state)
                                                                : std::nullopt;
    PageHost page(host);
    ReplayLayer replay(page, std::move(log), ReplayLayer::Options{});
    Platform platform(replay, scratch.path);
    the_platform = &platform;
    if (random_state) platform.set_random_state(*random_state);
    platform.discard_output();
    Game game(platform);
    kupra2_web_replay_message("A replay: Space pauses it, 1 2 4 8 set its speed");
    RunOptions options;
    options.max_games = replay.games();
    RunEnd end = run_program(platform, game, options);
    // The verdict, whenever the replay was not cut short by a new run or a
    // file error: the window's and the sim tool's verify's.
    if (end.kind != RunEnd::file_error && end.stop != HostStop::Reason::restart) {
        const ReplayRunEnd how = end.kind == RunEnd::games     ? ReplayRunEnd::games
                                 : end.kind == RunEnd::credits ? ReplayRunEnd::quit
                                                               : ReplayRunEnd::log_ran_out;
        const ReplayVerdict verdict = judge_replay(replay, day, how);
        kupra2_web_replay_verdict(verdict.said().c_str(), verdict.text().c_str());
    }
    if (end.kind == RunEnd::games || end.stop == HostStop::Reason::replay_end)
        end = {RunEnd::credits, 0, {}, std::nullopt};
    end_run(host, end);
    the_platform = nullptr;
}

// A run of the player's own: each game's log kept as it ends.
[[gnu::noinline]] void game_run(WebHost& host, LogKeeper& keeper) noexcept {
    RecordingLayer::Config c;
    // The ten entries the game reads; the game itself says what is wrong
    // with a file it cannot read.
    c.read_table = [&host]() -> std::optional<std::string> {
        kupra2_web_files_ready();
        try {
            // As it is stored now: another tab may have saved since.
            host.file_to_read(high_score_file);
            return read_table_file(game_dir);
        } catch (const FileError&) {
            return std::nullopt;
        }
    };
    c.game_logged = [&keeper](const GameRecord& r) {
        // The stored logs are in the folder before the keeper counts them:
        // as they are now, under the lock they are kept under.
        kupra2_web_files_ready();
        kupra2_web_lock_logs();
        keeper.keep(r);
        kupra2_web_keep_logs();
        // A result that entered the table: its log, for the world table.
        if (r.end && r.end->place > 0) kupra2_web_game_placed(r.log.c_str());
    };
    // Behind a world table, each title begins from a start it dealt.
    c.take_start = []() -> std::optional<std::string> {
        char* text = kupra2_web_take_start();
        if (!text) return std::nullopt;
        std::string start = text;
        std::free(text);
        return start;
    };
    RecordingLayer recorder(host, std::move(c));
    Platform platform(recorder, game_dir);
    the_platform = &platform;
    // The credits show on the canvas; the copy exit_program writes as text
    // has nowhere to go (and the page sets up no C++ stream for it).
    platform.discard_output();
    Game game(platform);
    std::optional<RunEnd> end;
    double score = 0, round = 0;
    if (kupra2_web_take_result(&score, &round)) {
        // A game's end for the given result, from the name entry on, as
        // the game's own end goes; then the title as always.
        try {
            platform.game_started();
            game.s.player_score = static_cast<float>(score);
            game.s.round_no = static_cast<float>(round);
            record_result(game);
        } catch (const FileError& e) {
            end = RunEnd{RunEnd::file_error, 1, e.what(), std::nullopt};
        } catch (const HostStop& stop) {
            end = RunEnd{RunEnd::stopped, 0, std::string(reason_word(stop.reason)), stop.reason};
        }
    }
    if (!end) end = run_program(platform, game);
    // A game quit or stopped midway is kept as it stands.
    recorder.finish();
    end_run(host, *end);
    the_platform = nullptr;
}

}  // namespace

int main() {
    // Emscripten's C library starts with a umask of 0777, under which every
    // file the game writes would be unreadable, to the game as well; a page
    // has no user of its own to ask: the usual 022.
    ::umask(022);
    kupra2_web_init();
    kupra2_web_replay_init();
    WebHost host;
    the_host = &host;
    // The games' logs come into the game's folder with its files, once the
    // page has read them (kupra2_web_files_ready).
    LogKeeper::Config kept;
    kept.dir = game_dir;
    kept.warn = [](const std::string& w) { kupra2_web_replay_message(w.c_str()); };
    LogKeeper keeper(std::move(kept));
    for (;;) {
        host.start_run();
        if (const std::optional<std::string> log = replay_asked())
            replay_run(host, *log);
        else
            game_run(host, keeper);
    }
}
