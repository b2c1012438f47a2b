// The sound generator, judged by the samples it makes: lengths on the
// timeline, pitch, the fades at the edges of a sound, the beeper's
// continuous wave across back-to-back tones, muting and cutting.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "host/synth.h"
#include "platform/sound.h"

namespace kupra2 {
namespace {

constexpr int rate = 48000;
constexpr int buffer = 256;  // as the window host's device takes them

// Renders until the timeline is done, in device-sized buffers.
std::vector<float> render_all(Synth& s, std::int64_t extra = buffer) {
    std::vector<float> out;
    const std::int64_t until = s.end() + extra;
    while (s.position() < until) {
        float b[buffer];
        s.render(b, buffer);
        out.insert(out.end(), b, b + buffer);
    }
    return out;
}

// Index of the first and one past the last sample above a whisper.
std::pair<std::size_t, std::size_t> sounding(const std::vector<float>& v) {
    constexpr float whisper = 1e-4f;
    std::size_t first = 0, last = v.size();
    while (first < last && std::fabs(v[first]) < whisper) ++first;
    while (last > first && std::fabs(v[last - 1]) < whisper) --last;
    return {first, last};
}

double peak(const std::vector<float>& v, std::size_t from, std::size_t to) {
    double p = 0;
    for (std::size_t i = from; i < to && i < v.size(); ++i) p = std::max(p, double(std::fabs(v[i])));
    return p;
}

// Frequency by counting sign changes over [from, to).
double crossing_frequency(const std::vector<float>& v, std::size_t from, std::size_t to) {
    int crossings = 0;
    for (std::size_t i = from + 1; i < to; ++i) crossings += (v[i - 1] < 0) != (v[i] < 0);
    return crossings / 2.0 / (double(to - from) / rate);
}

// Frequency from the strongest repetition (autocorrelation) over [from, to),
// for waves that cross zero more than twice a period: the first lag that
// comes near the best repeats, refined to its peak.
double repeat_frequency(const std::vector<float>& v, std::size_t from, std::size_t to) {
    const int lo = rate / 2000, hi = rate / 50;
    std::vector<double> r(hi + 2, 0);
    for (int lag = lo; lag <= hi + 1; ++lag) {
        for (std::size_t i = from; i + lag < to; ++i) r[lag] += double(v[i]) * v[i + lag];
        r[lag] /= double(to - from - lag);
    }
    // Past the first dip: near lag 0 every wave resembles itself.
    int start = lo;
    while (start < hi && r[start] > 0) ++start;
    const double best = *std::max_element(r.begin() + start, r.begin() + hi + 1);
    int lag = start;
    while (r[lag] < 0.9 * best) ++lag;
    while (lag < hi && r[lag + 1] > r[lag]) ++lag;
    const double a = r[lag - 1], b = r[lag], c = r[lag + 1];
    const double shift = (a - c) / (2 * (a - 2 * b + c));
    return rate / (lag + shift);
}

TEST(Synth, BackToBackSoundsFollowEachOtherOnTheVeryNextSample) {
    // The overflow siren: 520 tones of a tenth of a tick, fed the way the
    // window host feeds them, each as the device reaches the last one's end.
    Synth s(rate);
    std::vector<float> out;
    int queued = 0;
    const double seconds = 0.1 * seconds_per_tick;
    while (queued < 520) {
        if (s.position() >= s.end() - 2 * buffer) {
            const int f = 100 - 5 * ((queued / 2) % 13);
            s.queue(queued % 2 ? f + 10 : f, seconds, SoundVoice::beeper);
            ++queued;
            continue;
        }
        float b[buffer];
        s.render(b, buffer);
        out.insert(out.end(), b, b + buffer);
    }
    const double expected = 520 * seconds * rate;
    EXPECT_EQ(s.end(), std::llround(expected));  // fractions of a sample carried, not rounded 520 times
    const std::vector<float> tail = render_all(s);
    out.insert(out.end(), tail.begin(), tail.end());
    const auto [first, last] = sounding(out);
    EXPECT_NEAR(double(last - first), expected, 2);
    // One continuous wave: past its fade in and before its fade out (2 ms
    // each) it never falls quiet.
    long quiet = 0, longest_quiet = 0;
    for (std::size_t i = first + rate / 500; i < last - rate / 500; ++i) {
        quiet = std::fabs(out[i]) < 0.05 ? quiet + 1 : 0;
        longest_quiet = std::max(longest_quiet, quiet);
    }
    EXPECT_LT(longest_quiet, 4);
}

TEST(Synth, ASoundQueuedAfterSilenceStartsOnTheNextSampleRendered) {
    Synth s(rate);
    float b[1000];
    s.render(b, 1000);
    const std::int64_t end = s.queue(beep_frequency, 0.01, SoundVoice::beeper);
    EXPECT_EQ(end, 1000 + 480);
    const std::vector<float> out = render_all(s);
    EXPECT_LE(sounding(out).first, 1u);  // the wave's first sample is its zero
}

TEST(Synth, TheSamplesDoNotDependOnHowManyTheDeviceTakesAtATime) {
    // Silence before, between and after the sounds, a rest, both voices,
    // and a mute that fades out and back in the middle of the silence.
    auto run = [](int block) {
        Synth s(rate);
        std::vector<float> out(static_cast<std::size_t>(rate));
        auto render_to = [&](std::size_t to) {
            while (s.position() < static_cast<std::int64_t>(to)) {
                const auto n = std::min<std::int64_t>(block, static_cast<std::int64_t>(to) - s.position());
                s.render(out.data() + s.position(), static_cast<int>(n));
            }
        };
        render_to(1000);
        s.queue(beep_frequency, 0.05, SoundVoice::beeper);
        s.queue(0, 0.02, SoundVoice::beeper);
        s.queue(660, 0.05, SoundVoice::beeper);
        s.queue(440, 0.1, SoundVoice::tune);
        render_to(20000);
        s.set_muted(true);
        render_to(20100);
        s.set_muted(false);
        s.queue(880, 0.1, SoundVoice::tune);
        render_to(out.size());
        return out;
    };
    const std::vector<float> one = run(1);
    EXPECT_GT(peak(one, 1000, 4000), 0.2);
    EXPECT_EQ(peak(one, 0, 1000), 0.0);
    for (const int block : {7, 256, 4096}) {
        const std::vector<float> out = run(block);
        for (std::size_t i = 0; i < one.size(); ++i) ASSERT_EQ(out[i], one[i]) << block << " at " << i;
    }
}

TEST(Synth, ToneAndTunePitches) {
    struct Case {
        const char* what;
        double frequency;
        SoundVoice voice;
    };
    for (const Case c :
         {Case{"the beep", beep_frequency, SoundVoice::beeper}, Case{"a low tone", 500, SoundVoice::beeper},
          Case{"the siren's lowest", 40, SoundVoice::beeper}, Case{"a tune's A", 440, SoundVoice::tune},
          Case{"a tune's low C", note_frequency(2, 0), SoundVoice::tune}}) {
        SCOPED_TRACE(c.what);
        Synth s(rate);
        s.queue(c.frequency, 0.5, SoundVoice(c.voice));
        const std::vector<float> out = render_all(s);
        const std::size_t from = rate / 20, to = rate * 9 / 20;
        const double measured = c.voice == SoundVoice::beeper ? crossing_frequency(out, from, to)
                                                              : repeat_frequency(out, from, to);
        EXPECT_NEAR(measured, c.frequency, c.frequency * 0.01 + 2.5);
    }
}

TEST(Synth, NoSoundStartsOrEndsWithAClick) {
    // A click is a sound that starts or stops at full strength: here the
    // first and last quarter millisecond of each stay far below the peak.
    struct Case {
        const char* what;
        double frequency;
        double seconds;
        SoundVoice voice;
    };
    const std::size_t edge = rate / 4000;
    for (const Case c : {Case{"the beep", beep_frequency, beep_ticks * seconds_per_tick, SoundVoice::beeper},
                         Case{"a siren tone alone", 40, 0.1 * seconds_per_tick, SoundVoice::beeper},
                         Case{"a tone of 1500 Hz", 1500, 0.3 * seconds_per_tick, SoundVoice::beeper},
                         Case{"a tune note", 523.25, 0.24, SoundVoice::tune}}) {
        SCOPED_TRACE(c.what);
        Synth s(rate);
        s.queue(c.frequency, c.seconds, c.voice);
        const std::vector<float> out = render_all(s);
        const auto [first, last] = sounding(out);
        ASSERT_LT(first + 4 * edge, last);
        const double top = peak(out, first, last);
        EXPECT_GT(top, 0.15);
        EXPECT_LT(peak(out, first, first + edge), 0.25 * top);
        EXPECT_LT(peak(out, last - edge, last), 0.25 * top);
    }
}

TEST(Synth, BackToBackBeeperTonesAreOneWaveButTuneNotesPart) {
    // Two beeper tones in a row (the selector's two-tone step) change pitch
    // without a dip; two tune notes of one pitch part, so both are heard.
    for (const SoundVoice voice : {SoundVoice::beeper, SoundVoice::tune}) {
        Synth s(rate);
        s.queue(500, 0.05, voice);
        const std::int64_t boundary = s.queue(voice == SoundVoice::beeper ? 800 : 500, 0.05, voice) - 2400;
        const std::vector<float> out = render_all(s);
        const double around = peak(out, boundary - 12, boundary + 12);  // a quarter millisecond either side
        if (voice == SoundVoice::beeper)
            EXPECT_GT(around, 0.2) << "the beeper dips between its tones";
        else
            EXPECT_LT(around, 0.05) << "the tune's notes run together";
    }
}

TEST(Synth, MutedTheTimelineRunsOnInSilence) {
    Synth s(rate), loud(rate);
    s.set_muted(true);
    EXPECT_EQ(s.queue(beep_frequency, 0.1, SoundVoice::beeper), loud.queue(beep_frequency, 0.1, SoundVoice::beeper));
    const std::vector<float> muted = render_all(s), heard = render_all(loud);
    EXPECT_EQ(s.position(), loud.position());
    EXPECT_EQ(peak(muted, rate / 100, muted.size()), 0.0);  // silent once the output has faded
    EXPECT_GT(peak(heard, 0, heard.size()), 0.2);
    s.set_muted(false);
    s.queue(beep_frequency, 0.1, SoundVoice::beeper);
    EXPECT_GT(peak(render_all(s), 0, rate / 10), 0.2);
}

TEST(Synth, TheVolumeScalesTheOutputByItsSquareAndLeavesTheTimelineAlone) {
    struct Case {
        int percent;
        double gain;
    };
    for (const Case c : {Case{100, 1.0}, Case{50, 0.25}, Case{10, 0.01}, Case{0, 0.0}, Case{250, 1.0}, Case{-5, 0.0}}) {
        Synth s(rate), full(rate);
        s.set_volume(c.percent);
        EXPECT_EQ(s.volume(), std::clamp(c.percent, 0, 100));
        EXPECT_EQ(s.queue(660, 0.1, SoundVoice::beeper), full.queue(660, 0.1, SoundVoice::beeper));
        const std::vector<float> quiet = render_all(s), loud = render_all(full);
        ASSERT_EQ(quiet.size(), loud.size());
        // Past the first fade, every sample is the full one times the gain.
        for (std::size_t i = rate / 100; i < quiet.size(); ++i)
            ASSERT_NEAR(quiet[i], loud[i] * c.gain, 1e-6) << c.percent << "% at sample " << i;
    }
}

TEST(Synth, ACutEndsTheSoundSoonAndSoftlyAndDropsWhatWaits) {
    for (const SoundVoice voice : {SoundVoice::beeper, SoundVoice::tune}) {
        Synth s(rate);
        s.queue(880, 1.0, voice);
        s.queue(660, 1.0, voice);
        std::vector<float> out(rate / 10);
        s.render(out.data(), static_cast<int>(out.size()));
        const std::int64_t at = s.position();
        s.cut();
        EXPECT_LE(s.end(), at + rate * 15 / 1000);
        const std::vector<float> rest = render_all(s, rate / 10);
        const auto [first, last] = sounding(rest);
        EXPECT_LE(first, 1u);
        EXPECT_LE(last, std::size_t(rate * 15 / 1000));
        EXPECT_LT(peak(rest, last - rate / 4000, last), 0.05);
    }
}

}  // namespace
}  // namespace kupra2
