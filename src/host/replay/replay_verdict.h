// The verdict on a game's log once its replay has run, in the words the sim
// tool's verify uses: the outcome the log recorded, the outcome the replay
// reproduced, and whether they agree. The window's replay ends with it.
#pragma once

#include <string>

#include "host/replay/player.h"

namespace kupra2 {

// One outcome as a line: "score N rounds N place N", with the name (UTF-8)
// and the day after a place in the table.
std::string outcome_line(long score, int rounds, int place, const std::string& name, const std::string& date);

struct ReplayVerdict {
    enum class Kind {
        agree,       // the game ended as the log recorded
        mismatch,    // it ended otherwise
        no_outcome,  // the log records no outcome to compare with
        no_game,     // the replay ended no game
    };
    Kind kind = Kind::no_game;
    std::string recorded = "none", reproduced = "none";  // outcome lines
    std::string detail;                                  // a sentence for a person
    std::string differs;  // where the replay first went another way than its log's game, or empty

    // The verdict's word: agree, mismatch, no_outcome, no_game.
    const char* name() const;
    // "recorded: ...", "reproduced: ..." and "verdict: NAME: DETAIL", each a
    // line, and "differs: WHERE" when the replay went another way.
    std::string text() const;
    // The verdict in a sentence, for the window and the page: "The replay
    // is over: it ended as its log recorded", "...: it differs from its
    // log", "...: its log records no outcome" or "...: its game did not
    // end", then the verdict's word and detail.
    std::string said() const;
    // The status a program ends with: 0 when the game ended as recorded, 3
    // when the log records no outcome to compare with (a game quit midway)
    // and the replay did not go another way, 1 otherwise.
    int status() const;
};

// How the replay's run ended, as far as the verdict cares.
enum class ReplayRunEnd {
    games,        // the log's games were played out
    log_ran_out,  // the log's polls ran out first
    quit,         // the game was quit
};

// The verdict on `replay` once its run has ended; `day` is the day the log
// starts on (empty for a log of the older form: the host's today).
ReplayVerdict judge_replay(const ReplayLayer& replay, const std::string& day, ReplayRunEnd how);

}  // namespace kupra2
