// The sound generator behind the windowed game: tones and tunes laid on a
// timeline of samples and rendered block by block, as an audio device asks
// for them. It knows nothing of the device, so it can be tested by looking
// at the samples it makes.
//
// The timeline is sample-exact: a sound queued before the last queued one
// has been rendered to its end starts on the very next sample after it, so
// a run of short tones lasts exactly the sum of their lengths (fractions of
// a sample carry over from one sound to the next).
//
// Two voices:
//  - the beeper, a square wave with band-limited edges. Tones that follow
//    each other without a gap are one continuous wave that changes pitch
//    in step (as the machine's timer did when it was given a new count);
//    it fades in over 2 ms where it starts from silence and out over 2 ms
//    where silence follows, so it never clicks;
//  - the tune voice, a two-operator FM voice: a sine carrier modulated by a
//    sine of the same pitch whose depth falls after the attack (a bright
//    start that mellows), a soft decay, a touch of vibrato on long notes,
//    and a release inside each note so that repeated notes part.
#pragma once

#include <cstdint>
#include <deque>

namespace kupra2 {

enum class SoundVoice { beeper, tune };

// One sound on the timeline: a tone, or a rest where the frequency is 0,
// of `seconds`, in one of the two voices. Every host turns the game's
// tones, beeps and tunes into these (host/kernel/sound_call.h).
struct Sound {
    double frequency;
    double seconds;
    SoundVoice voice;
};

class Synth {
public:
    explicit Synth(int rate);

    int rate() const { return rate_; }

    // Queues a sound of `seconds` (a rest when the frequency is not
    // audible: 0, negative, or beyond half the rate). Returns the timeline
    // sample at which it ends.
    std::int64_t queue(double frequency, double seconds, SoundVoice voice);
    std::int64_t queue(const Sound& s) { return queue(s.frequency, s.seconds, s.voice); }

    // Renders the next `count` samples into out (mono, about -0.3 to 0.3).
    void render(float* out, int count);

    // Samples rendered since the start.
    std::int64_t position() const { return position_; }
    // Where the last queued sound ends; the position when nothing waits.
    std::int64_t end() const;

    // Ends what is sounding through its own fade and drops what waits.
    void cut();

    // Muted, the timeline runs on as before and only the output fades to
    // silence (and back when unmuted).
    void set_muted(bool muted) { muted_ = muted; }
    bool muted() const { return muted_; }
    // The output level, 0 to 100 percent; like the mute it fades to a new
    // level and leaves the timeline alone. The gain is the square of the
    // fraction, so that equal steps sound about equally large.
    void set_volume(int percent);
    int volume() const { return volume_percent_; }

private:
    struct Segment {
        std::int64_t begin;  // first sample
        std::int64_t end;    // one past the last
        double frequency;    // 0 for a rest
        SoundVoice voice;
    };

    float next_sample();
    // Samples of silence from the position on: before the next sound, or
    // in a rest; 0 where a tone sounds.
    std::int64_t silent_samples();
    double beeper_sample(const Segment& s);
    double tune_sample(const Segment& s);
    // Samples left from the position to where this sound's wave stops:
    // the end of the segment, or further for a beeper tone that runs
    // straight into the next one.
    std::int64_t left_in_run() const;

    int rate_;
    std::deque<Segment> queue_;
    double tail_ = 0;  // exact end of the last queued sound, in samples
    std::int64_t position_ = 0;
    bool muted_ = false;
    int volume_percent_ = 100;
    double volume_ = 1;  // the gain at full volume's place

    // The voices' state.
    double level_ = 0;      // envelope, 0-1
    double phase_ = 0;      // carrier (or square) phase, 0-1
    double mod_phase_ = 0;  // the FM modulator's phase, 0-1
    double vib_phase_ = 0;  // the vibrato's phase, 0-1
    double gain_ = 1;       // output gain, fading with the mute
    // The fades, in samples.
    double beeper_fade_;
    double tune_attack_;
    double tune_release_;
    double mute_fade_;
};

}  // namespace kupra2
