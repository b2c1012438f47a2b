#include "host/synth.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace kupra2 {

namespace {

constexpr double two_pi = 2 * std::numbers::pi;

// The correction that takes the sharp corners off a square wave's edges
// (a polynomial band-limited step), so that high tones do not alias into a
// rough noise. t is the phase since the edge, dt the phase step per sample.
double blep(double t, double dt) {
    if (t < dt) {
        t /= dt;
        return t + t - t * t - 1;
    }
    if (t > 1 - dt) {
        t = (t - 1) / dt;
        return t * t + t + t + 1;
    }
    return 0;
}

double wrap(double phase) { return phase >= 1 ? phase - std::floor(phase) : phase; }

}  // namespace

Synth::Synth(int rate)
    : rate_(rate > 0 ? rate : 48000),
      beeper_fade_(0.002 * rate_),
      tune_attack_(0.003 * rate_),
      tune_release_(0.015 * rate_),
      mute_fade_(0.005 * rate_) {}

std::int64_t Synth::end() const { return std::max<std::int64_t>(std::llround(tail_), position_); }

std::int64_t Synth::queue(double frequency, double seconds, SoundVoice voice) {
    if (!(seconds > 0)) return end();  // also not a number
    seconds = std::min(seconds, 3600.0);
    // The timeline has run dry: the sound starts on the next sample rendered.
    if (std::llround(tail_) < position_) tail_ = static_cast<double>(position_);
    const std::int64_t begin = std::llround(tail_);
    tail_ += seconds * rate_;
    const std::int64_t end = std::llround(tail_);
    if (!(frequency > 0 && frequency < rate_ / 2.0)) frequency = 0;
    if (end > begin) queue_.push_back({begin, end, frequency, voice});
    return end;
}

void Synth::render(float* out, int count) {
    int i = 0;
    while (i < count) {
        // Silence with the gain at rest (most of the time, between sounds)
        // is zeros, up to the next sound: no voice to run sample by sample.
        const std::int64_t silent = gain_ == (muted_ ? 0.0 : volume_) ? silent_samples() : 0;
        if (silent > 0) {
            const int n = static_cast<int>(std::min<std::int64_t>(silent, count - i));
            std::fill_n(out + i, n, 0.0f);
            level_ = 0;
            position_ += n;
            i += n;
        } else {
            out[i++] = next_sample();
        }
    }
}

std::int64_t Synth::silent_samples() {
    while (!queue_.empty() && queue_.front().end <= position_) queue_.pop_front();
    if (queue_.empty()) return std::numeric_limits<std::int64_t>::max();
    const Segment& s = queue_.front();
    if (s.begin > position_) return s.begin - position_;
    return s.frequency > 0 ? 0 : s.end - position_;
}

float Synth::next_sample() {
    while (!queue_.empty() && queue_.front().end <= position_) queue_.pop_front();
    double v = 0;
    if (!queue_.empty() && queue_.front().begin <= position_ && queue_.front().frequency > 0) {
        const Segment& s = queue_.front();
        v = s.voice == SoundVoice::beeper ? beeper_sample(s) : tune_sample(s);
    } else {
        level_ = 0;
    }
    gain_ = std::clamp((muted_ ? 0.0 : volume_) - gain_, -1 / mute_fade_, 1 / mute_fade_) + gain_;
    ++position_;
    return static_cast<float>(v * gain_);
}

void Synth::set_volume(int percent) {
    volume_percent_ = std::clamp(percent, 0, 100);
    const double f = volume_percent_ / 100.0;
    volume_ = f * f;
}

std::int64_t Synth::left_in_run() const {
    const Segment& s = queue_.front();
    std::int64_t left = s.end - position_;
    if (s.voice != SoundVoice::beeper) return left;
    // Only whether the wave runs on for a fade's length matters.
    for (std::size_t i = 1; i < queue_.size() && left < beeper_fade_; ++i) {
        const Segment& n = queue_[i];
        if (n.begin != queue_[i - 1].end || n.voice != SoundVoice::beeper || n.frequency == 0) break;
        left += n.end - n.begin;
    }
    return left;
}

double Synth::beeper_sample(const Segment& s) {
    // A wave starting from silence starts at the top of its first half.
    if (level_ == 0) phase_ = 0;
    level_ = std::min({1.0, level_ + 1 / beeper_fade_, static_cast<double>(left_in_run()) / beeper_fade_});
    const double dt = s.frequency / rate_;
    double square = phase_ < 0.5 ? 1.0 : -1.0;
    square += blep(phase_, dt);
    square -= blep(wrap(phase_ + 0.5), dt);
    phase_ = wrap(phase_ + dt);
    return 0.25 * level_ * square;
}

double Synth::tune_sample(const Segment& s) {
    // Every note starts afresh: its own attack, its own bright beginning.
    if (position_ == s.begin) phase_ = mod_phase_ = vib_phase_ = 0;
    const double t = static_cast<double>(position_ - s.begin) / rate_;
    const double left = static_cast<double>(s.end - position_);
    level_ = std::min({1.0, level_ + 1 / tune_attack_, left / tune_release_});
    const double decay = 0.6 + 0.4 * std::exp(-t / 0.15);
    const double depth = 0.7 + 1.8 * std::exp(-t / 0.04);
    // The vibrato comes in gently after the first tenth of a second.
    const double vibrato = 0.0045 * std::clamp((t - 0.12) / 0.15, 0.0, 1.0) * std::sin(two_pi * vib_phase_);
    const double value = std::sin(two_pi * phase_ + depth * std::sin(two_pi * mod_phase_));
    const double step = s.frequency * (1 + vibrato) / rate_;
    phase_ = wrap(phase_ + step);
    mod_phase_ = wrap(mod_phase_ + step);
    vib_phase_ = wrap(vib_phase_ + 5.5 / rate_);
    return 0.3 * level_ * decay * value;
}

void Synth::cut() {
    while (!queue_.empty() && queue_.front().end <= position_) queue_.pop_front();
    if (queue_.empty() || queue_.front().begin > position_) {
        queue_.clear();
        tail_ = static_cast<double>(position_);
        return;
    }
    Segment& s = queue_.front();
    const double fade = s.voice == SoundVoice::beeper ? beeper_fade_ : tune_release_;
    s.end = std::min(s.end, position_ + static_cast<std::int64_t>(std::ceil(fade)));
    queue_.erase(queue_.begin() + 1, queue_.end());
    tail_ = static_cast<double>(s.end);
}

}  // namespace kupra2
