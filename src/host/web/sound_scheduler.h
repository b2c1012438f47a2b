// The browser host's sound: the window's sound generator (Synth) laid on
// the Web Audio clock. The page cannot ask for samples as a sound device
// does; instead the host renders them ahead and hands them over in blocks,
// each with the clock time it starts at, which the page schedules there.
//
// The blocks follow each other sample for sample: a block starts exactly
// where the one before it ended, so what plays is exactly what the Synth
// would give for the same sounds rendered in one go. A sound is rendered as
// soon as it is queued (up to a second ahead), all but its last few milliseconds: those wait for
// the game's next sound, since the beeper's wave runs on into a tone that
// follows at once and fades out only where silence follows. A sound call
// returns in time for its successor to come before the held-back samples
// are due. When nothing follows, they go out alone, faded, shortly before
// they are due.
//
// It knows nothing of the page: times are seconds on the audio clock, and
// the host passes the clock in and the blocks out, so it can be tested
// with a clock of the test's own.
#pragma once

#include <cstdint>
#include <limits>
#include <vector>

#include "host/synth.h"

namespace kupra2 {

class SoundScheduler {
public:
    struct Sound {
        double frequency;  // 0: silence
        double seconds;
        SoundVoice voice;
    };
    struct Block {
        double when;  // clock time of the first sample
        std::vector<float> samples;
    };

    // A sound that starts from silence starts this far ahead of the clock,
    // so that its block is surely scheduled before it is due.
    static constexpr double start_lead = 0.025;
    // The samples held back at the end of what is queued.
    static constexpr double holdback = 0.004;
    // Held-back samples go out when they are due within this time.
    static constexpr double tail_lead = 0.008;
    // A sound call returns this long before its held-back samples go out:
    // the game's next sound comes within it.
    static constexpr double return_slack = 0.004;
    // Samples due sooner than this after the clock can no longer follow on;
    // the next block starts afresh, start_lead ahead.
    static constexpr double late_lead = 0.004;
    // Rendered at most this far ahead of the clock: a long sound goes out
    // in parts, the next when half of this is left.
    static constexpr double render_ahead = 1.0;

    explicit SoundScheduler(int rate);

    int rate() const { return synth_.rate(); }

    // Lays the sounds on the timeline after what is queued. Returns the
    // timeline sample at which the last one ends.
    std::int64_t queue(const std::vector<Sound>& sounds);

    // The blocks ready to be scheduled at clock time `now`: everything
    // queued but the held-back end, and that too once it is due soon.
    std::vector<Block> pump(double now);

    // When timeline sample `sample` plays, as the blocks are placed now.
    double time_of(std::int64_t sample) const;
    // When a call waiting for the sound that ends at `end` may return.
    double return_time(std::int64_t end) const;
    // The clock time by which pump must run again to keep the sound whole;
    // infinity when nothing waits to be rendered.
    double pump_deadline() const;
    // Where the next sound queued begins on the timeline.
    std::int64_t end() const { return synth_.end(); }
    // True while anything queued is not yet rendered.
    bool pending() const { return synth_.position() < synth_.end(); }

    // Drops what is queued and not yet rendered (the caller silences what
    // it has scheduled); the next sound starts afresh.
    void cut();

private:
    std::int64_t held_back() const;

    Synth synth_;
    std::int64_t holdback_samples_;
    // The clock time of timeline sample base_sample_; unset until the first
    // block, and again after a cut.
    bool based_ = false;
    std::int64_t base_sample_ = 0;
    double base_time_ = 0;
};

}  // namespace kupra2
