// The browser host's parts that need no browser: its keys (KeyboardEvent
// codes to the game's key strings) and the laying of the Synth's samples on
// the audio clock, driven here by a clock of the test's own.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "host/synth.h"
#include "host/web/sound_scheduler.h"
#include "host/web/web_keys.h"
#include "platform/keys.h"

namespace kupra2 {
namespace {

// --- keys ---------------------------------------------------------------------

TEST(WebKeys, CodesGiveTheGamesKeys) {
    const struct {
        const char* code;
        bool shift, caps;
        std::string key;
    } cases[] = {
        {"ArrowUp", false, false, keys::up},       {"Numpad8", false, false, keys::up},
        {"ArrowDown", false, false, keys::down},   {"Numpad2", false, false, keys::down},
        {"ArrowLeft", false, false, keys::left},   {"Numpad4", false, false, keys::left},
        {"ArrowRight", false, false, keys::right}, {"Numpad6", false, false, keys::right},
        {"Enter", false, false, keys::enter},      {"NumpadEnter", false, false, keys::enter},
        {"Escape", false, false, keys::escape},    {"Space", false, false, " "},
        {"KeyA", false, false, "a"},               {"KeyZ", true, false, "Z"},
        {"KeyQ", false, true, "Q"},                {"KeyQ", true, true, "q"},  // Shift undoes Caps Lock
        {"Digit0", false, false, "0"},             {"Digit7", true, false, "7"},
        {"Numpad5", false, false, "5"},            {"Numpad0", false, false, "0"},
        {"Period", false, false, "."},             {"NumpadDecimal", false, false, "."},
        {"Semicolon", false, false, ";"},
        // Keys the game has no use for, and codes that only look alike.
        {"F5", false, false, ""},                  {"Tab", false, false, ""},
        {"ShiftLeft", true, false, ""},            {"Key", false, false, ""},
        {"KeyAB", false, false, ""},               {"Digit", false, false, ""},
        {"NumpadAdd", false, false, ""},           {"IntlYen", false, false, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(key_string_for_code(c.code, c.shift, c.caps), c.key) << c.code << " " << c.shift << c.caps;
}

TEST(WebKeys, PauseAndCtrlCAreTheQuitKey) {
    EXPECT_TRUE(is_quit_key("Pause", false));
    EXPECT_TRUE(is_quit_key("Pause", true));
    EXPECT_TRUE(is_quit_key("KeyC", true));
    EXPECT_FALSE(is_quit_key("KeyC", false));
    EXPECT_FALSE(is_quit_key("Escape", false));
}

// --- sound on the audio clock -------------------------------------------------------

constexpr int rate = 44100;

using Sounds = std::vector<SoundScheduler::Sound>;

SoundScheduler::Sound tone(double frequency, double seconds) { return {frequency, seconds, SoundVoice::beeper}; }

// The blocks put on one timeline: their samples at the sample each starts on,
// counted from the first block's start.
struct Timeline {
    std::vector<float> samples;
    double start = 0;
    bool gap_or_overlap = false;

    void add(const SoundScheduler::Block& b) {
        if (samples.empty() && start == 0) start = b.when;
        const double at = (b.when - start) * rate;
        const auto offset = static_cast<long>(std::llround(at));
        if (std::abs(at - offset) > 1e-6 || offset != static_cast<long>(samples.size())) gap_or_overlap = true;
        samples.insert(samples.end(), b.samples.begin(), b.samples.end());
    }
    void add(const std::vector<SoundScheduler::Block>& blocks) {
        for (const auto& b : blocks) add(b);
    }
};

// The same sounds queued at once and rendered in one go.
std::vector<float> rendered_in_one_go(const Sounds& sounds, std::size_t count) {
    Synth s(rate);
    for (const auto& x : sounds) s.queue(x.frequency, x.seconds, x.voice);
    std::vector<float> out(count);
    s.render(out.data(), static_cast<int>(count));
    return out;
}

// Plays the sounds as the host does, each a call of its own: queue, pump,
// let the clock run to the call's return (pumping on the way, as the
// host's waits do), then the next call.
Timeline play_calls(SoundScheduler& sched, const Sounds& sounds, double& clock) {
    Timeline t;
    for (const auto& s : sounds) {
        const std::int64_t end = sched.queue({s});
        t.add(sched.pump(clock));
        while (clock < sched.return_time(end)) {
            clock = std::min(sched.return_time(end), std::max(clock + 0.001, std::min(sched.pump_deadline(), sched.return_time(end))));
            t.add(sched.pump(clock));
        }
    }
    // Nothing follows: the last sound's held-back end goes out by itself.
    while (sched.pending()) {
        clock = std::max(clock, sched.pump_deadline());
        t.add(sched.pump(clock));
    }
    return t;
}

TEST(SoundScheduler, CallAfterCallPlaysExactlyWhatTheSynthGivesInOneGo) {
    // The overflow siren's kind of sound: short tones one after the other,
    // one continuous wave; then a tune.
    Sounds sounds;
    for (int i = 0; i < 40; ++i) sounds.push_back(tone(i % 2 ? 1500 : 2000, 0.3 / 18.2));
    sounds.push_back({440, 0.25, SoundVoice::tune});
    sounds.push_back({523.25, 0.25, SoundVoice::tune});
    SoundScheduler sched(rate);
    double clock = 5.0;
    const Timeline t = play_calls(sched, sounds, clock);
    EXPECT_FALSE(t.gap_or_overlap);
    EXPECT_DOUBLE_EQ(t.start, 5.0 + SoundScheduler::start_lead);
    const std::vector<float> expected = rendered_in_one_go(sounds, t.samples.size());
    ASSERT_EQ(t.samples.size(), static_cast<std::size_t>(sched.end()));
    for (std::size_t i = 0; i < expected.size(); ++i) ASSERT_EQ(t.samples[i], expected[i]) << "sample " << i;
}

TEST(SoundScheduler, TheEndOfASoundWaitsForTheNextOne) {
    SoundScheduler sched(rate);
    const std::int64_t end = sched.queue({tone(1000, 0.1)});
    Timeline t;
    t.add(sched.pump(1.0));
    const auto held = static_cast<std::int64_t>(std::ceil(SoundScheduler::holdback * rate));
    EXPECT_EQ(static_cast<std::int64_t>(t.samples.size()), end - held);
    EXPECT_TRUE(sched.pending());
    // The call returns in time for the next sound to follow on: before the
    // held-back samples must go out, and those before they are due.
    const double ends_at = sched.time_of(end);
    EXPECT_NEAR(sched.return_time(end),
                ends_at - SoundScheduler::holdback - SoundScheduler::tail_lead - SoundScheduler::return_slack,
                1.0 / rate);
    EXPECT_LT(sched.return_time(end), sched.pump_deadline());
    EXPECT_LT(sched.pump_deadline(), sched.time_of(end - held));
    // Pumping earlier gives nothing more.
    EXPECT_TRUE(sched.pump(sched.pump_deadline() - 0.002).empty());
    // The next tone, queued in time, carries the wave on; the first tone's
    // end comes with it.
    sched.queue({tone(1200, 0.1)});
    const auto blocks = sched.pump(sched.return_time(end));
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_NEAR(blocks[0].when, sched.time_of(end - held), 1e-9);
}

TEST(SoundScheduler, AloneTheHeldBackEndGoesOutFadedBeforeItIsDue) {
    SoundScheduler sched(rate);
    const std::int64_t end = sched.queue({tone(1000, 0.1)});
    Timeline t;
    t.add(sched.pump(1.0));
    const double deadline = sched.pump_deadline();
    const auto blocks = sched.pump(deadline);
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_GE(blocks[0].when - deadline, SoundScheduler::tail_lead - 1e-9);
    t.add(blocks);
    EXPECT_FALSE(t.gap_or_overlap);
    EXPECT_FALSE(sched.pending());
    ASSERT_EQ(static_cast<std::int64_t>(t.samples.size()), end);
    EXPECT_EQ(t.samples, rendered_in_one_go({tone(1000, 0.1)}, t.samples.size()));
    EXPECT_LT(std::abs(t.samples.back()), 0.01f);  // faded to silence
}

TEST(SoundScheduler, ASoundAfterASilenceOrTooLateStartsJustAheadOfTheClock) {
    SoundScheduler sched(rate);
    sched.queue({tone(1000, 0.05)});
    auto first = sched.pump(2.0);
    ASSERT_FALSE(first.empty());
    EXPECT_DOUBLE_EQ(first[0].when, 2.0 + SoundScheduler::start_lead);
    while (sched.pending()) sched.pump(sched.pump_deadline());
    // A second later the timeline has run dry: the next tone does not start
    // in the past.
    const std::int64_t begin = sched.end();
    sched.queue({tone(1000, 0.05)});
    const auto next = sched.pump(3.5);
    ASSERT_FALSE(next.empty());
    EXPECT_DOUBLE_EQ(next[0].when, 3.5 + SoundScheduler::start_lead);
    EXPECT_DOUBLE_EQ(sched.time_of(begin), 3.5 + SoundScheduler::start_lead);
}

TEST(SoundScheduler, ALongSoundGoesOutInPartsAheadOfTheClock) {
    SoundScheduler sched(rate);
    const std::int64_t end = sched.queue({{440, 5.0, SoundVoice::tune}});
    Timeline t;
    double clock = 0;
    t.add(sched.pump(clock));
    EXPECT_LE(t.samples.size(), static_cast<std::size_t>((SoundScheduler::render_ahead + 0.01) * rate));
    const auto held = static_cast<std::int64_t>(std::ceil(SoundScheduler::holdback * rate));
    while (sched.pending()) {
        const double due = sched.pump_deadline();
        // More comes while what is scheduled still lasts half a second.
        if (static_cast<std::int64_t>(t.samples.size()) < end - held) {
            EXPECT_GE(sched.time_of(static_cast<std::int64_t>(t.samples.size())) - due, 0.49);
        }
        clock = std::max(clock, due);
        t.add(sched.pump(clock));
    }
    EXPECT_FALSE(t.gap_or_overlap);
    EXPECT_EQ(static_cast<std::int64_t>(t.samples.size()), end);
}

TEST(SoundScheduler, ACutDropsTheRestAndTheNextSoundStartsAfresh) {
    SoundScheduler sched(rate);
    sched.queue({{440, 2.0, SoundVoice::tune}, {660, 2.0, SoundVoice::tune}});
    sched.pump(1.0);
    sched.cut();
    EXPECT_FALSE(sched.pending());
    EXPECT_TRUE(sched.pump(1.2).empty());
    sched.queue({tone(800, 0.1)});
    const auto blocks = sched.pump(1.3);
    ASSERT_FALSE(blocks.empty());
    EXPECT_DOUBLE_EQ(blocks[0].when, 1.3 + SoundScheduler::start_lead);
}

}  // namespace
}  // namespace kupra2
