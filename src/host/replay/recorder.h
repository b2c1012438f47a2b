// The recorder: a layer around any host that keeps each game's log. It
// passes every call on to the host it wraps and notes what the game got
// back (every key poll, the quit key, the day), where each game's title
// began and how the game ended; at each game's end it hands over that
// game's own log (game_log.h), which a keeper writes where it belongs.
// Only the game in progress is held in memory.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "host/key_log.h"
#include "host/replay/game_log.h"
#include "platform/host.h"

namespace kupra2 {

// One game's log, handed over when the game has ended (or, cut short, when
// the program ends).
struct GameRecord {
    int number = 0;              // the game's number in the program's run
    std::string log;             // the log's text
    std::optional<GameEnd> end;  // how it ended; none when cut short
};

class RecordingLayer : public ForwardingHost {
public:
    struct Config {
        // The table file as a game leaves the title (none: no file). The
        // game's own end says which table it read; this one serves a game
        // cut short.
        std::function<std::optional<std::string>()> read_table;
        // Told of each game's log.
        std::function<void(const GameRecord&)> game_logged;
        // The text of the start a world server dealt, which the run's first
        // game begins from: its log records it.
        std::optional<std::string> dealt_start = std::nullopt;
        // Asked as each title begins: the text of a start dealt for the
        // game that leaves it (none: the random source as it stands). The
        // title then begins from its random state, the game takes its day
        // as today, and its log records it.
        std::function<std::optional<std::string>()> take_start = nullptr;
    };

    RecordingLayer(Host& inner, Config config);

    // What it notes on the way; every other call passes on as it came (the
    // host's own copy of the files, the browser's storage, stays its own).
    std::string poll_key() override;
    std::string today() override;
    std::optional<std::uint32_t> title_begins() override;
    void game_started(const GameStart& start) override;
    void piece_dropped(bool player, int column) override;
    void round_ended(const RoundCheck& check) override;
    void game_ended(const GameEnd& end) override;

    // The program ends: a game in progress is logged as it stands (a quit
    // key that came during a sound or a pause included). A run that never
    // left the title logs nothing.
    void finish();

    // Games that left the title so far.
    int games() const { return games_; }

private:
    std::string log_text(const std::optional<GameEnd>& end) const;

    Config config_;
    KeyLog polls_;  // the polls since the current title began
    bool in_game_ = false;
    int games_ = 0;
    GameLogStart start_;
    std::string day_;    // what the host last said today is; empty until asked
    std::string moves_;  // the drops of the round in progress
    // The start the title took, for the game that leaves it; the day of
    // the game in progress's start.
    std::optional<std::string> title_start_;
    std::optional<std::string> dealt_day_;
    bool finished_ = false;
};

}  // namespace kupra2
