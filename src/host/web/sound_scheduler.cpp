#include "host/web/sound_scheduler.h"

#include <algorithm>
#include <cmath>

namespace kupra2 {

SoundScheduler::SoundScheduler(int rate)
    : synth_(rate), holdback_samples_(static_cast<std::int64_t>(std::ceil(holdback * synth_.rate()))) {}

std::int64_t SoundScheduler::queue(const std::vector<Sound>& sounds) {
    std::int64_t end = synth_.end();
    for (const Sound& s : sounds) {
        end = synth_.queue(s.frequency, s.seconds, s.voice);
        if (provisional_) provisional_->since.push_back(s);
    }
    return end;
}

double SoundScheduler::time_of(std::int64_t sample) const {
    return base_time_ + static_cast<double>(sample - base_sample_) / synth_.rate();
}

std::int64_t SoundScheduler::held_back() const { return std::max(synth_.position(), synth_.end() - holdback_samples_); }

void SoundScheduler::keep_provisional() {
    synth_ = std::move(provisional_->after);
    // The Synth that played the faded end lays the later sounds where the
    // other one did: both had the same timeline.
    for (const Sound& s : provisional_->since) synth_.queue(s.frequency, s.seconds, s.voice);
    provisional_.reset();
}

SoundScheduler::Batch SoundScheduler::pump(double reading) {
    Batch batch;
    // What may already be playing: the reading plus a step of the clock.
    const double now = reading + step_;
    if (provisional_) {
        const bool callable = now < time_of(provisional_->begin) - call_back_lead;
        if (!provisional_->since.empty() && callable) {
            // The next sound came in time: the wave runs on.
            batch.called_back.push_back(provisional_->id);
            provisional_.reset();
        } else if (!callable) {
            keep_provisional();
        }
    }
    if (provisional_) return batch;  // it waits for the next sound
    const std::int64_t position = synth_.position(), end = synth_.end();
    if (position >= end) return batch;
    // After a silence, or when the game came too late to follow on, the
    // next sample starts afresh a little ahead of the clock.
    if (!based_ || time_of(position) < now + late_lead) {
        based_ = true;
        base_sample_ = position;
        base_time_ = now + start_lead;
    }
    const auto horizon = base_sample_ + static_cast<std::int64_t>((now + render_ahead - base_time_) * synth_.rate());
    const std::int64_t until = std::min(held_back(), std::max(horizon, position));
    if (until > position) {
        Block b{time_of(position), std::vector<float>(static_cast<std::size_t>(until - position)), next_id_++, false};
        synth_.render(b.samples.data(), static_cast<int>(b.samples.size()));
        batch.blocks.push_back(std::move(b));
    }
    if (synth_.position() == held_back()) {
        // The end, faded as though nothing followed.
        Provisional p{synth_, synth_.position(), next_id_++, {}};
        Block b{time_of(p.begin), std::vector<float>(static_cast<std::size_t>(end - p.begin)), p.id, true};
        p.after.render(b.samples.data(), static_cast<int>(b.samples.size()));
        batch.blocks.push_back(std::move(b));
        provisional_ = std::move(p);
    }
    return batch;
}

double SoundScheduler::return_time(std::int64_t end) const {
    // The reading that passes this may stand a step past it, and lag what
    // plays by another.
    return time_of(std::max(synth_.position(), end - holdback_samples_)) - call_back_lead - return_slack - 2 * step_;
}

double SoundScheduler::pump_deadline() const {
    if (!pending()) return std::numeric_limits<double>::infinity();
    // Unplaced samples (or a sound after a provisional end) go out at the
    // next pump.
    if (!based_ || (provisional_ && !provisional_->since.empty())) return -std::numeric_limits<double>::infinity();
    // A provisional end stands once it can no longer be called back.
    if (provisional_) return time_of(provisional_->begin) - call_back_lead - step_;
    return time_of(synth_.position()) - render_ahead / 2;
}

void SoundScheduler::cut() {
    if (provisional_) keep_provisional();
    synth_.cut();
    // What the cut leaves (the sounding wave's own fade-out) would play
    // after the silence the caller makes: render it away.
    std::vector<float> rest(static_cast<std::size_t>(synth_.end() - synth_.position()));
    if (!rest.empty()) synth_.render(rest.data(), static_cast<int>(rest.size()));
    based_ = false;
}

}  // namespace kupra2
