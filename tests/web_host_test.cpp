// The browser host's parts that need no browser: its keys (KeyboardEvent
// codes to the game's key strings) and the laying of the Synth's samples on
// the audio clock, driven here by a clock of the test's own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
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
        {"ArrowUp", false, false, keys::up},
        {"Numpad8", false, false, keys::up},
        {"ArrowDown", false, false, keys::down},
        {"Numpad2", false, false, keys::down},
        {"ArrowLeft", false, false, keys::left},
        {"Numpad4", false, false, keys::left},
        {"ArrowRight", false, false, keys::right},
        {"Numpad6", false, false, keys::right},
        {"Enter", false, false, keys::enter},
        {"NumpadEnter", false, false, keys::enter},
        {"Escape", false, false, keys::escape},
        {"Space", false, false, " "},
        {"KeyA", false, false, "a"},
        {"KeyZ", true, false, "Z"},
        {"KeyQ", false, true, "Q"},
        {"KeyQ", true, true, "q"},  // Shift undoes Caps Lock
        {"Digit0", false, false, "0"},
        {"Digit7", true, false, "7"},
        {"Numpad5", false, false, "5"},
        {"Numpad0", false, false, "0"},
        {"Period", false, false, "."},
        {"NumpadDecimal", false, false, "."},
        {"Semicolon", false, false, ";"},
        // Keys the game has no use for, and codes that only look alike.
        {"F5", false, false, ""},
        {"Tab", false, false, ""},
        {"ShiftLeft", true, false, ""},
        {"Key", false, false, ""},
        {"KeyAB", false, false, ""},
        {"Digit", false, false, ""},
        {"NumpadAdd", false, false, ""},
        {"IntlYen", false, false, ""},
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

using Sounds = std::vector<Sound>;

Sound tone(double frequency, double seconds) { return {frequency, seconds, SoundVoice::beeper}; }

// The blocks handed over, without those called back, put on one timeline:
// their samples at the sample each starts on, counted from the first
// block's start.
struct Timeline {
    std::vector<SoundScheduler::Block> blocks;
    int called_back = 0;

    void add(SoundScheduler::Batch batch) {
        for (std::uint64_t id : batch.called_back) {
            const auto it = std::find_if(blocks.begin(), blocks.end(), [&](const auto& b) { return b.id == id; });
            ASSERT_NE(it, blocks.end()) << "a block called back was never handed over";
            ASSERT_TRUE(it->provisional) << "only a provisional block is called back";
            blocks.erase(it);
            ++called_back;
        }
        for (auto& b : batch.blocks) blocks.push_back(std::move(b));
    }
    double start() const { return blocks.empty() ? 0 : blocks.front().when; }
    // The samples end to end; false when a block does not start where the
    // one before it ended.
    bool joined(std::vector<float>& out) const {
        out.clear();
        for (const auto& b : blocks) {
            const double at = (b.when - start()) * rate;
            if (std::abs(at - std::llround(at)) > 1e-6 || std::llround(at) != static_cast<long long>(out.size()))
                return false;
            out.insert(out.end(), b.samples.begin(), b.samples.end());
        }
        return true;
    }
    std::vector<float> samples() const {
        std::vector<float> out;
        EXPECT_TRUE(joined(out)) << "a gap or an overlap between blocks";
        return out;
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
            clock = std::min(sched.return_time(end), std::max(clock + 0.001, sched.pump_deadline()));
            t.add(sched.pump(clock));
        }
    }
    // Nothing follows: the last sound's provisional end stands.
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
    EXPECT_DOUBLE_EQ(t.start(), 5.0 + SoundScheduler::start_lead);
    EXPECT_EQ(t.called_back, 41);  // every provisional end but the last
    const std::vector<float> got = t.samples();
    ASSERT_EQ(static_cast<std::int64_t>(got.size()), sched.end());
    const std::vector<float> expected = rendered_in_one_go(sounds, got.size());
    for (std::size_t i = 0; i < expected.size(); ++i) ASSERT_EQ(got[i], expected[i]) << "sample " << i;
}

TEST(SoundScheduler, TheEndOfASoundIsCalledBackWhenTheNextComesInTime) {
    SoundScheduler sched(rate);
    const std::int64_t end = sched.queue({tone(1000, 0.1)});
    Timeline t;
    t.add(sched.pump(1.0));
    const auto held = static_cast<std::int64_t>(std::ceil(SoundScheduler::holdback * rate));
    ASSERT_EQ(t.blocks.size(), 2u);
    EXPECT_FALSE(t.blocks[0].provisional);
    EXPECT_TRUE(t.blocks[1].provisional);
    EXPECT_EQ(static_cast<std::int64_t>(t.blocks[1].samples.size()), held);
    // The call returns in time for the next sound to follow on.
    const double ends_at = sched.time_of(end);
    EXPECT_NEAR(sched.return_time(end),
                ends_at - SoundScheduler::holdback - SoundScheduler::call_back_lead - SoundScheduler::return_slack,
                1.0 / rate);
    EXPECT_LT(sched.return_time(end), sched.pump_deadline());
    // The next tone, queued in time, calls the faded end back and carries
    // the wave on from where it began.
    sched.queue({tone(1200, 0.1)});
    const SoundScheduler::Batch next = sched.pump(sched.return_time(end));
    ASSERT_EQ(next.called_back.size(), 1u);
    EXPECT_EQ(next.called_back[0], t.blocks[1].id);
    ASSERT_FALSE(next.blocks.empty());
    EXPECT_NEAR(next.blocks[0].when, t.blocks[1].when, 1e-9);
}

TEST(SoundScheduler, AloneTheFadedEndPlays) {
    SoundScheduler sched(rate);
    const std::int64_t end = sched.queue({tone(1000, 0.1)});
    Timeline t;
    t.add(sched.pump(1.0));
    EXPECT_TRUE(sched.pending());
    // Once it can no longer be called back it stands, and nothing is left.
    t.add(sched.pump(sched.pump_deadline()));
    EXPECT_FALSE(sched.pending());
    const std::vector<float> got = t.samples();
    ASSERT_EQ(static_cast<std::int64_t>(got.size()), end);
    EXPECT_EQ(got, rendered_in_one_go({tone(1000, 0.1)}, got.size()));
    EXPECT_LT(std::abs(got.back()), 0.01f);  // faded to silence
}

TEST(SoundScheduler, ASoundThatComesTooLateFollowsTheFadedEnd) {
    // The game was busy: the first tone ends as though nothing followed, and
    // the second starts from silence, right after it while it can.
    SoundScheduler sched(rate);
    const std::int64_t end = sched.queue({tone(1000, 0.1)});
    Timeline t;
    t.add(sched.pump(1.0));
    const double too_late = sched.time_of(end) - SoundScheduler::holdback - SoundScheduler::call_back_lead / 2;
    sched.queue({tone(1200, 0.1)});
    t.add(sched.pump(too_late));
    EXPECT_EQ(t.called_back, 0);
    while (sched.pending()) t.add(sched.pump(std::max(too_late, sched.pump_deadline())));
    Synth s(rate);
    std::vector<float> expected(static_cast<std::size_t>(sched.end()));
    s.queue(1000, 0.1, SoundVoice::beeper);
    s.render(expected.data(), static_cast<int>(end));
    s.queue(1200, 0.1, SoundVoice::beeper);
    s.render(expected.data() + end, static_cast<int>(expected.size() - end));
    EXPECT_EQ(t.samples(), expected);
}

TEST(SoundScheduler, ASoundAfterASilenceStartsJustAheadOfTheClock) {
    SoundScheduler sched(rate);
    sched.queue({tone(1000, 0.05)});
    const auto first = sched.pump(2.0);
    ASSERT_FALSE(first.blocks.empty());
    EXPECT_DOUBLE_EQ(first.blocks[0].when, 2.0 + SoundScheduler::start_lead);
    while (sched.pending()) sched.pump(sched.pump_deadline());
    // A second later the timeline has run dry: the next tone does not start
    // in the past.
    const std::int64_t begin = sched.end();
    sched.queue({tone(1000, 0.05)});
    const auto next = sched.pump(3.5);
    ASSERT_FALSE(next.blocks.empty());
    EXPECT_DOUBLE_EQ(next.blocks[0].when, 3.5 + SoundScheduler::start_lead);
    EXPECT_DOUBLE_EQ(sched.time_of(begin), 3.5 + SoundScheduler::start_lead);
}

TEST(SoundScheduler, ALongSoundGoesOutInPartsAheadOfTheClock) {
    SoundScheduler sched(rate);
    const std::int64_t end = sched.queue({{440, 5.0, SoundVoice::tune}});
    Timeline t;
    double clock = 0;
    t.add(sched.pump(clock));
    EXPECT_LE(t.samples().size(), static_cast<std::size_t>((SoundScheduler::render_ahead + 0.01) * rate));
    const auto held = static_cast<std::int64_t>(std::ceil(SoundScheduler::holdback * rate));
    while (sched.pending()) {
        const double due = sched.pump_deadline();
        const auto handed = static_cast<std::int64_t>(t.samples().size());
        // More comes while what is scheduled still lasts half a second.
        if (handed < end - held) {
            EXPECT_GE(sched.time_of(handed) - due, 0.49);
        }
        clock = std::max(clock, due);
        t.add(sched.pump(clock));
    }
    EXPECT_EQ(static_cast<std::int64_t>(t.samples().size()), end);
}

// A clock that moves in steps, as Firefox's does: its reading is the last
// step passed. The host waits on the reading; what plays is the true time.
// Set the clock's step, every block is handed over before the true time
// reaches it and every provisional end is called back before it starts, so
// call after call still plays what the Synth gives in one go. Left unset,
// the calls return too late for the next sound to follow on (or blocks go
// out late): the wave breaks.
TEST(SoundScheduler, AClockInStepsIsAllowedFor) {
    const double step = 0.017;
    Sounds sounds;
    for (int i = 0; i < 24; ++i) sounds.push_back(tone(i % 3 ? 1278 : 592, 1 / 18.2));
    for (const bool allowed : {true, false}) {
        SCOPED_TRACE(allowed ? "the step allowed for" : "the step not allowed for");
        SoundScheduler sched(rate);
        if (allowed) sched.set_clock_step(step);
        double t = 7.0;  // the true time
        auto reading = [&] { return std::floor(t / step) * step; };
        Timeline got;
        int late = 0;
        std::map<std::uint64_t, double> provisional_at;  // id: when it starts
        auto hand = [&](const SoundScheduler::Batch& b) {
            for (std::uint64_t id : b.called_back)
                if (provisional_at.at(id) <= t) ++late;
            for (const auto& block : b.blocks) {
                if (block.when <= t) ++late;
                if (block.provisional) provisional_at[block.id] = block.when;
            }
            got.add(b);
        };
        for (const auto& s : sounds) {
            const std::int64_t end = sched.queue({s});
            hand(sched.pump(reading()));
            while (reading() < sched.return_time(end)) {
                t += 0.001;  // the host's timers
                if (reading() >= sched.pump_deadline()) hand(sched.pump(reading()));
            }
            hand(sched.pump(reading()));
        }
        while (sched.pending()) {
            t += 0.001;
            if (reading() >= sched.pump_deadline()) hand(sched.pump(reading()));
        }
        if (allowed) {
            EXPECT_EQ(late, 0);
            EXPECT_EQ(got.called_back, static_cast<int>(sounds.size()) - 1);
            const std::vector<float> samples = got.samples();
            ASSERT_EQ(static_cast<std::int64_t>(samples.size()), sched.end());
            EXPECT_EQ(samples, rendered_in_one_go(sounds, samples.size()));
        } else {
            EXPECT_TRUE(late > 0 || got.called_back < static_cast<int>(sounds.size()) - 1) << got.called_back;
        }
    }
}

TEST(SoundScheduler, ACutDropsTheRestAndTheNextSoundStartsAfresh) {
    SoundScheduler sched(rate);
    sched.queue({{440, 2.0, SoundVoice::tune}, {660, 2.0, SoundVoice::tune}});
    sched.pump(1.0);
    sched.cut();
    EXPECT_FALSE(sched.pending());
    EXPECT_TRUE(sched.pump(1.2).blocks.empty());
    sched.queue({tone(800, 0.1)});
    const auto next = sched.pump(1.3);
    ASSERT_FALSE(next.blocks.empty());
    EXPECT_DOUBLE_EQ(next.blocks[0].when, 1.3 + SoundScheduler::start_lead);
}

}  // namespace
}  // namespace kupra2
