// The keys a host has taken in and the game has not yet polled, with what
// the host's pacing needs to know about the game's polls: how many in a
// row found no key and nothing new on the screen (the player is thinking,
// so a poll may rest longer), and whether the effect of a key the game has
// taken still waits to be shown (so the next picture goes out at once).
// Time is whatever clock the host keeps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <utility>

namespace kupra2 {

template <typename Time>
class KeyQueue {
public:
    // Keeps the key unless `limit` keys are already waiting.
    void push(std::string key, Time arrived, std::size_t limit = SIZE_MAX) {
        if (!key.empty() && keys_.size() < limit) keys_.push_back({std::move(key), arrived});
    }
    bool empty() const { return keys_.empty(); }
    // Drops the waiting keys.
    void clear() { keys_.clear(); }

    // One poll of the game's, the screen standing at `generation`: the next
    // waiting key, or the empty text.
    std::string take(std::uint64_t generation) {
        if (keys_.empty()) {
            count_poll(false, generation);
            return {};
        }
        count_poll(true, generation);
        Key k = std::move(keys_.front());
        keys_.pop_front();
        if (!unshown_) {
            unshown_ = true;
            unshown_arrived_ = k.arrived;
        }
        return std::move(k.key);
    }
    // Counts a poll whose key came from elsewhere (a replay).
    void count_poll(bool had_key, std::uint64_t generation) {
        idle_polls_ = !had_key && generation == polled_generation_ ? idle_polls_ + 1 : 0;
        polled_generation_ = generation;
    }

    // Polls in a row that found no key, with nothing drawn in between.
    long idle_polls() const { return idle_polls_; }
    // Something was played or paced: the player is not just thinking.
    void reset_idle() { idle_polls_ = 0; }

    // The oldest key handed to the game whose effect is not yet shown.
    bool key_unshown() const { return unshown_; }
    Time unshown_arrived() const { return unshown_arrived_; }
    // The screen has been shown with that key's effect.
    void shown() { unshown_ = false; }

private:
    struct Key {
        std::string key;
        Time arrived;
    };
    std::deque<Key> keys_;
    long idle_polls_ = 0;
    std::uint64_t polled_generation_ = 0;
    bool unshown_ = false;
    Time unshown_arrived_{};
};

}  // namespace kupra2
