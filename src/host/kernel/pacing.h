// The least time the kernel's pacing (host_kernel.h) lets a game's calls
// take: what a game played by a person on any of the hosts must have
// lasted at least. An empty poll rests a short rest, unless it follows a
// pace; a pace lasts its length, unless it is long enough to give way to a
// key and the next poll takes one; a sound lasts its length. Long rests,
// holds and the frames a present waits for only make a game longer.
#pragma once

#include "host/kernel/host_kernel.h"
#include "host/kernel/sound_call.h"

namespace kupra2 {

class ShortestPacing {
public:
    // A poll of the game's, which returned a key or none.
    void poll(bool key) {
        if (pending_pace_ > 0 && !key) total_ += pending_pace_;
        pending_pace_ = 0;
        if (!key && !paced_) total_ += HostKernel::short_rest;
        paced_ = false;
    }
    // A pace; a long one is counted at the next poll, which may cut it short.
    void pace(double seconds) {
        paced_ = true;
        const double length = sane_seconds(seconds);
        if (length > HostKernel::frame_seconds)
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
