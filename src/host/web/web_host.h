// The browser host: the game on a web page, built with Emscripten. The page
// (index.html) holds a 640x400 canvas, scaled by a whole number with sharp
// pixels; the host draws the screen into it, reads the keys the page
// queues, plays the sounds through Web Audio and keeps the BEST PLAYERS
// file in the browser's storage.
//
// It is the host kernel (host/kernel/host_kernel.h) over the page's device,
// WebDevice. The game's blocking calls run unchanged: every wait of the
// device gives the browser its turn through Asyncify, and a key press ends
// the wait at once.
//
// Sound needs a first key, click or touch (browsers allow none before);
// until then sounds keep their lengths in silence, as the window does
// without a sound device.
//
// In two files: web_host.cpp (keys, waits, the picture, the files) and
// sound_scheduler.cpp (the Synth's samples on the audio clock);
// the page's scripts (web_bridge.js and the rooms it names) are the
// page's side of every call.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/kernel/host_kernel.h"
#include "host/web/sound_scheduler.h"

namespace kupra2 {

class WebDevice : public Device {
public:
    WebDevice();
    ~WebDevice() override;
    WebDevice(const WebDevice&) = delete;
    WebDevice& operator=(const WebDevice&) = delete;

    double now() override;
    void wait(double until, Events& events) override;
    void look(Events& events) override { take_keys(events); }
    void present(const std::uint32_t* frame, int first, int last, const Present& how) override;
    void show_message(std::string_view text) override;
    bool start_sound(const SoundCall& call) override;
    bool sound_played() override;
    bool sound_starting() override;
    void sound_ended(const SoundCall& call, bool played) override;
    bool sound_pending() override { return sound_ && sound_->pending(); }
    // The page's help shows.
    bool held() const override;

private:
    // Takes the key presses the page has queued; true when there were any.
    bool take_keys(Events& events);
    // Feeds the sound, and stops the run when the page asks for a new one.
    void service();
    void feed_sound();
    // Seconds until the sound must be fed again, or a long time.
    double to_feed() const;

    std::vector<std::uint32_t> rgba_;  // the picture as the canvas takes it

    // What the page's handlers write into the program's memory as it
    // changes, so that a poll, a wait's end and a look at the help read it
    // here with no call out to the page: the key presses queued, a new run
    // asked for, the help showing. The page learns where it lies once.
    struct PageFlags {
        std::int32_t keys = 0;
        std::int32_t restart = 0;
        std::int32_t held = 0;
    };
    PageFlags flags_;

    std::optional<SoundScheduler> sound_;
    // The sound call under way: where it was called and where its sound
    // lies on the timeline (audible), or its start and length (silent).
    bool audible_ = false;
    double called_ = 0;
    std::int64_t begin_ = 0, end_ = 0;
    // The call's sound has its place on the clock: blocks handed over.
    bool placed_ = false;
    // A whole call went by on a clock that stood (no sound device, say).
    bool clock_stood_ = false;
    // How often a clock that is to run is looked at.
    static constexpr double clock_look = 0.004;
    static constexpr double clock_starting = -1;
};

namespace detail {
struct WebDeviceBox {
    WebDevice dev;
};
}  // namespace detail

class WebHost : private detail::WebDeviceBox, public HostKernel {
public:
    WebHost();

    // The polls of this run in the sim tool's key-script form.
    using HostKernel::key_log;
    // A new run: nothing of a game in progress.
    void start_run();

    // A game in progress: the page asks before it is left, until its
    // result is saved.
    void game_started(const GameStart& start) override;
    // A result shown as entered that no longer places when the save reads
    // the table again (another tab saved better ones meanwhile) is said to
    // be left out, on the page's status line.
    void game_over(int place) override;
    void game_ended(const GameEnd& end) override;
    // The game's files are kept in the browser's storage, which every tab
    // of the page shares: a read brings in the stored copy, a save takes
    // the lock all tabs see and reads the stored copy under it, and the
    // saved file goes to the storage in one transaction before the game
    // goes on. A failure is the game's file error.
    void file_to_read(const std::string& name) override;
    void file_locked(const std::string& name) override;
    void file_unlocked(const std::string& name) override;
    void file_saved(const std::string& name, const std::optional<std::string>& before,
                    const std::string& after) override;

private:
    int shown_place_ = 0;  // the place the game showed its result at, 0: none
};

}  // namespace kupra2
