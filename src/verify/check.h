// Whether a replay earns a place in the world table: the log played again
// (verify_log), and what it reproduced held to the table's rules. The
// server, its reverify command and the tests share this one judgement.
#pragma once

#include <string>
#include <variant>

#include "verify/submission.h"
#include "verify/verify.h"

namespace kupra2::world {

// The result a replay reproduced, as the table shows it.
struct EntryResult {
    long score = 0;
    int rounds = 0;
    std::string name;  // UTF-8, from the game's own alphabet
    std::string date;  // the game's date, YYYY-MM-DD
    // Where the replay says it was played ("window", "browser"); the logs
    // do not say it yet, and it stays empty (the store keeps room for it).
    std::string source;
};

struct Refusal {
    int status = 422;  // 413: too large; 422: the replay earns no entry
    std::string reason;
};

// The result a report earns, or why it earns none. `tomorrow` is the
// server's tomorrow, YYYY-MM-DD: a game dated later is refused.
std::variant<EntryResult, Refusal> judge(const VerifyReport& report, const std::string& tomorrow);

// Plays the submission and judges it.
std::variant<EntryResult, Refusal> check_submission(const Submission& s, const VerifyLimits& limits,
                                                    const std::string& tomorrow);

// The server's tomorrow in its local time, YYYY-MM-DD.
std::string local_tomorrow();
// Now in UTC, YYYY-MM-DDTHH:MM:SSZ.
std::string utc_now();

}  // namespace kupra2::world
