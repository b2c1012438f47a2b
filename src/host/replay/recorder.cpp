/*
 * Gathers a game's log while calls pass through to the wrapped host. polls_ fills from the title
 * onwards, start_ is set when the game leaves the title, and log_text() joins them at the game's
 * end or in finish(). in_game_ is true between those points and guards the hand-over, so a game is
 * logged once.
 */
#include "host/replay/recorder.h"

#include <algorithm>

namespace kupra2 {

RecordingLayer::RecordingLayer(Host& inner, Config config) : ForwardingHost(inner), config_(std::move(config)) {}

std::string RecordingLayer::poll_key() {
    std::string key = inner_.poll_key();
    // A key taken while the quit key is pending never reaches the game.
    if (inner_.quit_pending())
        polls_.quit();
    else
        polls_.poll(key);
    return key;
}

std::string RecordingLayer::today() {
    // A game from a dealt start takes the start's day.
    day_ = in_game_ && dealt_day_ ? *dealt_day_ : inner_.today();
    return day_;
}

std::optional<std::uint32_t> RecordingLayer::title_begins() {
    // A start left from an earlier title must not carry over. The new text is kept only if it
    // parses; otherwise the wrapped host decides how the title begins.
    title_start_.reset();
    if (config_.take_start)
        if (auto text = config_.take_start())
            if (const auto dealt = parse_dealt_start(*text)) {
                title_start_ = std::move(*text);
                return dealt->random_state;
            }
    return inner_.title_begins();
}

void RecordingLayer::game_started(const GameStart& start) {
    ++games_;
    in_game_ = true;
    start_ = GameLogStart{};
    start_.number = games_;
    start_.random_state = start.random_state;
    start_.table = config_.read_table ? config_.read_table() : std::nullopt;
    // The title's own start comes first; the configured one serves game 1 only.
    start_.dealt = title_start_ ? title_start_ : games_ == 1 ? config_.dealt_start : std::nullopt;
    title_start_.reset();
    dealt_day_.reset();
    if (start_.dealt) dealt_day_ = parse_dealt_start(*start_.dealt)->today;
    moves_.clear();
    // A day asked for on the title does not count as the game's.
    day_.clear();
    polls_.note("game " + std::to_string(games_) + " begins");
    inner_.game_started(start);
}

void RecordingLayer::piece_dropped(bool player, int column) {
    if (in_game_) {
        moves_ += player ? 'P' : 'K';
        // The clamp keeps the column to one digit, so a drop is two characters, such as P3.
        moves_ += static_cast<char>('0' + std::clamp(column, 0, 5));
    }
    inner_.piece_dropped(player, column);
}

void RecordingLayer::round_ended(const RoundCheck& check) {
    if (in_game_) polls_.line(check_line(LoggedRound{check, moves_}));
    moves_.clear();
    inner_.round_ended(check);
}

std::string RecordingLayer::log_text(const std::optional<GameEnd>& end) const {
    GameLogStart start = start_;
    // The day the game took, when it asked; otherwise the day it ends on.
    start.today = !day_.empty() ? day_ : dealt_day_ ? *dealt_day_ : inner_.today();
    if (end) start.table = end->table_before;
    return game_log_text(start, polls_.script(), end);
}

void RecordingLayer::game_ended(const GameEnd& end) {
    if (in_game_) {
        // The text must be built before polls_ is cleared, since log_text() reads it.
        const GameRecord record{games_, log_text(end), end};
        in_game_ = false;
        // The next title's polls begin a log of their own.
        polls_.clear();
        if (config_.game_logged) config_.game_logged(record);
    }
    inner_.game_ended(end);
}

void RecordingLayer::finish() {
    if (finished_) return;
    finished_ = true;
    if (!in_game_) return;
    // The quit has to be noted before log_text() reads the script.
    if (inner_.quit_pending()) polls_.quit();
    in_game_ = false;
    if (config_.game_logged) config_.game_logged(GameRecord{games_, log_text(std::nullopt), std::nullopt});
}

}  // namespace kupra2
