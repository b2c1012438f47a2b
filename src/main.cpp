// kupra2: the game in a window. It plays in the current directory, where
// its high-score file lives.
//   kupra2                  the game; each game's log kept as last-game.keys,
//                           in recent/ and, placed, in best-players/
//   kupra2 --record FILE    the same, each game's log appended to FILE as well
//   kupra2 --replay FILE    the last game of a log, at its real pace (Space
//                           pauses it, 1 2 4 8 set its speed)
#include <sys/stat.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "core/game_state.h"
#include "front/high_scores.h"
#include "game/driver.h"
#include "host/replay/game_log.h"
#include "host/replay/log_keeper.h"
#include "host/replay/player.h"
#include "host/replay/recorder.h"
#include "host/replay/replay_verdict.h"
#include "host/replay/scratch_dir.h"
#include "host/sdl/sdl_host.h"
#include "host/window/settings.h"
#include "host/window/user_dirs.h"
#include "platform/platform.h"
#include "platform/safe_file.h"

namespace {

// How long a problem stays said in the window.
constexpr double problem_seconds = 10;

// A file named on the command line: relative to where the player started
// the program (the launcher, which moves into the game's directory, says
// where that was).
std::filesystem::path from_caller(const std::string& arg) {
    std::filesystem::path p = arg;
    if (p.is_relative())
        if (const char* caller = std::getenv("KUPRA2_CALLER_DIR"); caller && caller[0] == '/') p = caller / p;
    return p;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace kupra2;
    std::optional<std::filesystem::path> record, replay_file;
    CLI::App app(
        "The game in a window. It plays in the current directory, where its\n"
        "high-score file lives.",
        "kupra2");
    cli::describe(app, {"kupra2 [--record FILE | --replay FILE]"},
                  "Arrow keys or keypad 8/2/4/6, Enter, Esc; Pause or Ctrl+C quits. F1 shows the help,\n"
                  "F11 or Alt+Enter toggles the full screen, F9 the view, F8 the sound (F6/F7 its\n"
                  "volume); F12 saves a screenshot; F5 keeps the window's size as its opening one.\n"
                  "\n"
                  "A replay ends with its verdict on standard output, as kupra2-sim verify\n"
                  "prints it: the outcome the log recorded, the one the replay reproduced, and\n"
                  "verdict: agree, mismatch, no_outcome or no_game.",
                  {{0, "the game ended (for --replay: as its log recorded)"},
                   {1,
                    "a file error, or the window cannot open; for --replay: the game did\n"
                    "     not end as its log recorded"},
                   {cli::usage_status,
                    "a mistake on the command line, or a file named on it that cannot\n"
                    "     be used"},
                   {3, "for --replay: the log records no outcome (a game quit midway)"}});
    auto* record_option =
        app.add_option_function<std::string>(
               "--record", [&](const std::string& f) { record = from_caller(f); },
               "append each game's log to FILE too (the last game's is always\nkept as last-game.keys in the "
               "game's directory, the last 20 in\nrecent/, those in the BEST PLAYERS table in best-players/)")
            ->type_name("FILE");
    app.add_option_function<std::string>(
           "--replay", [&](const std::string& f) { replay_file = from_caller(f); },
           "show the last game of a log in the window; Space pauses it,\n1, 2, 4 and 8 set its speed")
        ->type_name("FILE")
        ->excludes(record_option);
    if (const auto status = cli::parse(app, argc, argv)) return *status;

    // What the game writes only when a game ends is checked now, before
    // the game starts: a device, a named pipe, a folder, a read-only file or
    // a missing folder is refused, and nothing is made.
    if (record) {
        try {
            check_can_write(*record, record->string());
        } catch (const FileError& e) {
            std::cerr << "kupra2: cannot record the games: " << e.what() << "\n";
            return 2;
        }
    }
    // A table that cannot be read is said at the start (the game says it
    // again, and ends, when it reads the table).
    if (!replay_file) {
        try {
            check_can_read(high_score_file, high_score_file);
        } catch (const FileError& e) {
            std::cerr << "kupra2: " << e.what() << "\n";
        }
    }

    // A problem the player must know about is said on standard error and,
    // since a player started from the desktop never sees that, in the
    // window as well, as it happens (those found before the window opens,
    // once it does).
    std::unique_ptr<SdlHost> host;
    std::vector<std::string> untold;
    // (`brief`: what the window shows, when it is shorter.)
    auto tell = [&](const std::string& what, const std::string& brief = {}) {
        std::cerr << "kupra2: " << what << "\n";
        std::string shown = brief.empty() ? what : brief;
        if (!shown.empty() && shown[0] >= 'a' && shown[0] <= 'z') shown[0] = static_cast<char>(shown[0] - 'a' + 'A');
        if (host)
            host->show_message(shown, problem_seconds);
        else
            untold.push_back(shown);
    };

    SdlHost::Options options;
    SettingsFile settings_file(SettingsFile::default_path());
    std::string warning;
    options.settings = settings_file.load(warning);
    if (!warning.empty()) tell(warning, settings_file.brief_warning());
    bool settings_warned = false;
    options.settings_changed = [&](const Settings& s) {
        std::string error;
        if (settings_file.update(s, error)) return std::string();
        // Said in the window at every change; here once.
        if (!settings_warned) std::cerr << "kupra2: cannot keep the settings: " << error << "\n";
        settings_warned = true;
        return error;
    };
    options.screenshot_dir = [] {
        const std::filesystem::path pictures = pictures_dir();
        return pictures.empty() ? std::filesystem::path(".") : pictures / "kupra2";
    };

    std::unique_ptr<ScratchDir> scratch;
    std::optional<ReplayFile> replay;
    if (replay_file) {
        try {
            replay = read_replay_file(*replay_file);
            // The table it starts from, checked now rather than when the
            // game reads it at the replay's end.
            if (replay->table) replay->table = read_table_text(*replay->table, replay->table_shown);
            scratch = std::make_unique<ScratchDir>();
            if (replay->table) scratch->put(high_score_file, *replay->table, high_score_file);
        } catch (const std::exception& e) {
            std::cerr << "kupra2: " << e.what() << "\n";
            return 2;
        }
    }

    // Standard output is only the credits' copy: a reader that has gone
    // away must not end the game.
    std::signal(SIGPIPE, SIG_IGN);
    std::unique_ptr<SdlHost> opened;
    try {
        opened = std::make_unique<SdlHost>(std::move(options));
    } catch (const WindowError& e) {
        std::cerr << "kupra2: cannot open the window: " << e.what() << "\n";
        return 1;
    }
    // Said once, in one line of ours, for whatever SDL and the sound
    // libraries found wrong.
    if (opened->device().sound_missing()) tell("no sound device: playing silent");
    host = std::move(opened);
    // Those found before the window opened, together: one message would
    // take the place of another.
    std::string said;
    for (const std::string& what : untold) said += (said.empty() ? "" : ". ") + what;
    if (!said.empty()) host->show_message(said, problem_seconds);

    // The game talks to the window through a layer: the one that keeps each
    // game's log, or the one that plays a log's game.
    RunEnd end;
    std::optional<int> replay_status;
    // A file error is shown over the game's last picture, while the game's
    // screen is still there for the window to show.
    auto tell_file_error = [&] {
        if (end.kind != RunEnd::file_error) return;
        std::cerr << "kupra2: " << end.detail << "\n";
        host->show_error(end.detail);
    };
    if (replay) {
        const std::optional<GameLogStart> start = replay->log.start;
        ReplayLayer player(*host, std::move(replay->log), ReplayLayer::Options{});
        Platform pf(player, scratch->path);
        if (start) pf.set_random_state(start->random_state);
        Game game(pf);
        host->host_message("A replay: Space pauses it, 1 2 4 8 set its speed");
        RunOptions run;
        run.max_games = player.games();
        end = run_program(pf, game, run);
        if (end.kind != RunEnd::file_error) {
            // The verdict, always: on standard output as the sim tool's
            // verify prints it, and in the window.
            const ReplayRunEnd how = end.kind == RunEnd::games     ? ReplayRunEnd::games
                                     : end.kind == RunEnd::credits ? ReplayRunEnd::quit
                                                                   : ReplayRunEnd::log_ran_out;
            const ReplayVerdict verdict = judge_replay(player, start ? start->today : std::string(), how);
            std::cout << verdict.text() << std::flush;
            replay_status = verdict.status();
            if (verdict.status() == 1)
                std::cerr << "kupra2: the replay differs from its log: " << verdict.detail << "\n";
            host->host_message(verdict.said());
            if (end.kind == RunEnd::games || end.stop == HostStop::Reason::replay_end) host->hold_final_screen();
        }
        tell_file_error();
    } else {
        LogKeeper::Config kept;
        kept.dir = ".";
        kept.session = record.value_or(std::filesystem::path());
        kept.warn = [&tell](const std::string& w) { tell(w); };
        // The logs hold the table: they are as private as it is.
        struct stat table_st {};
        if (::stat(high_score_file, &table_st) == 0) kept.mode = table_st.st_mode & 0777;
        LogKeeper keeper(std::move(kept));
        RecordingLayer::Config c;
        // The ten entries the game reads; the game itself says what is wrong
        // with a file it cannot read.
        c.read_table = []() -> std::optional<std::string> {
            try {
                return read_table_file(".");
            } catch (const FileError&) {
                return std::nullopt;
            }
        };
        c.game_logged = [&keeper](const GameRecord& r) { keeper.keep(r); };
        RecordingLayer recorder(*host, std::move(c));
        Platform pf(recorder, ".");
        Game game(pf);
        end = run_program(pf, game);
        // A game quit midway is kept as it stands; a run that played no
        // game leaves the logs as they were.
        recorder.finish();
        tell_file_error();
    }
    if (replay_status) return *replay_status;
    switch (end.kind) {
        case RunEnd::file_error: return 1;
        case RunEnd::credits: return end.exit_status;
        case RunEnd::games:
        case RunEnd::stopped: return 0;
    }
    return 0;
}
