/*
 * Turns what a replay reproduced into either a table entry or a refusal with a status and a
 * reason. check_submission has verify_log play the log and passes the report to judge, which looks
 * at the verdict first and at the game's own values after. judge reads no clock: the latest date
 * it accepts comes in as text, in the form local_tomorrow produces.
 */
#include "verify/check.h"

#include <ctime>

#include "platform/clock.h"

namespace kupra2::world {

namespace {

std::string with_detail(std::string reason, const std::string& detail) {
    return detail.empty() ? reason : reason + ": " + detail;
}

}  // namespace

std::variant<EntryResult, Refusal> judge(const VerifyReport& report, const std::string& tomorrow) {
    using V = VerifyReport::Verdict;
    // The verdict goes first because a report can carry a reproduced game and still be refused, as
    // when the replay ran past a limit after its game had ended.
    switch (report.verdict) {
        case V::agree:
        case V::no_outcome:  // a log that claims nothing: what it plays is its result
            break;
        case V::mismatch: return Refusal{422, with_detail("the recorded outcome is not reproduced", report.detail)};
        case V::no_game: return Refusal{422, with_detail("the log ends no game", report.detail)};
        case V::malformed: return Refusal{422, with_detail("not a log this game writes", report.detail)};
        case V::too_large: return Refusal{413, with_detail("the log is too large", report.detail)};
        case V::too_long: return Refusal{422, with_detail("the game is too long to play", report.detail)};
    }
    // An accepted verdict does not by itself promise an outcome, so this test must precede the
    // dereference below.
    if (!report.reproduced) return Refusal{422, with_detail("the log ends no game", report.detail)};
    const GameOutcome& o = *report.reproduced;
    if (o.place == 0) return Refusal{422, "its last game placed nothing in its own table"};
    if (!name_in_alphabet(o.name)) return Refusal{422, "the name is not from the game's alphabet"};
    if (!is_calendar_day(o.date)) return Refusal{422, "the game's date is not a day of the calendar"};
    // Year, month and day stand in that order at fixed width, so comparing the texts compares the
    // days. A game dated exactly tomorrow passes.
    if (o.date > tomorrow) return Refusal{422, "the game is dated " + o.date + ", after the server's tomorrow"};
    EntryResult r;
    r.score = o.score;
    r.rounds = o.rounds;
    r.name = o.name;
    r.date = o.date;
    return r;
}

std::variant<EntryResult, Refusal> check_submission(const Submission& s, const VerifyLimits& limits,
                                                    const std::string& tomorrow) {
    // The logs do not say which host played them: the entry's source
    // stays empty until they do.
    return judge(verify_log(s.log, s.table, limits), tomorrow);
}

std::string local_tomorrow() {
    const std::time_t t = std::time(nullptr) + 24 * 60 * 60;
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[16];
    std::strftime(buf, sizeof buf, "%Y-%m-%d", &tm);
    return buf;
}

std::string utc_now() {
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return buf;
}

}  // namespace kupra2::world
