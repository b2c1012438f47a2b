// kupra2 in the browser: the program the page runs. It plays in /kupra2,
// the folder whose files the page keeps in the browser's storage
// (KUPRA_2.DAT), and when a run ends (the credits, or a file error) it waits
// for the page's "start again" and plays anew. It also gives the page the
// reader's checks for a file the player loads, the file as the game ships
// it, and, for the browser test, the polls of the run, the text layer and
// the end of a game for a given result.
#include <emscripten.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

#include "core/game_state.h"
#include "front/high_scores.h"
#include "front/record_result.h"
#include "game/driver.h"
#include "host/headless/headless_host.h"
#include "host/replay/recorder.h"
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

// The table file as the game would find it now; none when there is none.
std::optional<std::string> read_table() {
    std::ifstream in(game_dir / high_score_file, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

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

int main() {
    // Emscripten's C library starts with a umask of 0777, under which every
    // file the game writes would be unreadable, to the game as well; a page
    // has no user of its own to ask: the usual 022.
    ::umask(022);
    kupra2_web_init();
    WebHost host;
    the_host = &host;
    for (;;) {
        host.start_run();
        // Each game's own log, offered to the world table when its result
        // entered the table.
        RecordingLayer recorder(host, {[] { return read_table(); },
                                      [](const GameRecord& r) {
                                          if (r.end && r.end->place > 0) kupra2_web_game_placed(r.log.c_str());
                                      }});
        auto platform = std::make_unique<Platform>(recorder, game_dir);
        the_platform = platform.get();
        // The credits show on the canvas; the copy exit_program writes as
        // text has nowhere to go.
        std::ostringstream credits;
        platform->set_output(credits);
        auto game = std::make_unique<Game>(*platform);
        std::optional<RunEnd> end;
        double score = 0, round = 0;
        if (kupra2_web_take_result(&score, &round)) {
            // A game's end for the given result, from the name entry on, as
            // the game's own end goes; then the title as always.
            try {
                platform->game_started();
                game->s.player_score = static_cast<float>(score);
                game->s.round_no = static_cast<float>(round);
                record_result(*game);
            } catch (const FileError& e) {
                end = RunEnd{RunEnd::file_error, 1, e.what(), std::nullopt};
            } catch (const HostStop& stop) {
                end = RunEnd{RunEnd::stopped, 0, std::string(reason_word(stop.reason)), stop.reason};
            }
        }
        if (!end) end = run_program(*platform, *game);
        recorder.finish();
        host.show_now();
        if (end->stop == HostStop::Reason::restart) continue;
        kupra2_web_ended(end->kind == RunEnd::file_error ? 1 : 0, end->detail.c_str());
        while (!kupra2_web_take_restart()) kupra2_web_wait(60000);
    }
}
