/*
 * Feeds the game the polls of a log, while the wrapped host's own keys go to steer(). What the
 * game reports back, drop by drop and round by round, is compared with the log's checks;
 * following() gates that comparison, and the first divergence turns it off. moves_ gains two
 * characters with a followed drop and is cleared at a round's end, when round_ moves on. Once the
 * log has no more polls, the run stops with a HostStop exception.
 */
#include "host/replay/player.h"

#include "platform/number_format.h"
#include "platform/sound.h"

namespace kupra2 {

namespace {

constexpr int speeds[] = {1, 2, 4, 8};

// A drop as the log keeps it (P3), in words.
std::string move_words(std::string_view move) {
    // The move needs two characters. A first letter other than P counts as the computer's, so K2
    // gives "the computer's drop into column 2".
    return std::string(move[0] == 'P' ? "the player's" : "the computer's") + " drop into column " + move[1];
}

}  // namespace

std::string divergence_words(const Divergence& d) {
    return "round " + std::to_string(d.round) + ", move " + std::to_string(d.move) + ": " + d.detail;
}

// log_ is declared before script_ and so is filled first; the script must read log_.items, as the
// parameter has been moved from by then.
ReplayLayer::ReplayLayer(Host& inner, GameLog log, Options options)
    : ForwardingHost(inner), log_(std::move(log)), options_(options), script_(log_.items) {
    set_speed(options.speed);
}

// A speed outside the table leaves speed_ as it was. It starts at 1, so dividing by it never meets
// a zero.
void ReplayLayer::set_speed(int speed) {
    for (int s : speeds)
        if (s == speed) speed_ = s;
}

void ReplayLayer::steer(const std::string& key) {
    if (!options_.controls || key.empty()) return;
    int speed = speed_;
    if (key == "1" || key == "2" || key == "4" || key == "8")
        speed = key[0] - '0';
    else if (key == " ") {
        paused_ = !paused_;
        inner_.host_message(paused_ ? "Replay paused: Space goes on" : "Replay at x" + std::to_string(speed_));
        return;
    } else
        return;
    if (speed != speed_) {
        set_speed(speed);
        inner_.host_message("Replay at x" + std::to_string(speed_));
    }
}

void ReplayLayer::wait_while_paused() {
    while (paused_ && !inner_.quit_pending()) steer(inner_.poll_key());
}

std::string ReplayLayer::poll_key() {
    // At x4 the game's polls 0, 4 and 8 reach the host, and those between skip its rest.
    if (!fast()) {
        // One of the host's polls for every `speed` of the game's: its rests
        // set the replay's pace, and its keys steer it.
        if (polls_++ % speed_ == 0) steer(inner_.poll_key());
        wait_while_paused();
    }
    KeyScriptPlayer::Poll p = script_.next();
    // A round that still has a check is reported before the throw, which leaves the game no later
    // call to report it from.
    if (p.end) {
        if (following() && round_ < log_.checks.size())
            diverge(moves_.size() / 2, "the polls run out before it, in a round the log's game plays on");
        throw HostStop{HostStop::Reason::replay_end};
    }
    if (p.quit) quit_ = true;
    return std::move(p.key);
}

void ReplayLayer::play_tone(int frequency, double ticks) {
    if (fast()) return;
    inner_.play_tone(frequency, ticks / speed_);
}

void ReplayLayer::play_music(std::string_view text, const std::vector<Note>& notes) {
    if (fast()) return;
    if (speed_ == 1) return inner_.play_music(text, notes);
    // The caller's notes are const, so the shorter lengths go into a copy: at x4 a note of 0.5
    // seconds lasts 0.125.
    std::vector<Note> quicker = notes;
    for (Note& n : quicker) n.seconds /= speed_;
    inner_.play_music(text, quicker);
}

void ReplayLayer::beep() {
    if (fast()) return;
    if (speed_ == 1) return inner_.beep();
    // beep() takes no length, so a shortened beep has to go out as a tone.
    inner_.play_tone(beep_frequency, beep_ticks / speed_);
}

bool ReplayLayer::quit_pending() { return quit_ || inner_.quit_pending(); }

std::string ReplayLayer::today() { return log_.start ? log_.start->today : inner_.today(); }

void ReplayLayer::pace(double seconds) {
    if (fast()) return;
    inner_.pace(seconds / speed_);
    wait_while_paused();
}

// Counts from zero become places from one: round_ 1 with 4 drops done reads "round 2, move 5". An
// earlier divergence would be overwritten, so callers first check that there is none.
void ReplayLayer::diverge(std::size_t moves_done, std::string detail) {
    divergence_ = Divergence{static_cast<int>(round_ + 1), static_cast<int>(moves_done + 1), std::move(detail)};
    inner_.host_message("The replay differs from its log at " + divergence_words(*divergence_));
}

void ReplayLayer::piece_dropped(bool player, int column) {
    inner_.piece_dropped(player, column);
    if (!following()) return;
    // Taken before the drop is added, so done * 2 is this drop's offset in both strings. With P3
    // already made and K4 arriving, done is 1 and K4 is compared with the two logged characters at
    // offset 2.
    const std::size_t done = moves_.size() / 2;
    moves_ += player ? 'P' : 'K';
    moves_ += static_cast<char>('0' + column);
    const std::string_view move = std::string_view(moves_).substr(done * 2);
    if (round_ >= log_.checks.size()) {
        // A log that ends its game has checked every round of it.
        if (log_.outcome) diverge(done, move_words(move) + " comes in a round the log's game never played");
        return;
    }
    const std::string& logged = log_.checks[round_].moves;
    if (logged.size() <= done * 2)
        diverge(done, move_words(move) + " comes after the log's round has ended");
    else if (logged.compare(done * 2, 2, move) != 0)
        diverge(done, move_words(move) + ", where the log's game made " +
                          move_words(std::string_view(logged).substr(done * 2, 2)));
}

void ReplayLayer::round_ended(const RoundCheck& check) {
    inner_.round_ended(check);
    if (following() && round_ < log_.checks.size()) {
        const LoggedRound& logged = log_.checks[round_];
        const std::size_t done = moves_.size() / 2;
        auto stands = [](const RoundCheck& c) {
            return "score " + shortest_decimal(c.score) + ", lines " + std::to_string(c.player_lines) + " to " +
                   std::to_string(c.computer_lines) + ", field " + c.field;
        };
        // Missing drops point at the next move. A differing state is put on the last drop made:
        // move 5 after five drops, move 1 after none.
        if (logged.moves.size() > moves_.size())
            diverge(done, "the round ends before it, where the log's game plays on");
        else if (stands(logged.state) != stands(check) || logged.state.round != check.round)
            diverge(done ? done - 1 : 0,
                    "the round ends at " + stands(check) + ", the log's at " + stands(logged.state));
    } else if (following() && log_.outcome) {
        diverge(moves_.size() / 2, "a round ends that the log's game never played");
    }
    moves_.clear();
    ++round_;
}

void ReplayLayer::game_ended(const GameEnd& end) {
    // The log's last game is the one its outcome belongs to.
    if (++games_ended_ < log_.games) return;
    if (!log_.checks.empty() && !divergence_ && round_ < log_.checks.size())
        diverge(0, "the game ends before this round, which the log's game plays");
    reproduced_ = end;
    if (log_.outcome) {
        // An equal outcome is not enough: a divergence on the way still makes a mismatch.
        mismatch_ = outcome_difference(*log_.outcome, end);
        if (mismatch_.empty() && divergence_) mismatch_ = "its rounds differ";
        inner_.host_message(mismatch_.empty() ? "The replay ends as its log recorded"
                                              : "The replay differs from its log: " + mismatch_);
    }
}

}  // namespace kupra2
