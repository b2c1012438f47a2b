// The player: a layer around any host that plays a game's log (game_log.h)
// instead of the keyboard. The game's keys never reach the game; the host's
// keys steer the replay instead:
//   Space        pause and go on
//   1, 2, 4, 8   real pace, twice, four and eight times as fast
// Sounds, pauses and polls go to the host shortened by the speed, so that
// a fast replay shows and sounds what the game did, sooner. The older
// form's games before the last pass unseen and unheard.
//
// Nothing the game saves reaches the host: the game plays in a scratch
// directory of the caller's, and the host hears of no saved file and no
// game (the player's own table and logs are never touched). When the
// game ends, its outcome is set beside the one the log recorded, and a
// difference is said at once. A log that keeps its rounds' checks is
// followed move by move: the first round and move at which the replay goes
// another way than the log's game is said as it happens.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "host/key_script.h"
#include "host/replay/game_log.h"
#include "platform/host.h"

namespace kupra2 {

// Where a replay first went another way than its log's game: the round of
// the game (1 first) and the move in it (a drop of either side, 1 first).
struct Divergence {
    int round = 0;
    int move = 0;
    std::string detail;  // how, in words
};
// "round R, move M: DETAIL".
std::string divergence_words(const Divergence& d);

class ReplayLayer : public ForwardingHost {
public:
    struct Options {
        // The host's keys pause the replay and change its speed.
        bool controls = true;
        // The speed the replay starts at: 1, 2, 4 or 8.
        int speed = 1;
    };

    ReplayLayer(Host& inner, GameLog log, Options options);

    std::string poll_key() override;
    void play_tone(int frequency, double ticks) override;
    void play_music(std::string_view text, const std::vector<Note>& notes) override;
    void beep() override;
    bool quit_pending() override;
    std::string today() override;
    void pace(double seconds) override;
    void piece_dropped(bool player, int column) override;
    void round_ended(const RoundCheck& check) override;
    void game_ended(const GameEnd& end) override;
    // The game begins from the log's own state: no host deals it a start.
    std::optional<std::uint32_t> title_begins() override { return std::nullopt; }
    // The game plays in a scratch folder: the host hears of no game started
    // or over (so nothing is at stake: its quit key is never asked about)
    // and no file, and its own copy of the files is never brought in.
    void game_started(const GameStart&) override {}
    void game_over(int) override {}
    void file_saved(const std::string&, const std::optional<std::string>&, const std::string&) override {}
    void file_to_read(const std::string&) override {}
    void file_locked(const std::string&) override {}
    void file_unlocked(const std::string&) override {}

    // The games the run must let out of the title: the driver's max_games.
    int games() const { return log_.games; }
    // The outcome of the log's last game as replayed; none until it ends.
    const std::optional<GameEnd>& reproduced() const { return reproduced_; }
    const std::optional<GameEnd>& recorded() const { return log_.outcome; }
    // How the outcome differs from the log's; empty when it agrees or when
    // there is nothing to compare.
    const std::string& mismatch() const { return mismatch_; }
    // Where the replay first differs from the rounds the log checks; none
    // while it agrees (or when the log keeps no checks).
    const std::optional<Divergence>& divergence() const { return divergence_; }
    // The game's next poll returns a key.
    bool key_next() const { return script_.key_next(); }
    int speed() const { return speed_; }
    bool paused() const { return paused_; }

private:
    // Unseen: the older form's games before the last.
    bool fast() const { return script_.items_done() < log_.fast_items; }
    // A key of the host's: pause, speed; other keys are dropped.
    void steer(const std::string& key);
    void set_speed(int speed);
    // While paused: the host's polls until Space (or the quit key).
    void wait_while_paused();
    // The replay differs from its log here; said once, at the first place.
    void diverge(std::size_t moves_done, std::string detail);
    // The log checks the last game's rounds, and that game is playing.
    bool following() const { return !log_.checks.empty() && !divergence_ && games_ended_ + 1 >= log_.games; }

    GameLog log_;
    Options options_;
    KeyScriptPlayer script_;
    int speed_ = 1;
    bool paused_ = false;
    bool quit_ = false;
    long polls_ = 0;
    int games_ended_ = 0;
    std::optional<GameEnd> reproduced_;
    std::string mismatch_;
    std::size_t round_ = 0;  // rounds of the last game ended so far
    std::string moves_;      // the round's drops so far, as the log keeps them
    std::optional<Divergence> divergence_;
};

}  // namespace kupra2
