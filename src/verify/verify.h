// Proving a game from its log: the log played headless with the game's own
// libraries, and the outcome it reproduces set beside the outcome the log
// recorded. The sim tool's `verify` and the world table's server both rest
// on this one function; nothing a log says about its result is trusted
// until the game has been played again.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "host/replay/game_log.h"
#include "host/replay/player.h"

namespace kupra2::world {

// How a game ended, as the recorder writes it at the end of a log and as a
// replay reproduces it.
struct GameOutcome {
    long score = 0;           // the player's score
    int rounds = 0;           // rounds cleared (the table's round column)
    int place = 0;            // 1-10 in the game's own table, 0: none
    std::string name;         // the name typed, UTF-8 (empty when no place)
    std::string date;         // the day the game took as today, YYYY-MM-DD
    std::string table_after;  // KUPRA_2.DAT's bytes once the game saved
};

// What one check may cost; a log past a limit is refused unplayed or
// stopped where it crosses it.
struct VerifyLimits {
    std::size_t max_bytes = 4u << 20;   // the log's text
    long max_polls = max_replay_polls;  // key polls the replay may take
    double max_cpu_seconds = 10;        // CPU time of the replay
};

struct VerifyReport {
    enum class Verdict {
        agree,       // the reproduced outcome is the recorded one
        mismatch,    // a game ended, but not as the log says
        no_outcome,  // the log records no outcome (an old log, or a cut one)
        no_game,     // the replay ends no game
        malformed,   // not a log this game writes
        too_large,   // past max_bytes
        too_long,    // past max_polls or max_cpu_seconds
    };
    Verdict verdict = Verdict::malformed;
    std::optional<GameOutcome> recorded;    // what the log says
    std::optional<GameOutcome> reproduced;  // what playing it gave
    std::string detail;                     // a sentence for a person
    // Where the replay first differs from the rounds the log checks.
    std::optional<Divergence> divergence;
    // The polls the replay read, and the least time they take on a host
    // of the game's own (ShortestPacing): how long the game must have
    // lasted when a person played it.
    long polls_read = 0;
    double shortest_seconds = 0;
};

// Plays the log's last game headless from the state the log records (the
// random source, the table found, the day), or, for a log of the older
// form that holds every poll since the program started, from `table` (the
// table the program started with; none: no file). Never touches a file of
// the player's.
VerifyReport verify_log(std::string_view log_text, const std::optional<std::string>& table = std::nullopt,
                        const VerifyLimits& limits = {});

// The verdict's word, for messages and JSON ("agree", "mismatch", ...).
const char* verdict_name(VerifyReport::Verdict v);

}  // namespace kupra2::world
