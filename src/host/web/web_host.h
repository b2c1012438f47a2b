// The browser host: the game on a web page, built with Emscripten. The page
// (index.html) holds a 640x400 canvas, scaled by a whole number with sharp
// pixels; the host draws the screen into it, reads the keys the page
// queues, plays the sounds through Web Audio and keeps the BEST PLAYERS
// file in the browser's storage.
//
// The game's blocking calls run unchanged: every wait of the host (an empty
// poll's rest, a pace, a sound) gives the browser its turn through
// Asyncify, and a key press ends the wait at once.
//
// Sound needs a first key, click or touch (browsers allow none before);
// until then sounds keep their lengths in silence, as the window does
// without a sound device.
//
// The host is split in two: web_host.cpp (keys, waits, the picture, the
// files) and sound_scheduler.cpp (the Synth's samples on the audio clock);
// web_library.js is the page's side of every call.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/key_log.h"
#include "host/key_queue.h"
#include "host/web/sound_scheduler.h"
#include "platform/host.h"

namespace kupra2 {

class WebHost : public Host {
public:
    WebHost();

    std::string poll_key() override;
    void play_tone(int frequency, double ticks) override;
    void play_music(std::string_view text, const std::vector<Note>& notes) override;
    void beep() override;
    bool quit_pending() override;
    std::string today() override;
    void pace(double seconds) override;
    void hold_final_screen() override;
    void game_started(const GameStart& start) override;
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

    // A new run of the program: no quit key, an empty log, no keys waiting
    // from before.
    void start_run();
    // The polls of this run in the sim tool's key-script form.
    const KeyLog& key_log() const { return log_; }
    // Shows the screen as it is now, whatever the frame pacing says.
    void show_now();

private:
    // Shows the screen if due, feeds the sound, keeps a saved file, and
    // stops the run when the page asks for a new one.
    void service();
    // service, then waits up to `ms` for a key, the quit key or the page.
    void rest(double ms);
    // Takes the key presses the page has queued.
    void take_keys();
    double ms_to_present() const;
    void present();
    void play(const std::vector<SoundScheduler::Sound>& sounds, const std::string& what);
    void feed_sound();
    // Ms until the sound must be fed again, or a long time.
    double ms_to_feed() const;
    void start_sound_if_allowed();

    KeyQueue<double> keys_;  // each key's arrival in ms on the page's clock
    bool quit_ = false;
    KeyLog log_;

    std::vector<std::uint32_t> frame_;  // the picture as last composed
    std::vector<std::uint32_t> shown_;  // the picture on the canvas
    std::vector<std::uint32_t> rgba_;   // shown_ as the canvas takes it
    std::uint64_t presented_generation_ = ~std::uint64_t{0};
    double next_present_ = 0;
    bool first_picture_shown_ = false;
    bool paced_ = false;  // the game's last call was a pace

    std::optional<SoundScheduler> sound_;
};

}  // namespace kupra2
