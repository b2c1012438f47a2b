// The hosts' pacing, as the host kernel (host/kernel) keeps it: how long an
// empty poll rests, the frame, how long the game's sounds last. Here, below
// the kernel, so that whatever plays a game's log without a host (the
// verifier) can tell the least time the game took: what a game played by a
// person on any of the hosts must have lasted at least.
#pragma once

#include <vector>

#include "platform/sound.h"

namespace kupra2 {

namespace pacing {
// An empty poll rests this long; after polls_before_long_rest of them in a
// row, with nothing drawn or played in between, a frame.
inline constexpr double short_rest = 0.001;
inline constexpr long polls_before_long_rest = 200;
inline constexpr double frame_seconds = 1.0 / 60;
}  // namespace pacing

// A duration the game asks for, in seconds: none for a negative one (or
// not a number), at most an hour.
double sane_seconds(double seconds);
// The length of a tone of `ticks` timer ticks, of the beep, of a tune.
double tone_seconds(double ticks);
double beep_seconds();
double music_seconds(const std::vector<Note>& notes);

// The least time a game's calls take under the hosts' pacing: an empty
// poll rests a short rest, unless it follows a pace; a pace lasts its
// length, unless it is longer than a frame (so gives way to a key) and the
// next poll takes one; a sound lasts its length. Long rests, holds and the
// frames a present waits for only make a game longer.
class ShortestPacing {
public:
    // A poll of the game's, which returned a key or none.
    void poll(bool key) {
        if (!key) total_ += pending_pace_;
        pending_pace_ = 0;
        if (!key && !paced_) total_ += pacing::short_rest;
        paced_ = false;
    }
    // A pace; a long one is counted at the next poll, which may cut it short.
    void pace(double seconds) {
        paced_ = true;
        const double length = sane_seconds(seconds);
        if (length > pacing::frame_seconds)
            pending_pace_ += length;
        else
            total_ += length;
    }
    // A sound call of this length (a tone, the beep, a tune).
    void sound(double seconds) {
        paced_ = false;
        total_ += sane_seconds(seconds);
    }
    // The least time so far, in seconds.
    double seconds() const { return total_ + pending_pace_; }

private:
    double total_ = 0;
    double pending_pace_ = 0;  // long paces since the last poll
    bool paced_ = false;       // the last call was a pace
};

}  // namespace kupra2
