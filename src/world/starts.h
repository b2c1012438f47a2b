// The starts the world table's servers deal, and the rules a log that
// carries one must keep to be entered:
//   - a start is a random state from the server's own source and the
//     server's day, with an id and its issue time, signed with an HMAC
//     (SHA-256) under a key kept in the store, so that every server on one
//     database deals and takes the same starts;
//   - the day's start is a random state the key and the day make, the same
//     for everyone that day; each game of it still takes a start of its own;
//   - a log is entered only when it carries a start of this store's key,
//     not older than the starts' life, not used before, and arrives no
//     sooner after the start's issue than its polls take under the hosts'
//     pacing (sooner: 425 and the seconds left);
//   - the entry's key is the game's canonical form's, so every spelling of
//     one game is one entry, and the log kept is that form.
// The clock is the caller's, so that a test need not wait.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "host/replay/game_log.h"
#include "verify/check.h"
#include "world/store.h"

namespace kupra2::world {

// A refusal of the start rules: the status, the reason, and for 425 the
// seconds to wait.
struct StartRefusal {
    int status = 422;
    std::string reason;
    long retry_after = 0;
};

// Whether a log's last game says it began from a dealt start.
bool carries_start(std::string_view log_text);

// SHA-256 of a game's canonical form, in hex: the entry's key.
std::string game_key(std::string_view canonical);

// The day of a time (seconds since 1970) in UTC, YYYY-MM-DD, and the time
// as YYYY-MM-DDTHH:MM:SSZ.
std::string utc_day(double seconds);
std::string utc_time(double seconds);

class Starts {
public:
    struct Config {
        double life_seconds = 24 * 60 * 60;  // a start older than this is refused
        // Now, in seconds since 1970 UTC.
        std::function<double()> now;
    };
    Starts(Store& store, Config config);

    // A new start, the day's random state when `daily`.
    DealtStart deal(bool daily);
    // The day's random state: the same for everyone that day.
    std::uint32_t daily_random(const std::string& day);
    std::string today() const { return utc_day(config_.now()); }
    double expires(const DealtStart& s) const { return static_cast<double>(s.issued) + config_.life_seconds; }
    // Whether this store's key signed the start.
    bool signed_here(const DealtStart& s);

    // A log read for entering: its start checked (dealt here, not expired),
    // its key made; or the entry its key already has; or why it is refused.
    struct Ready {
        GameLog log;
        DealtStart start;
        std::string key;
    };
    std::variant<Ready, Entry, StartRefusal> before_play(std::string_view log_text);
    // After the log was played (`report`, judged `result`): the new entry to
    // add, with the start now used; or why not (too soon, used).
    std::variant<NewEntry, StartRefusal> after_play(const Ready& ready, const VerifyReport& report,
                                                    const EntryResult& result);

private:
    const std::string& key();
    std::string mac(std::string_view text);

    Store& store_;
    Config config_;
    std::mutex mutex_;
    std::string key_;  // the store's, once read
};

}  // namespace kupra2::world
