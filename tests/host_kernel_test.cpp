// The host kernel's policy, on a device of the test's own whose clock moves
// only when the kernel waits: the rests of empty polls and the long rest,
// paces that give way to a key, at most 60 presents a second with a key's
// effect out at once and only the rows that changed, holds that keep the
// game in its call and start its time again where it stopped, sound calls
// that last their sound (or its length in silence) and give up on the quit
// key, the quit signals, the last screen, and a replay played over it.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "host/kernel/host_kernel.h"
#include "host/pacing.h"
#include "host/replay/game_log.h"
#include "host/replay/player.h"
#include "platform/display.h"
#include "platform/keys.h"
#include "platform/number_format.h"
#include "platform/screen.h"
#include "platform/sound.h"

namespace kupra2 {
namespace {

// A device whose clock is the test's: a wait moves it on to `until`, or to
// the first event planned before that, which it then reports.
class FakeDevice : public Device {
public:
    struct Planned {
        double at;
        std::function<void(Events&)> happen;
    };
    struct Shown {
        double at;
        int first, last;
        bool whole;
        double key_waited, key_arrived;
        int left, right;
    };

    double t = 0;
    std::vector<Planned> plan;  // in time order
    std::vector<double> waits;  // the length of every wait
    std::vector<Shown> shown;
    bool holding = false;
    std::vector<bool> sound_paused;
    // The sound output: none, or one that plays at the clock's pace and lets
    // a call return `lead` seconds before its sound's end.
    bool has_sound = false;
    double lead = 0.005;
    double starting_until = -1;  // the output starts until then
    double sound_end = 0;
    std::vector<std::pair<std::string, bool>> ended;  // what, played

    void at(double when, std::function<void(Events&)> happen) { plan.push_back({when, std::move(happen)}); }

    double now() override { return t; }
    void wait(double until, Events& events) override {
        const double from = t;
        // The end of a sound ends a wait, as a device's would.
        if (has_sound && t < sound_end - lead) until = std::min(until, sound_end - lead);
        bool happened = false;
        while (!plan.empty() && plan.front().at <= std::max(until, t)) {
            t = std::max(t, plan.front().at);
            auto happen = std::move(plan.front().happen);
            plan.erase(plan.begin());
            happen(events);
            happened = true;
        }
        if (!happened) t = std::max(t, until);
        waits.push_back(t - from);
    }
    bool held() const override { return holding; }
    // The picture the device shows, row by row as the presents give it; a
    // box of its own drawn over it while `overlay` is on; no pixels while
    // `ready` is off.
    std::vector<std::uint32_t> picture = std::vector<std::uint32_t>(std::size_t{Display::width} * Display::height);
    bool overlay = false;
    bool ready = true;
    bool prepare_present(bool&) override { return ready; }
    void draw_over(std::uint32_t* frame) override {
        if (!overlay) return;
        for (int y = 100; y < 140; ++y)
            for (int x = 200; x < 300; ++x) frame[y * Display::width + x] = 0xABCDEF;
    }
    // Only the columns the present names are copied: the picture stays
    // right only if they hold every difference.
    void present(const std::uint32_t* frame, int first, int last, const Present& how) override {
        shown.push_back({t, first, last, how.whole, how.key_waited, how.key_arrived, how.left, how.right});
        for (int y = first; y < last; ++y)
            std::copy(frame + y * Display::width + how.left, frame + y * Display::width + how.right,
                      picture.begin() + y * Display::width + how.left);
    }
    bool start_sound(const SoundCall& call) override {
        if (!has_sound) return false;
        sound_end = std::max(sound_end, t) + call.seconds;
        return true;
    }
    bool sound_played() override { return t >= sound_end - lead; }
    bool sound_starting() override { return t < starting_until; }
    void sound_ended(const SoundCall& call, bool played) override { ended.emplace_back(call.what, played); }
    void pause_sound(bool paused) override { sound_paused.push_back(paused); }
};

class HostKernelTest : public testing::Test {
protected:
    void SetUp() override { make({}); }
    void make(HostKernel::Options options) {
        kernel_ = std::make_unique<HostKernel>(device_, options);
        kernel_->attach(screen_);
    }
    // Something new on the screen, in row y.
    void draw(int y) {
        ++colour_;
        screen_.gfx.draw_line({5, double(y)}, {5, double(y)}, colour_ % 15 + 1);
    }
    double timed(const std::function<void()>& call) {
        const double start = device_.t;
        call();
        return device_.t - start;
    }

    FakeDevice device_;
    Screen screen_;
    std::unique_ptr<HostKernel> kernel_;
    int colour_ = 0;
};

TEST_F(HostKernelTest, EmptyPollsRestAMillisecondThenAFrameOnceThePlayerIsThinking) {
    kernel_->poll_key();  // the first present is out of the way
    device_.t += 1;
    draw(10);
    kernel_->poll_key();
    const double first = timed([&] {
        for (int i = 0; i < HostKernel::polls_before_long_rest; ++i) kernel_->poll_key();
    });
    EXPECT_NEAR(first, HostKernel::polls_before_long_rest * HostKernel::short_rest, 1e-9);
    EXPECT_NEAR(timed([&] { kernel_->poll_key(); }), HostKernel::long_rest, 1e-9);
    // Something drawn: the player is watching again.
    draw(10);
    kernel_->poll_key();
    EXPECT_NEAR(timed([&] { kernel_->poll_key(); }), HostKernel::short_rest, 1e-9);
}

TEST_F(HostKernelTest, AKeyEndsARestAtOnceAndComesOutInOrder) {
    for (int i = 0; i < 300; ++i) kernel_->poll_key();
    const double at = device_.t + 0.004;
    device_.at(at, [](Events& e) {
        e.key(keys::left, 0);
        e.key(keys::enter, 0);
    });
    EXPECT_EQ(kernel_->poll_key(), keys::left);
    EXPECT_DOUBLE_EQ(device_.t, at);
    // A waiting key: no rest.
    EXPECT_EQ(timed([&] { EXPECT_EQ(kernel_->poll_key(), keys::enter); }), 0);
}

TEST_F(HostKernelTest, APollStraightAfterAPaceHasHadItsRest) {
    kernel_->poll_key();
    kernel_->pace(0.1);
    EXPECT_EQ(timed([&] { kernel_->poll_key(); }), 0);
    EXPECT_NEAR(timed([&] { kernel_->poll_key(); }), HostKernel::short_rest, 1e-9);
}

TEST_F(HostKernelTest, ALongPaceGivesWayToAWaitingKeyAShortOneDoesNot) {
    struct Case {
        double pace, key_at, lasts;
    };
    const Case cases[] = {
        {0.5, 0.1, 0.1},      // the title's colour step
        {0.01, 0.002, 0.01},  // a falling piece's step, shorter than a frame
        {0.5, 0.7, 0.5},      // no key meanwhile
    };
    kernel_->poll_key();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pace);
        const double start = device_.t;
        device_.at(start + c.key_at, [](Events& e) { e.key(keys::down, 0); });
        EXPECT_NEAR(timed([&] { kernel_->pace(c.pace); }), c.lasts, 1e-9);
        device_.t = start + 1;
        while (!kernel_->poll_key().empty()) {
        }
    }
}

TEST_F(HostKernelTest, AtMostSixtyPresentsASecondButAKeysEffectAtOnce) {
    kernel_->poll_key();
    device_.shown.clear();
    const double start = device_.t;
    while (device_.t < start + 1) {
        draw(20);
        kernel_->poll_key();
    }
    EXPECT_GE(device_.shown.size(), 55u);
    EXPECT_LE(device_.shown.size(), 61u);
    // A key taken, its effect drawn: the next look presents it, though a
    // frame has not passed since the last present.
    device_.t += 1;
    draw(20);
    kernel_->poll_key();
    const std::size_t before = device_.shown.size();
    const double last_present = device_.shown.back().at;
    const double arrived = device_.t;
    device_.at(device_.t + 0.001, [&](Events& e) { e.key(keys::enter, arrived); });
    EXPECT_EQ(kernel_->poll_key(), keys::enter);
    draw(30);
    kernel_->poll_key();
    ASSERT_EQ(device_.shown.size(), before + 1);
    EXPECT_LT(device_.shown.back().at - last_present, HostKernel::frame_seconds / 2);
    EXPECT_NEAR(device_.shown.back().key_waited, device_.shown.back().at - arrived, 1e-9);
    EXPECT_EQ(device_.shown.back().key_arrived, arrived);
    EXPECT_EQ(kernel_->figures().keys_shown, 1);
}

TEST_F(HostKernelTest, OnlyTheRowsThatChangedArePresentedAllOfThemAtFirstAndAfterARepaint) {
    kernel_->poll_key();
    ASSERT_EQ(device_.shown.size(), 1u);
    EXPECT_TRUE(device_.shown[0].whole);
    EXPECT_EQ(device_.shown[0].first, 0);
    EXPECT_EQ(device_.shown[0].last, Display::height);
    device_.t += 1;
    draw(17);
    draw(42);
    kernel_->poll_key();
    ASSERT_EQ(device_.shown.size(), 2u);
    EXPECT_FALSE(device_.shown[1].whole);
    EXPECT_EQ(device_.shown[1].first, 17);
    EXPECT_EQ(device_.shown[1].last, 43);
    // The device lost its picture: every row again, though nothing changed.
    device_.t += 1;
    device_.at(device_.t, [](Events& e) { e.repaint(); });
    kernel_->poll_key();
    kernel_->poll_key();
    ASSERT_EQ(device_.shown.size(), 3u);
    EXPECT_TRUE(device_.shown[2].whole);
}

// Only the rows the game wrote are composed again, yet the device's picture
// is always the whole screen with the device's drawing over it: as the game
// draws and writes, as that drawing comes and goes, and after presents the
// device could not take.
TEST_F(HostKernelTest, TheDevicesPictureIsAlwaysTheWholeScreenThoughOnlyWrittenRowsAreComposed) {
    auto expected = [&] {
        std::vector<std::uint32_t> f(device_.picture.size());
        compose_frame(screen_, f.data());
        device_.draw_over(f.data());
        return f;
    };
    for (int step = 0; step < 60; ++step) {
        device_.t += 1;
        switch (step % 6) {
            case 0: draw(120 + step); break;
            case 1: screen_.text.write_at(1 + step % 25, 20, "kupra"); break;
            case 2:
                // The device's drawing comes or goes, as its message would.
                device_.at(device_.t, [this](Events& e) {
                    device_.overlay = !device_.overlay;
                    e.redraw();
                });
                break;
            case 3:
                // The next change after the device has pixels again shows.
                device_.ready = step % 4 != 3;
                draw(200 + step);
                break;
            case 4: screen_.gfx.fill_box({190, 95}, {320, 150}, step % 15 + 1); break;
            default: screen_.gfx.set_palette(step % 16, step * 37);
        }
        kernel_->poll_key();
        kernel_->poll_key();
        if (device_.ready) {
            ASSERT_EQ(device_.picture, expected()) << "step " << step;
        }
    }
    // Most presents carried part of the picture.
    int partial = 0;
    for (const auto& s : device_.shown) partial += s.last - s.first < Display::height;
    EXPECT_GT(partial, 20);
}

TEST_F(HostKernelTest, AHoldKeepsTheGameInItsCallWhoseTimeStartsAgainWhereItStopped) {
    device_.has_sound = true;
    struct Case {
        const char* call;
        std::function<void(HostKernel&)> run;
        double seconds;
    };
    const Case cases[] = {
        {"a pace", [](HostKernel& k) { k.pace(0.2); }, 0.2},
        {"a tone", [](HostKernel& k) { k.play_tone(1000, 2); }, 2 * seconds_per_tick - 0.005},
        {"a key poll", [](HostKernel& k) { k.poll_key(); }, 0},
    };
    kernel_->poll_key();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        device_.sound_paused.clear();
        const double start = device_.t;
        device_.at(start, [&](Events&) { device_.holding = true; });
        device_.at(start + 0.6, [&](Events&) { device_.holding = false; });
        // The tone is queued before the hold: the device's sound ends later
        // by the hold's length, as a paused device's would.
        device_.at(start + 0.6, [&](Events&) { device_.sound_end += 0.6; });
        const double took = timed([&] { c.run(*kernel_); });
        EXPECT_GE(took, 0.6 + c.seconds - 1e-9);
        EXPECT_LE(took, 0.6 + c.seconds + 0.021);
        EXPECT_EQ(device_.sound_paused, (std::vector<bool>{true, false}));
        device_.t += 1;
    }
}

TEST_F(HostKernelTest, ASoundCallLastsItsSoundOrItsLengthInSilenceAndGivesUpOnTheQuitKey) {
    kernel_->poll_key();
    const double tone = 10 * seconds_per_tick;
    // No sound output: the length, in silence.
    EXPECT_NEAR(timed([&] { kernel_->play_tone(440, 10); }), tone, 1e-9);
    // A sound output: until the output lets the call go.
    device_.has_sound = true;
    EXPECT_NEAR(timed([&] { kernel_->play_tone(440, 10); }), tone - device_.lead, 1e-9);
    // The quit key half way: the call returns, the sound is stopped.
    device_.at(device_.t + tone / 2, [](Events& e) { e.quit(); });
    EXPECT_NEAR(timed([&] { kernel_->play_tone(880, 10); }), tone / 2, 1e-9);
    ASSERT_EQ(device_.ended.size(), 3u);
    EXPECT_EQ(device_.ended[0], std::pair(std::string("tone 440 10"), false));
    EXPECT_EQ(device_.ended[1], std::pair(std::string("tone 440 10"), true));
    EXPECT_EQ(device_.ended[2], std::pair(std::string("tone 880 10"), false));
    EXPECT_TRUE(kernel_->quit_pending());
}

TEST_F(HostKernelTest, ASoundOutputThatStopsDoesNotHangTheGame) {
    kernel_->poll_key();
    device_.has_sound = true;
    device_.lead = -1000;  // it never lets a call go
    EXPECT_NEAR(timed([&] { kernel_->beep(); }), beep_ticks * seconds_per_tick + HostKernel::stalled_sound_slack, 1e-9);
    EXPECT_EQ(device_.ended.back(), std::pair(std::string("beep"), false));
}

// An output that takes its time to start (the browser's audio, made by the
// very key whose sound is asked for): the call waits for it past the slack,
// and ends once the sound has played; the quit key ends it at once.
TEST_F(HostKernelTest, ASoundOutputThatIsStartingHoldsTheCallUntilItRuns) {
    kernel_->poll_key();
    device_.has_sound = true;
    const double start = device_.t;
    device_.starting_until = start + 3 * HostKernel::stalled_sound_slack;
    // The sound plays from the moment the output runs.
    device_.lead = -(device_.starting_until - start);
    EXPECT_NEAR(timed([&] { kernel_->beep(); }), device_.starting_until - start + beep_ticks * seconds_per_tick, 1e-9);
    EXPECT_EQ(device_.ended.back(), std::pair(std::string("beep"), true));
    device_.starting_until = device_.t + 100;
    device_.lead = -1000;
    device_.at(device_.t + 2, [](Events& e) { e.quit(); });
    EXPECT_NEAR(timed([&] { kernel_->beep(); }), 2, 1e-9);
    EXPECT_EQ(device_.ended.back(), std::pair(std::string("beep"), false));
}

TEST_F(HostKernelTest, TheToneTheBeepAndTheTuneAreTheSynthsSoundsWithTheHeadlessLogsLine) {
    ToneLines lines;
    const SoundCall tone = tone_call(2000, 0.3, lines);
    EXPECT_EQ(tone.what, "tone 2000 0.3");
    ASSERT_EQ(tone.sounds.size(), 1u);
    EXPECT_EQ(tone.sounds[0].voice, SoundVoice::beeper);
    EXPECT_DOUBLE_EQ(tone.seconds, 0.3 * seconds_per_tick);
    EXPECT_EQ(beep_call().what, "beep");
    EXPECT_DOUBLE_EQ(beep_call().sounds[0].frequency, beep_frequency);
    const SoundCall tune = music_call("T120CD", {{262, 0.5}, {0, 0.25}, {294, -1}});
    EXPECT_EQ(tune.what, "music T120CD");
    ASSERT_EQ(tune.sounds.size(), 3u);
    EXPECT_EQ(tune.sounds[1].voice, SoundVoice::tune);
    // A negative length is none.
    EXPECT_DOUBLE_EQ(tune.seconds, 0.75);
    EXPECT_DOUBLE_EQ(tone_call(100, -5, lines).seconds, 0);
    // A length already written, and more lengths than are kept.
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ(lines.line(100 + i, i / 10.0), "tone " + std::to_string(100 + i) + " " + shortest_decimal(i / 10.0));
    EXPECT_EQ(lines.line(2000, 0.3), "tone 2000 0.3");
    // One frequency at other lengths and one length at other frequencies,
    // in turn and again, and a siren's many tones.
    const struct {
        int frequency;
        double ticks;
        const char* line;
    } tones[] = {{100, 0.1, "tone 100 0.1"}, {110, 0.1, "tone 110 0.1"}, {100, 0.2, "tone 100 0.2"},
                 {100, -0.0, "tone 100 0"},  {100, 0.0, "tone 100 0"},   {-5, 0.1, "tone -5 0.1"}};
    for (int pass = 0; pass < 2; ++pass)
        for (const auto& t : tones) EXPECT_EQ(lines.line(t.frequency, t.ticks), t.line) << pass;
    for (int pass = 0; pass < 2; ++pass)
        for (int f = 100; f >= 40; f -= 5) {
            EXPECT_EQ(lines.line(f, 0.1), "tone " + std::to_string(f) + " 0.1");
            EXPECT_EQ(lines.line(f + 10, 0.1), "tone " + std::to_string(f + 10) + " 0.1");
        }
}

TEST_F(HostKernelTest, AQuitSignalIsTheQuitKey) {
    std::atomic<int> signals{0};
    HostKernel::Options o;
    o.quit_signals = &signals;
    make(o);
    EXPECT_FALSE(kernel_->quit_pending());
    signals = 1;
    EXPECT_TRUE(kernel_->quit_pending());
}

// The quit question: what the device's quit key and a close of the window
// do, for what a quit would lose and the key that answers.
TEST_F(HostKernelTest, AQuitThatWouldLoseSomethingAsksFirstAndTheAnswerQuitsOrGoesOn) {
    struct Case {
        const char* what;
        std::function<void(HostKernel&)> before;  // the game's notices so far
        bool close;                               // the window closed, not the quit key
        std::string answer;                       // the key that answers; empty: none asked
        bool quits;
        HostKernel::Stake stake;
    };
    auto in_game = [](HostKernel& k) { k.game_started({}); };
    auto entry = [](HostKernel& k) {
        k.game_started({});
        k.game_over(3);
    };
    auto no_entry = [](HostKernel& k) {
        k.game_started({});
        k.game_over(0);
    };
    auto saved = [](HostKernel& k) {
        k.game_started({});
        k.game_over(3);
        k.game_ended({});
    };
    const Case cases[] = {
        {"at the title", [](HostKernel&) {}, false, "", true, HostKernel::Stake::none},
        {"a game, Enter", in_game, false, keys::enter, true, HostKernel::Stake::game},
        {"a game, another key", in_game, false, keys::left, false, HostKernel::Stake::game},
        {"a game, the window closed, Enter", in_game, true, keys::enter, true, HostKernel::Stake::game},
        {"a game, the window closed, Esc", in_game, true, keys::escape, false, HostKernel::Stake::game},
        {"an unsaved entry, Enter", entry, false, keys::enter, true, HostKernel::Stake::entry},
        {"an unsaved entry, another key", entry, false, "a", false, HostKernel::Stake::entry},
        {"a game over without a place", no_entry, false, "", true, HostKernel::Stake::none},
        {"the entry saved", saved, false, "", true, HostKernel::Stake::none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        make({});
        kernel_->poll_key();
        c.before(*kernel_);
        EXPECT_EQ(kernel_->stake(), c.stake);
        const double start = device_.t;
        device_.at(start, [&](Events& e) { c.close ? e.close() : e.quit(); });
        if (!c.answer.empty()) {
            device_.at(start + 0.5, [&](Events& e) {
                EXPECT_TRUE(kernel_->asking());
                e.key(c.answer, start + 0.5);
            });
            device_.at(start + 0.6, [](Events& e) { e.key(keys::right, 0); });
        }
        // The question holds the game inside its call until it is answered.
        const double took = timed([&] { kernel_->pace(0.1); });
        EXPECT_FALSE(kernel_->asking());
        EXPECT_EQ(kernel_->quit_pending(), c.quits);
        EXPECT_EQ(kernel_->closed(), c.close && c.quits);
        if (c.answer.empty()) {
            EXPECT_NEAR(took, 0, 1e-9);  // the quit key ends the pace at once
        } else if (!c.quits) {
            // Held for the question, then the pace's own time; the answer
            // never reaches the game, the key after it does.
            EXPECT_GE(took, 0.5 + 0.1 - 1e-9);
            EXPECT_EQ(kernel_->poll_key(), keys::right);
        }
        device_.plan.clear();
        device_.t += 1;
    }
}

TEST_F(HostKernelTest, TheQuitQuestionShowsOverThePictureAndGoesWithoutATrace) {
    std::vector<std::uint32_t> last(static_cast<std::size_t>(Display::width) * Display::height);
    class Capturing : public FakeDevice {
    public:
        std::vector<std::uint32_t>* frame;
        void present(const std::uint32_t* f, int first, int last, const Present& how) override {
            std::copy(f + first * Display::width, f + last * Display::width, frame->begin() + first * Display::width);
            FakeDevice::present(f, first, last, how);
        }
    } device;
    device.frame = &last;
    HostKernel kernel(device, {});
    kernel.attach(screen_);
    screen_.gfx.draw_line({0, 200}, {639, 200}, 7);
    kernel.show_now();
    const std::vector<std::uint32_t> before = last;
    kernel.game_started({});
    std::vector<std::uint32_t> asked;
    device.at(0.01, [](Events& e) { e.quit(); });
    device.at(0.2, [&](Events&) { asked = last; });
    device.at(0.3, [](Events& e) { e.key(keys::up, 0.3); });
    kernel.pace(0.05);
    kernel.show_now();
    ASSERT_EQ(asked.size(), before.size());  // the question held the pace
    EXPECT_NE(asked, before);
    EXPECT_EQ(last, before);
    EXPECT_FALSE(kernel.quit_pending());
}

TEST_F(HostKernelTest, ANewRunAsksNothingAfterARunQuitInTheMiddleOfAGame) {
    kernel_->game_started({});
    kernel_->start_run();
    device_.at(device_.t, [](Events& e) { e.quit(); });
    kernel_->poll_key();
    EXPECT_TRUE(kernel_->quit_pending());
    EXPECT_FALSE(kernel_->asking());
}

TEST_F(HostKernelTest, AQuitSignalIsNeverAsked) {
    std::atomic<int> signals{0};
    HostKernel::Options o;
    o.quit_signals = &signals;
    make(o);
    kernel_->game_started({});
    signals = 1;
    EXPECT_TRUE(kernel_->quit_pending());
    EXPECT_FALSE(kernel_->asking());
}

TEST_F(HostKernelTest, TheLastScreenStaysUntilAPressOrItsTimeButNotAfterAClose) {
    HostKernel::Options o;
    o.final_screen_seconds = 2;
    make(o);
    kernel_->poll_key();
    EXPECT_NEAR(timed([&] { kernel_->hold_final_screen(); }), 2, 1e-9);
    device_.at(device_.t + 0.5, [](Events& e) { e.press(); });
    EXPECT_NEAR(timed([&] { kernel_->hold_final_screen(); }), 0.5, 1e-9);
    device_.at(device_.t, [](Events& e) { e.close(); });
    kernel_->poll_key();
    EXPECT_TRUE(kernel_->closed());
    EXPECT_EQ(timed([&] { kernel_->hold_final_screen(); }), 0);
}

// A replay over the kernel, as the window and the page play one: the older
// form's games before the last pass with no wait and nothing shown; the
// last plays at the game's pace and is shown, the device's keys steer the
// replay and never reach the game, and its quit key is never asked about.
TEST_F(HostKernelTest, AReplaysEarlierGamesPassUnseenAndTheDevicesKeysNeverReachTheGame) {
    kernel_->poll_key();  // the first present is out of the way
    ReplayLayer replay(*kernel_, parse_game_log("# game 1 begins\nwait 2\nenter\n# game 2 begins\nright\nwait 1\n"),
                       ReplayLayer::Options{});
    device_.at(device_.t, [](Events& e) { e.key(keys::left, 0); });
    const std::size_t shown = device_.shown.size();
    std::vector<std::string> got;
    device_.t += 1;
    draw(50);
    EXPECT_EQ(timed([&] {
                  for (int i = 0; i < 2; ++i) got.push_back(replay.poll_key());
                  replay.pace(1);
                  replay.play_tone(440, 18);
                  got.push_back(replay.poll_key());
              }),
              0);
    EXPECT_EQ(device_.shown.size(), shown);
    // The last game: each poll is the kernel's, shown, its rest kept.
    EXPECT_GT(timed([&] {
                  for (int i = 0; i < 2; ++i) got.push_back(replay.poll_key());
              }),
              0);
    EXPECT_EQ(got, (std::vector<std::string>{"", "", keys::enter, keys::right, ""}));
    ASSERT_EQ(device_.shown.size(), shown + 1);
    EXPECT_EQ(device_.shown.back().first, 50);
    EXPECT_NEAR(timed([&] { replay.pace(0.5); }), 0.5, 1e-9);
    // A placed result of the replayed game puts nothing of the player's at
    // stake: the quit key quits at once, with no question (which the quit
    // key again answers, should one be asked).
    replay.game_over(3);
    bool asked = false;
    device_.at(device_.t, [&](Events& e) {
        e.quit();
        asked = kernel_->asking();
        if (asked) e.quit();
    });
    EXPECT_EQ(timed([&] { replay.pace(5); }), 0);
    EXPECT_TRUE(replay.quit_pending());
    EXPECT_FALSE(asked);
    EXPECT_THROW(replay.poll_key(), HostStop);
}

// The least time a game's calls take, as ShortestPacing counts it, set
// beside the time the kernel takes over them when a person's keys come at
// their soonest, each waiting from the poll before it on: the same where no
// rest is cut or lengthened, never more.
TEST_F(HostKernelTest, TheShortestPacingIsTheKernelsOwnTimeAndNeverMore) {
    // e: a poll with no key, k: one with a key, p: a falling piece's step,
    // P: the title's colour step, t: a tone.
    struct Case {
        std::string calls;
        bool same;  // no long rest comes in
    };
    const Case cases[] = {
        {"eeee", true},
        {"kkek", true},
        {"pepe", true},
        {"Pke", true},
        {"Pee", true},
        {"ppPk", true},
        {"tetke", true},
        {"ePePkPPe", true},
        {"tPtk", true},
        {"keptPkeePe", true},
        {std::string(400, 'e'), false},
    };
    for (const Case& c : cases) {
        const std::string& calls = c.calls;
        SCOPED_TRACE(calls.size() > 20 ? "a long wait" : calls);
        make({});
        kernel_->poll_key();
        // The key of the next poll, if it takes one, comes now.
        const auto key_for_next_poll = [&](std::size_t from) {
            const std::size_t next = calls.find_first_of("ek", from);
            if (next != std::string::npos && calls[next] == 'k')
                device_.at(device_.t, [](Events& e) { e.key(keys::left, 0); });
        };
        key_for_next_poll(0);
        ShortestPacing least;
        const double took = timed([&] {
            for (std::size_t i = 0; i < calls.size(); ++i) {
                const char op = calls[i];
                switch (op) {
                    case 'e':
                    case 'k':
                        EXPECT_EQ(kernel_->poll_key().empty(), op == 'e') << "poll " << i;
                        least.poll(op == 'k');
                        key_for_next_poll(i + 1);
                        break;
                    case 'p':
                        kernel_->pace(0.01);
                        least.pace(0.01);
                        break;
                    case 'P':
                        kernel_->pace(0.5);
                        least.pace(0.5);
                        break;
                    case 't':
                        kernel_->play_tone(440, 4);
                        least.sound(tone_seconds(4));
                        break;
                }
            }
        });
        EXPECT_GT(least.seconds(), 0);
        if (c.same)
            EXPECT_NEAR(took, least.seconds(), 1e-9);
        else
            EXPECT_GE(took, least.seconds() - 1e-9);
    }
}

}  // namespace
}  // namespace kupra2
