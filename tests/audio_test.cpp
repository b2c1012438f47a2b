// The window host's real sound output, recorded through SDL's disk audio
// driver while kupra2-probe plays a beep, a long tone, a tune and the
// overflow siren (through the game's own routine, on a full field), and
// measured here sample by sample: lengths, pitches, the edges of every
// sound, and how long each blocking call took.
//
// The disk driver is left at its own pace (a buffer's worth of sleep per
// buffer, about real time), so the game has to keep the device fed exactly
// as it must on a sound card: a gap between two of the siren's tones would
// show as a longer siren.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "platform/sound.h"

namespace kupra2 {
namespace {

constexpr int rate = 48000;

struct Region {
    std::size_t begin, end;  // samples
    double seconds() const { return double(end - begin) / rate; }
};

class AudioTest : public testing::Test {
protected:
    // A sound call as the probe measured it: its sound's length and the
    // call's on the clock, in seconds; the samples the device had taken
    // when it began and when it returned, and where its sounds end.
    struct Call {
        double sound = 0, call = 0;
        long long taken_before = 0, taken_after = 0, end = 0;
    };

    static void SetUpTestSuite() {
        const auto dir = std::filesystem::path(testing::TempDir()) / ("kupra2-audio-test-" + std::to_string(getpid()));
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        const auto raw = dir / "out.raw", log = dir / "probe.txt";
        // The whole run takes about seven seconds; the time limit keeps a
        // stuck device from hanging the test.
        const std::string command = "cd '" + dir.string() +
                                    "' && SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE='" +
                                    raw.string() + "' timeout 40 '" KUPRA2_PROBE "' sounds > '" + log.string() +
                                    "' 2> /dev/null";
        status_ = std::system(command.c_str());
        std::ifstream in(raw, std::ios::binary);
        float v;
        while (in.read(reinterpret_cast<char*>(&v), sizeof v)) samples_.push_back(v);
        std::ifstream lines(log);
        for (std::string line; std::getline(lines, line);) {
            // "beep: sound 0.0549451 s, call 0.0432558 s, samples 14336 16640 16855"
            std::istringstream l(line);
            std::string name, word, unit;
            Call c;
            if (l >> name >> word >> c.sound >> unit >> word >> c.call >> unit >> word >> c.taken_before >>
                    c.taken_after >> c.end &&
                word == "samples") {
                name.pop_back();
                calls_[name] = c;
            } else {
                log_ += line + "\n";
            }
        }
        regions_ = find_regions();
        std::filesystem::remove_all(dir);
    }

    // Stretches of sound parted by at least a tenth of a second of silence.
    static std::vector<Region> find_regions() {
        std::vector<Region> r;
        constexpr float silence = 1e-4f;
        const std::size_t gap = rate / 10;
        std::size_t last = 0;
        bool any = false;
        for (std::size_t i = 0; i < samples_.size(); ++i) {
            if (std::fabs(samples_[i]) < silence) continue;
            if (!any || i - last > gap) r.push_back({i, i + 1});
            r.back().end = i + 1;
            last = i;
            any = true;
        }
        return r;
    }

    static double peak(std::size_t from, std::size_t to) {
        double p = 0;
        for (std::size_t i = from; i < to; ++i) p = std::max(p, double(std::fabs(samples_[i])));
        return p;
    }

    static double largest_step(std::size_t from, std::size_t to) {
        double s = 0;
        for (std::size_t i = from + 1; i < to; ++i) s = std::max(s, double(std::fabs(samples_[i] - samples_[i - 1])));
        return s;
    }

    // Frequency from the sign changes over the middle of a region.
    static double frequency(const Region& r) {
        const std::size_t from = r.begin + (r.end - r.begin) / 10, to = r.end - (r.end - r.begin) / 10;
        int crossings = 0;
        for (std::size_t i = from + 1; i < to; ++i) crossings += (samples_[i - 1] < 0) != (samples_[i] < 0);
        return crossings / 2.0 / (double(to - from) / rate);
    }

    void SetUp() override {
        ASSERT_EQ(status_, 0) << "kupra2-probe failed:\n" << log_;
        ASSERT_NE(log_.find("audio: 48000 Hz"), std::string::npos) << log_;
        ASSERT_EQ(regions_.size(), 4u) << "expected the beep, the tone, the tune and the siren";
    }

    static inline int status_ = -1;
    static inline std::vector<float> samples_;
    static inline std::string log_;
    static inline std::map<std::string, Call> calls_;
    static inline std::vector<Region> regions_;
};

TEST_F(AudioTest, TheBeepAndTheToneHaveTheirLengthsAndPitches) {
    const Region& beep = regions_[0];
    const Region& tone = regions_[1];
    EXPECT_NEAR(beep.seconds(), beep_ticks * seconds_per_tick, 0.0005);
    EXPECT_NEAR(frequency(beep), beep_frequency, beep_frequency * 0.01);
    EXPECT_NEAR(tone.seconds(), 10 * seconds_per_tick, 0.0005);
    EXPECT_NEAR(frequency(tone), 1000, 10);
    std::cout << "beep " << beep.seconds() << " s at " << frequency(beep) << " Hz; tone " << tone.seconds() << " s at "
              << frequency(tone) << " Hz\n";
}

TEST_F(AudioTest, TheTuneLastsItsSevenQuarterNotes) {
    EXPECT_NEAR(regions_[2].seconds(), 7 * 60.0 / 250, 7 * 60.0 / 250 * 0.01);
}

TEST_F(AudioTest, TheSirenLasts520TenthsOfATickAndTheSettlingBeepsFollowIt) {
    // The siren's tones are 40-110 Hz, the settling beeps 2000 Hz: the
    // siren ends where a run of short half periods begins.
    const Region& r = regions_[3];
    std::vector<std::size_t> crossings;
    for (std::size_t i = r.begin + 1; i < r.end; ++i)
        if ((samples_[i - 1] < 0) != (samples_[i] < 0)) crossings.push_back(i);
    std::size_t beeps = r.end;
    int short_run = 0;
    for (std::size_t k = 1; k < crossings.size(); ++k) {
        short_run = crossings[k] - crossings[k - 1] < std::size_t(rate / 500) ? short_run + 1 : 0;
        if (short_run == 8) {
            beeps = crossings[k - 8];
            break;
        }
    }
    const double siren = double(beeps - r.begin) / rate, expected = 520 * 0.1 * seconds_per_tick;
    std::cout << "siren " << siren << " s, expected " << expected << " s (" << (siren / expected - 1) * 100 << " %)\n";
    EXPECT_NEAR(siren, expected, expected * 0.02);
    const double settling = double(r.end - beeps) / rate;
    EXPECT_NEAR(settling, 12 * beep_ticks * seconds_per_tick, 0.005);
}

TEST_F(AudioTest, NoSoundStartsOrEndsWithAClick) {
    // Within the first and last quarter millisecond of every sound the wave
    // moves by little from sample to sample; a sound switched on or off at
    // full strength would jump by its whole height (0.25) there.
    const std::size_t edge = rate / 4000;
    for (const Region& r : regions_) {
        EXPECT_GT(peak(r.begin, r.end), 0.2);
        EXPECT_LT(largest_step(r.begin == 0 ? 0 : r.begin - 1, r.begin + edge), 0.05) << "at " << r.begin;
        EXPECT_LT(largest_step(r.end - edge, r.end + 1), 0.05) << "at " << r.end;
    }
}

TEST_F(AudioTest, EveryCallReturnsWhenItsSoundHasBeenPlayed) {
    // The call returns when all but the last two device buffers (512
    // samples, about 11 ms) have gone to the device, counted in the samples
    // the device has taken: on a busy machine the driver and the clock part
    // ways, the samples do not. Nor does it wait on long after its sound's
    // end (the slack for a device that has stopped is half a second).
    ASSERT_EQ(calls_.size(), 4u) << log_;
    constexpr long long lead = 512, buffer = 256;
    for (const auto& [name, c] : calls_) {
        EXPECT_GE(c.taken_after, c.end - lead) << name;
        EXPECT_LE(c.taken_after, c.end + rate / 10) << name;
        // The whole sound went out during the call.
        EXPECT_GE(c.end - c.taken_before, static_cast<long long>(c.sound * rate) - buffer) << name;
        // The clock can only be slower than the sound: never much faster.
        EXPECT_GE(c.call, c.sound * 0.94 - 0.015) << name;
    }
}

}  // namespace
}  // namespace kupra2
