// Games played from a start a server dealt: a player over the headless host
// that looks at the screen (moves until the first round is lost, a name
// typed when the game places, the table dismissed), so that it ends its
// game whatever the start's random state makes of it. The keys it pressed
// are then played by the sim tool from the same start (play --start), whose
// recorder keeps the log a client sends.
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../game_scripts.h"
#include "../sim_process.h"
#include "front/high_scores.h"
#include "game/driver.h"
#include "host/headless/headless_host.h"
#include "host/replay/game_log.h"
#include "host/replay/recorder.h"
#include "host/replay/scratch_dir.h"
#include "platform/text_layer.h"

namespace kupra2::world::testing {

// Plays on from the screen whenever its keys run out.
class LookingPlayer : public HeadlessHost {
public:
    explicit LookingPlayer(int column_shift) : shift_(column_shift) {}
    std::string poll_key() override {
        if (keys_left() == 0) refill();
        return HeadlessHost::poll_key();
    }

private:
    void push(const Script& s) {
        std::string text;
        for (const auto& l : s) text += l + "\n";
        std::istringstream in(text);
        for (const ScriptItem& i : parse_key_script(in)) {
            if (i.kind == ScriptItem::wait)
                push_wait(i.count);
            else
                push_key(i.key_string);
        }
    }
    bool shows(const char* utf8) const {
        for (const auto& l : text_layer_lines(screen_->text))
            if (l.find(utf8) != std::string::npos) return true;
        return false;
    }
    void refill() {
        switch (stage_) {
            case 0:
                push({"enter"});
                stage_ = 1;
                break;
            case 1:
                if (shows("ＹＯＵ　ＬＯＳＥ")) {
                    push({"wait 300", "enter", "wait 300"});
                    stage_ = 2;
                } else if (shows("ＹＯＵ　ＷＩＮ")) {
                    push({"wait 300", "enter"});
                } else {
                    const int col = (moves_++ * 5 + shift_) % 6;
                    push(repeat("left", 5) + repeat("right", col) + Script{"wait 2", "enter", "wait 60"});
                }
                break;
            case 2:
                // A place in the table: "Ｂ" for a name; then the table.
                push(shows("ＡＢＣＤＥＦ") ? Script{"wait 300", "right", "enter", "esc", "wait 300", "enter"}
                                           : Script{"wait 300", "enter"});
                stage_ = 3;
                break;
            default: push({"wait 1000"}); break;
        }
    }
    int shift_;
    int stage_ = 0, moves_ = 0;
};

// A table of tens, so that every game's result takes a place.
inline std::string low_table() {
    auto low = shipped_high_scores();
    for (auto& e : low) e.score = 10;
    return high_scores_file_text(low);
}

// The log of one whole game from the start `start_text` (with a table of
// tens), as the recorder keeps it.
inline std::string game_from_start(const std::string& start_text, int column_shift = 0) {
    const DealtStart start = *parse_dealt_start(start_text);
    ScratchDir scratch;
    scratch.put(high_score_file, low_table(), high_score_file);
    LookingPlayer player(column_shift);
    player.date = start.today;
    player.max_polls = 5'000'000;
    std::string log;
    RecordingLayer::Config c;
    c.read_table = [] { return std::optional<std::string>(low_table()); };
    c.game_logged = [&](const GameRecord& r) { log = r.log; };
    c.dealt_start = start_text;
    RecordingLayer recorder(player, std::move(c));
    Platform pf(recorder, scratch.path);
    pf.set_random_state(start.random_state);
    std::ostringstream credits;
    pf.set_output(credits);
    Game g(pf);
    RunOptions options;
    options.max_games = 1;
    run_program(pf, g, options);
    return log;
}

// The same game played by the sim tool from the start in a file: its keys
// from `keys_log` (a log is a key script), its log kept by --record.
inline std::string sim_game_from_start(const std::filesystem::path& dir, const std::string& start_text,
                                       const std::string& keys_log) {
    std::filesystem::create_directories(dir / "game");
    std::ofstream(dir / "game" / "KUPRA_2.DAT", std::ios::binary) << low_table();
    std::ofstream(dir / "start") << start_text << "\n";
    std::ofstream(dir / "keys") << keys_log;
    SimProcess sim(KUPRA2_SIM,
                   {"play", "--dir", (dir / "game").string(), "--start", (dir / "start").string(), "--keys",
                    (dir / "keys").string(), "--games", "1", "--record", (dir / "game.log").string()},
                   dir / "out", dir / "err");
    if (sim.wait(std::chrono::seconds(60)) != 0) throw std::runtime_error("the sim failed: " + sim.err());
    std::ifstream in(dir / "game.log", std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

}  // namespace kupra2::world::testing
