#include "host/web/sound_scheduler.h"

#include <algorithm>
#include <cmath>

namespace kupra2 {

SoundScheduler::SoundScheduler(int rate)
    : synth_(rate), holdback_samples_(static_cast<std::int64_t>(std::ceil(holdback * synth_.rate()))) {}

std::int64_t SoundScheduler::queue(const std::vector<Sound>& sounds) {
    std::int64_t end = synth_.end();
    for (const Sound& s : sounds) end = synth_.queue(s.frequency, s.seconds, s.voice);
    return end;
}

double SoundScheduler::time_of(std::int64_t sample) const {
    return base_time_ + static_cast<double>(sample - base_sample_) / synth_.rate();
}

std::int64_t SoundScheduler::held_back() const {
    return std::max(synth_.position(), synth_.end() - holdback_samples_);
}

std::vector<SoundScheduler::Block> SoundScheduler::pump(double now) {
    std::vector<Block> blocks;
    const std::int64_t position = synth_.position(), end = synth_.end();
    if (position >= end) return blocks;
    // After a silence, or when the game came too late to follow on, the
    // next sample starts afresh a little ahead of the clock.
    if (!based_ || time_of(position) < now + late_lead) {
        based_ = true;
        base_sample_ = position;
        base_time_ = now + start_lead;
    }
    std::int64_t until = held_back();
    // The same sum as pump_deadline's, so that a pump at the deadline flushes.
    if (now >= time_of(until) - tail_lead) until = end;
    const auto horizon = base_sample_ + static_cast<std::int64_t>((now + render_ahead - base_time_) * synth_.rate());
    until = std::min(until, std::max(horizon, position));
    if (until > position) {
        Block b{time_of(position), std::vector<float>(static_cast<std::size_t>(until - position))};
        synth_.render(b.samples.data(), static_cast<int>(b.samples.size()));
        blocks.push_back(std::move(b));
    }
    return blocks;
}

double SoundScheduler::return_time(std::int64_t end) const {
    return time_of(std::max(synth_.position(), end - holdback_samples_)) - tail_lead - return_slack;
}

double SoundScheduler::pump_deadline() const {
    if (!pending()) return std::numeric_limits<double>::infinity();
    // Unplaced samples go out at the next pump: the clock has not placed
    // them yet.
    if (!based_) return -std::numeric_limits<double>::infinity();
    const std::int64_t position = synth_.position();
    return time_of(position) - (position < held_back() ? render_ahead / 2 : tail_lead);
}

void SoundScheduler::cut() {
    synth_.cut();
    // What the cut leaves (the sounding wave's own fade-out) would play
    // after the silence the caller makes: render it away.
    std::vector<float> rest(static_cast<std::size_t>(synth_.end() - synth_.position()));
    if (!rest.empty()) synth_.render(rest.data(), static_cast<int>(rest.size()));
    based_ = false;
}

}  // namespace kupra2
