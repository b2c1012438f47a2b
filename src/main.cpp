// kupra2: the game in a window. It plays in the current directory, where
// its high-score file lives.
//   kupra2                  the game; its key log kept as last-game.keys
//   kupra2 --record FILE    the same, the key log kept in FILE as well
//   kupra2 --replay FILE    the last game of a key log, at its real pace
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

#include "core/game_state.h"
#include "front/high_scores.h"
#include "game/driver.h"
#include "host/game_recorder.h"
#include "host/sdl/sdl_host.h"
#include "host/window/window_records.h"
#include "host/window/settings.h"
#include "host/window/user_dirs.h"
#include "platform/platform.h"
#include "platform/safe_file.h"

namespace {

// How long a problem stays said in the window.
constexpr double problem_seconds = 10;

const char* usage =
    "usage: kupra2 [--record FILE | --replay FILE]\n"
    "  Arrow keys or keypad 8/2/4/6, Enter, Esc; Pause or Ctrl+C quits. F1 shows the help,\n"
    "  F11 or Alt+Enter toggles the full screen, F9 the view, F8 the sound (F6/F7 its\n"
    "  volume); F12 saves a screenshot.\n"
    "  --record FILE  keep the game's key log in FILE too (it is always kept as\n"
    "                 last-game.keys in the game's directory)\n"
    "  --replay FILE  show the last game of a key log in the window\n";

// A file named on the command line: relative to where the player started
// the program (the launcher, which moves into the game's directory, says
// where that was).
std::filesystem::path from_caller(const char* arg) {
    std::filesystem::path p = arg;
    if (p.is_relative())
        if (const char* caller = std::getenv("KUPRA2_CALLER_DIR"); caller && caller[0] == '/') p = caller / p;
    return p;
}

// A scratch directory for a replay's table, so that the player's own is
// never touched; removed at the end.
struct ScratchDir {
    std::filesystem::path path;
    ScratchDir() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "kupra2-replay-XXXXXX").string();
        if (!::mkdtemp(tmpl.data())) throw std::runtime_error("cannot make a directory for the replay");
        path = tmpl;
    }
    ~ScratchDir() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};

}  // namespace

int main(int argc, char** argv) {
    using namespace kupra2;
    std::optional<std::filesystem::path> record, replay_file;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            std::cout << usage;
            return 0;
        }
        if ((a == "--record" || a == "--replay") && i + 1 < argc && !record && !replay_file) {
            (a == "--record" ? record : replay_file) = from_caller(argv[++i]);
            continue;
        }
        std::cerr << usage;
        return 2;
    }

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
    auto tell = [&](const std::string& what) {
        std::cerr << "kupra2: " << what << "\n";
        std::string shown = what;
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
    if (!warning.empty()) tell(warning);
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
    std::unique_ptr<GameRecorder> recorder;
    std::optional<Replay> replay;
    if (replay_file) {
        try {
            Replay r = read_replay(*replay_file);
            // The table it starts from, checked now rather than when the
            // game reads it at the replay's end.
            if (r.table) r.table = read_table_text(*r.table, GameRecorder::table_beside(*replay_file).string());
            scratch = std::make_unique<ScratchDir>();
            if (r.table) write_file_safely(scratch->path / high_score_file, *r.table, high_score_file);
            replay = std::move(r);
        } catch (const std::exception& e) {
            std::cerr << "kupra2: " << e.what() << "\n";
            return 2;
        }
    } else {
        GameRecorder::Config c;
        c.dir = ".";
        c.record = record.value_or(std::filesystem::path());
        c.table_name = high_score_file;
        c.shipped_table = shipped_table_bytes();
        c.warn = tell;
        recorder = std::make_unique<GameRecorder>(std::move(c));
    }

    // Standard output is only the credits' copy: a reader that has gone
    // away must not end the game.
    std::signal(SIGPIPE, SIG_IGN);
    try {
        host = std::make_unique<SdlHost>(std::move(options));
    } catch (const WindowError& e) {
        std::cerr << "kupra2: cannot open the window: " << e.what() << "\n";
        return 1;
    }
    for (const std::string& what : untold) host->show_message(what, problem_seconds);
    // The game talks to the window through the layer that records its games
    // or the one that replays a game.
    std::unique_ptr<Host> layer;
    if (replay)
        layer = std::make_unique<ReplayHost>(*host, std::move(*replay));
    else
        layer = std::make_unique<RecordingHost>(*host, *recorder);
    Platform pf(*layer, scratch ? scratch->path : std::filesystem::path("."));
    Game game(pf);
    const RunEnd end = run_program(pf, game);
    if (recorder) {
        // A quit key that came during a sound or a pause, after the last poll.
        if (host->quit_pending()) recorder->quit();
        recorder->finish();
    }
    switch (end.kind) {
        case RunEnd::file_error:
            std::cerr << "kupra2: " << end.detail << "\n";
            host->show_error(end.detail);
            return 1;
        case RunEnd::credits: return end.exit_status;
        case RunEnd::games:
        case RunEnd::stopped: return 0;
    }
    return 0;
}
