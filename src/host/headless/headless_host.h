// The headless host: no window and no waits. Keys come from a script, every
// sound is recorded in order, the screen is read straight off the display.
//
// It is not the host kernel over a device: with no clock, no picture and no
// key queue there is no policy to keep, and the kernel's waits and checks,
// each a few instructions, cost a game played here about 5 % more (the
// tools and the soak test run thousands of games). What it shares with the
// other hosts, the game's sound calls turned into sounds and their log
// lines, comes from the kernel (host/kernel/sound_call.h).
#pragma once

#include <atomic>
#include <cstdint>
#include <istream>
#include <string>
#include <utility>
#include <vector>

#include "host/kernel/sound_call.h"
#include "host/key_script.h"
#include "platform/host.h"

namespace kupra2 {

class HeadlessHost : public HostIgnoringNotices {
public:
    HeadlessHost() = default;
    explicit HeadlessHost(std::vector<ScriptItem> script) : script_(std::move(script)) {}

    std::string poll_key() override;
    void play_tone(int frequency, double ticks) override;
    void play_music(std::string_view text, const std::vector<Note>& notes) override;
    void beep() override;
    bool quit_pending() override {
        return quit_ || (quit_signals && quit_signals->load(std::memory_order_relaxed) != 0);
    }
    std::string today() override;
    void pace(double seconds) override { paced_seconds += seconds; }
    void hold_final_screen() override {}

    // Keys to return, in order, after what the script still holds.
    void push_key(const std::string& key) { script_.append({ScriptItem::key, key, 0}); }
    void push_wait(long polls) { script_.append({ScriptItem::wait, {}, polls}); }
    void press_quit() { quit_ = true; }

    // What happens when the script is used up: stop the run (the tools), or
    // go on returning no key (tests of single routines).
    bool stop_at_script_end = false;
    // Stops the run at this many polls (0: no limit).
    long max_polls = 0;
    // Today's date; the host clock when empty.
    std::string date;
    // A count of signals a tool's handler keeps (SIGINT, SIGTERM, SIGHUP):
    // any of them is the quit key.
    const std::atomic<int>* quit_signals = nullptr;

    // Every sound in order: "tone FREQ TICKS", "music TEXT", "beep".
    std::vector<std::string> sound_log;
    long polls = 0;
    double paced_seconds = 0;
    // Seconds of sound played, as a real host would take for them.
    double sound_seconds = 0;

    std::size_t keys_left() const { return script_.items_left(); }

private:
    KeyScriptPlayer script_;
    bool quit_ = false;
    ToneLines tone_lines_;
};

}  // namespace kupra2
