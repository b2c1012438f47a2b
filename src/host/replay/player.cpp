/*
 * Feeds a game the key polls of its log while the real host supplies pace, sound and steering
 * keys. As long as the script is in the games to be skipped, polls, sounds and pauses leave the
 * host out. After that, durations are divided by the current speed, and a pause holds the game
 * inside its own poll_key() or pace() call. The last game's outcome is then compared with the
 * recorded one.
 */
#include "host/replay/player.h"

#include "platform/sound.h"

namespace kupra2 {

namespace {

constexpr int speeds[] = {1, 2, 4, 8};

}  // namespace

// script_ reads the member log_ because the parameter has been moved from, so log_ must stay
// declared before script_.
ReplayLayer::ReplayLayer(Host& inner, GameLog log, Options options)
    : inner_(inner), log_(std::move(log)), options_(options), script_(log_.items) {
    set_speed(options.speed);
}

void ReplayLayer::attach(const Screen& screen) {
    Host::attach(screen);
    inner_.attach(screen);
}

void ReplayLayer::set_speed(int speed) {
    // A speed outside the table changes nothing, so speed_ is never 0 where it divides.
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

// At speed 4 the host is asked on the game's polls 0, 4, 8 and so on; polls of skipped games are
// not counted.
std::string ReplayLayer::poll_key() {
    if (!fast()) {
        // One of the host's polls for every `speed` of the game's: its rests
        // set the replay's pace, and its keys steer it.
        if (polls_++ % speed_ == 0) steer(inner_.poll_key());
        wait_while_paused();
    }
    KeyScriptPlayer::Poll p = script_.next();
    if (p.end) throw HostStop{HostStop::Reason::replay_end};
    // Never reset: quit_pending() answers true from here on.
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
    std::vector<Note> quicker = notes;
    for (Note& n : quicker) n.seconds /= speed_;
    inner_.play_music(text, quicker);
}

void ReplayLayer::beep() {
    if (fast()) return;
    if (speed_ == 1) return inner_.beep();
    inner_.play_tone(beep_frequency, beep_ticks / speed_);
}

bool ReplayLayer::quit_pending() { return quit_ || inner_.quit_pending(); }

std::string ReplayLayer::today() { return log_.start ? log_.start->today : inner_.today(); }

void ReplayLayer::pace(double seconds) {
    if (fast()) return;
    inner_.pace(seconds / speed_);
    wait_while_paused();
}

// With three games in the log, the first two endings return early and the third is compared.
void ReplayLayer::game_ended(const GameEnd& end) {
    // The log's last game is the one its outcome belongs to.
    if (++games_ended_ < log_.games) return;
    reproduced_ = end;
    if (log_.outcome) {
        mismatch_ = outcome_difference(*log_.outcome, end);
        inner_.host_message(mismatch_.empty() ? "The replay ends as its log recorded"
                                              : "The replay differs from its log: " + mismatch_);
    }
}

}  // namespace kupra2
