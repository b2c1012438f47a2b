// A game's log: the key polls of one game from its title on, in the sim
// tool's key-script form, with what the game found as its title began (the
// random source's state, the BEST PLAYERS table, the day it takes as today)
// and, once it has ended, the outcome it recorded. One game replays from
// its log alone, without the polls of the games before it.
//
// The log's own lines are comments to the key script, so that the sim
// tool's --keys reads it as plain polls:
//   #: game N                 the N-th game of the program's run begins here
//   #: random STATE           the random source as the title began
//   #: today YYYY-MM-DD       the day the game takes as today
//   #: table BASE64 | none    the table file the game found (none: no file)
//   #: start TEXT             the start a world server dealt the game, when
//                             it began from one (its random state and day
//                             are the lines above)
//   ... the polls ...
//   #: check round R score S lines P C moves M field F
//                             at each round's end, among the polls: how the
//                             round stood (M: its drops, P or K and the
//                             column 0-5 each; F: the field's rows)
//   #: end score S rounds R place P
//   #: name NAME              the name typed, UTF-8 (a placed result only)
//   #: date YYYY-MM-DD        the day the result took (a placed result only)
//   #: table-after BASE64     the table file as the game saved it
// A session's log (kupra2 --record FILE) is its games' logs one after
// another; its last game is the one played back.
//
// Logs of the older form hold every poll since the program started, with a
// `# game N begins` line where each game left the title, and no state: they
// play from the program's start, the table beside them as NAME.KUPRA_2.DAT.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/key_script.h"
#include "platform/host.h"

namespace kupra2 {

// A start a world server deals: the random state and the day a game begins
// from, when it was issued and the server's signature over the rest. Its
// text is one line of `name=value` fields in this order:
//   id=HEX random=N today=YYYY-MM-DD issued=SECONDS kind=dealt|daily sig=HEX
// (issued: seconds since 1970 UTC, on the server's clock).
struct DealtStart {
    std::string id;  // 8 to 64 hex digits, the server's own
    std::uint32_t random_state = 0;
    std::string today;
    long long issued = 0;
    bool daily = false;     // the day's random state, the same for everyone
    std::string signature;  // 64 hex digits
};
// The text without its signature: what the signature covers.
std::string dealt_start_unsigned(const DealtStart& start);
std::string dealt_start_text(const DealtStart& start);
// Reads a start's text (a line end after it is allowed); nullopt for any
// other text.
std::optional<DealtStart> parse_dealt_start(std::string_view text);

// What a game found as its title began.
struct GameLogStart {
    int number = 1;                    // the game's number in the program's run
    std::uint32_t random_state = 0;    // the random source
    std::string today;                 // the day the game takes as today
    std::optional<std::string> table;  // the table file's bytes; none: no file
    std::optional<std::string> dealt;  // the start's text, when one was dealt
};

// A round's end as the log keeps it: how the round stood and its drops.
struct LoggedRound {
    RoundCheck state;
    std::string moves;  // P or K and the column 0-5, a drop after another
};
// Its `#: check` line, without the line end.
std::string check_line(const LoggedRound& round);

// One game's log: its start, its polls as key-script lines (each ending in
// a newline) and, when it ended, its outcome.
std::string game_log_text(const GameLogStart& start, std::string_view polls, const std::optional<GameEnd>& end);

// A log read back for playing its last game.
struct GameLog {
    std::vector<ScriptItem> items;  // the polls to play
    // Items of the older form's games before the last: played unseen.
    std::size_t fast_items = 0;
    // Games the items take out of the title; the replay ends when the last
    // of them has ended.
    int games = 0;
    // The log states where its game began; otherwise it plays from the
    // program's start.
    bool self_contained = false;
    std::optional<GameLogStart> start;  // self-contained logs
    std::optional<GameEnd> outcome;     // the outcome the log recorded
    std::vector<LoggedRound> checks;    // the last game's rounds, in order
};

// Reads a log. Throws std::runtime_error naming the line that is neither a
// key script's nor the log's own.
GameLog parse_game_log(std::string_view text);

// The most key polls a replay may take, wherever a log is played back (the
// page, the sim tool's and the server's check): a log that asks for more is
// refused, and a replay that gets there is stopped, with this sentence.
inline constexpr long max_replay_polls = 20'000'000;
std::string replay_past_polls(long limit);
// The polls a log's items ask for: a key one, a wait its count.
long long polls_asked(const GameLog& log);

// The game's canonical form: its start (`#: game 1`, the random state, the
// day, the table, the dealt start) and the polls as the game read them, one
// key a line and each run of polls without a key one `wait N`; comments,
// blank lines, line ends, the checks, the outcome and the games before it
// dropped. With `polls` (0 or more), only that many polls: those the game
// read until it ended. Every spelling of one game has the one form. The log
// must be self-contained (std::invalid_argument otherwise).
std::string canonical_game_log(const GameLog& log, long polls = -1);
// The outcome's lines as a log ends with them (`#: end` and the rest).
std::string game_end_lines(const GameEnd& end);

// The older form: NAME.KUPRA_2.DAT beside NAME.keys, the table its run
// started from; and whether the log's header says there was one.
std::filesystem::path table_beside(const std::filesystem::path& keys);
bool says_table_beside(std::string_view log_text);

// A log file read for playing its last game, with the table it starts
// from: the one it holds, or for the older form the file beside it
// (NAME.KUPRA_2.DAT for NAME.keys), as its bytes stand; none: no table.
struct ReplayFile {
    GameLog log;
    std::optional<std::string> table;
    std::string table_shown;  // where the table came from, for messages
};
// The longest log a replay reads.
inline constexpr std::size_t max_log_bytes = 4u << 20;
// Reads a log file (at most max_log_bytes, a regular file) and its table.
// Throws FileError naming the file (missing, odd, too large, no polls) and
// std::runtime_error naming the line that is not a log's.
ReplayFile read_replay_file(const std::filesystem::path& keys);

// How the reproduced outcome differs from the recorded one, in words
// ("score 2900, the log says 3000"); empty when they agree.
std::string outcome_difference(const GameEnd& recorded, const GameEnd& reproduced);

// The log's encoding of the table's bytes.
std::string base64_encode(std::string_view bytes);
// Decodes; nullopt for a text that is not base64 (blanks are not skipped).
std::optional<std::string> base64_decode(std::string_view text);

}  // namespace kupra2
