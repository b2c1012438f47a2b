// Whether a replay earns a place in the world table: the log played again
// (verify_log), and what it reproduced held to the table's rules. The
// server, its reverify command and the tests share this one judgement.
#pragma once

#include <string>
#include <variant>

#include "world/store.h"
#include "world/submission.h"
#include "world/verify.h"

namespace kupra2::world {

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
