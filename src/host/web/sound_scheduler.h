// The browser host's sound: the window's sound generator (Synth) laid on
// the Web Audio clock. The page cannot ask for samples as a sound device
// does; instead the host renders them ahead and hands them over in blocks,
// each with the clock time it starts at, which the page schedules there.
//
// The blocks follow each other sample for sample: a block starts exactly
// where the one before it ended, so what plays is exactly what the Synth
// gives for the same sounds, as a sound device would have taken them. A
// sound is rendered as soon as it is queued (up to a second ahead), all but
// its last few milliseconds, which depend on what comes next: the beeper's
// wave runs on into a tone that follows at once, and fades out only where
// silence follows. Those go out at once as well, faded as though nothing
// followed, but provisionally: when the game's next sound comes while they
// are still some milliseconds ahead of the clock, the page drops them and
// the wave runs on instead. A sound call returns in time for that. When
// the game comes later (busy drawing, say), the faded end plays, on time,
// and the next sound starts from silence.
//
// An engine's audio clock may move in steps (Firefox's in about 17 ms): a
// reading is then up to a step behind what is playing. Every decision
// about what is still ahead of the clock allows for that step.
//
// It knows nothing of the page: times are seconds on the audio clock, and
// the host passes the clock in and the blocks out, so it can be tested
// with a clock of the test's own.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "host/synth.h"

namespace kupra2 {

class SoundScheduler {
public:
    struct Block {
        double when;  // clock time of the first sample
        std::vector<float> samples;
        std::uint64_t id;  // for calling a provisional block back
        bool provisional;
    };
    // What the page is to do: schedule the blocks, drop the blocks called
    // back (provisional ones, not yet playing).
    struct Batch {
        std::vector<Block> blocks;
        std::vector<std::uint64_t> called_back;
    };

    // A sound that starts from silence starts this far ahead of the clock,
    // so that its block is surely scheduled before it is due.
    static constexpr double start_lead = 0.025;
    // The provisional end of what is queued.
    static constexpr double holdback = 0.004;
    // A provisional block is called back only while it starts at least this
    // far ahead of the clock.
    static constexpr double call_back_lead = 0.008;
    // A sound call returns this long before its provisional end can no
    // longer be called back: the game's next sound comes within it.
    static constexpr double return_slack = 0.004;
    // Samples due sooner than this after the clock can no longer follow on;
    // the next block starts afresh, start_lead ahead.
    static constexpr double late_lead = 0.004;
    // Rendered at most this far ahead of the clock: a long sound goes out
    // in parts, the next when half of this is left.
    static constexpr double render_ahead = 1.0;

    explicit SoundScheduler(int rate);

    int rate() const { return synth_.rate(); }

    // How far a reading of the clock may lag what plays: its step.
    void set_clock_step(double seconds) { step_ = seconds > 0 ? seconds : 0; }
    double clock_step() const { return step_; }

    // Lays the sounds on the timeline after what is queued. Returns the
    // timeline sample at which the last one ends.
    std::int64_t queue(const std::vector<Sound>& sounds);
    // Where the next sound queued begins on the timeline.
    std::int64_t end() const { return synth_.end(); }

    // What to hand the page when the clock reads `reading`.
    Batch pump(double reading);

    // When timeline sample `sample` plays, as the blocks are placed now.
    double time_of(std::int64_t sample) const;
    // When a call waiting for the sound that ends at `end` may return.
    double return_time(std::int64_t end) const;
    // The clock time by which pump must run again; infinity when it need
    // not.
    double pump_deadline() const;
    // True while anything queued is not yet handed over for good.
    bool pending() const { return synth_.position() < synth_.end(); }

    // Drops everything not yet played (the caller silences what it has
    // scheduled); the next sound starts afresh.
    void cut();

private:
    // A provisional end handed over: the Synth as it is after playing it,
    // and the sounds queued since, to be laid after it if it stands.
    struct Provisional {
        Synth after;
        std::int64_t begin;
        std::uint64_t id;
        std::vector<Sound> since;
    };

    std::int64_t held_back() const;
    // The provisional end stands: the timeline goes on from after it.
    void keep_provisional();

    Synth synth_;
    std::int64_t holdback_samples_;
    std::optional<Provisional> provisional_;
    std::uint64_t next_id_ = 1;
    // The clock time of timeline sample base_sample_; unset until the first
    // block, and again after a cut.
    bool based_ = false;
    std::int64_t base_sample_ = 0;
    double base_time_ = 0;
    double step_ = 0;
};

}  // namespace kupra2
