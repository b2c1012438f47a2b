// What a host's device gives the host kernel (host_kernel.h): the clock, a
// wait that ends when an event comes, a present of the rows of the picture
// that changed, and a sound output. The device knows nothing of the game's
// calls: the kernel turns those into waits, presents and sounds, and keeps
// the policy (the rests, the frame pacing, the holds, the key queue) once
// for every host.
//
// Times are seconds on the device's own clock, from any start.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "host/kernel/key_queue.h"
#include "host/kernel/sound_call.h"
#include "host/key_log.h"
#include "platform/screen.h"

namespace kupra2 {

class HostKernel;

// What a device reports from its wait, as its events come.
class Events {
public:
    // A key press the game is to have (a key string), with the time it came.
    // Nothing in it fails but memory, and then nothing can go on: noexcept,
    // so that a device hands over its key with a plain call (in the
    // browser's build, not through a wrapper that would destroy the key's
    // text if the call threw).
    void key(std::string key, double arrived) noexcept;
    // The quit key.
    void quit();
    // Any key or button press, also one that gives no key string: it ends
    // the wait over the last screen.
    void press() { ++presses_; }
    // The window was closed: the quit key, and no wait over the last screen.
    void close();
    // The device's own drawing over the picture changed: the next present
    // is due even if the game's screen did not change.
    void redraw() { redraw_ = true; }
    // The device's picture is lost (shown, resized, exposed): the next
    // present gives it every row.
    void repaint() { repaint_ = redraw_ = true; }
    // A short message of the device's own (a setting changed), shown over
    // the picture or on the page for `seconds`.
    void message(std::string text, double seconds);

    // The game's screen, for a device that saves a picture of it (null
    // before the machine attaches it).
    const Screen* screen() const { return screen_; }

private:
    friend class HostKernel;
    explicit Events(HostKernel& kernel) : kernel_(kernel) {}

    HostKernel& kernel_;
    KeyQueue<double> keys_;
    KeyLog* log_ = nullptr;
    const Screen* screen_ = nullptr;
    bool quit_ = false;
    long presses_ = 0;
    long closes_ = 0;
    bool redraw_ = false;
    bool repaint_ = true;  // nothing is shown yet
};

class Device {
public:
    virtual ~Device() = default;

    // The time now on the device's clock, in seconds.
    virtual double now() = 0;
    // Handles the events that are waiting, first waiting for one until
    // `until` at most (not at all when that is now or past), and reports
    // them to `events`. The device may return sooner for reasons of its
    // own (a sound to feed, a look at the clock); the kernel waits again.
    virtual void wait(double until, Events& events) = 0;
    // A quick look at the events without waiting, at every check of the
    // quit key; a device whose events only come in its wait needs none.
    virtual void look(Events& events) { (void)events; }
    // True while the device holds the game (its help shows, the window is
    // in the background): the kernel keeps the game inside the call it is
    // in, and the call's time starts again where it stopped.
    virtual bool held() const { return false; }

    // False for a device that shows nothing: the kernel composes no frames.
    virtual bool shows_pictures() const { return true; }
    // Ready to show a picture: false when the device cannot now (the window
    // has no pixels; the next present tries again). Sets `whole` when the
    // device needs every row (its canvas is new).
    virtual bool prepare_present(bool& whole) {
        (void)whole;
        return true;
    }
    // The device's own drawing over the composed picture (the help, a
    // message), before the rows that changed are found.
    virtual void draw_over(std::uint32_t* frame) { (void)frame; }
    // What a present carries besides the rows.
    struct Present {
        bool whole = false;          // every row, the canvas drawn afresh
        bool first_picture = false;  // the first frame that is not all black
        double key_waited = -1;      // seconds from a key's event to this present; -1: none
        double key_arrived = 0;      // when that key's event came, on the device's clock
        // The columns [left, right) of those rows that hold every
        // difference from what the device showed last.
        int left = 0, right = Display::width;
    };
    // Shows rows [first, last) of the composed 640x400 frame (0xRRGGBB), the
    // rows that differ from what the device showed last. It never waits,
    // nor do now(), prepare_present and draw_over: the browser's build
    // leaves the kernel's present out of the waits' unwinding.
    virtual void present(const std::uint32_t* frame, int first, int last, const Present& how) = 0;
    // The host's message shown or taken down (the empty text).
    virtual void show_message(std::string_view text) { (void)text; }

    // Starts the sound after what is queued; false when the device has no
    // sound now, and the call then keeps the sound's length in silence.
    virtual bool start_sound(const SoundCall& call) {
        (void)call;
        return false;
    }
    // The sound last started has played as far as its call may return.
    virtual bool sound_played() { return true; }
    // The sound output is starting (a clock that is to run, not yet
    // running): the sound last started waits for it, and its call with it,
    // beyond the slack a stalled output is given.
    virtual bool sound_starting() { return false; }
    // The call of the sound last started (or kept in silence) returns;
    // `played` false when it gave up (the quit key, a sound output that
    // stopped): the device stops the sound.
    virtual void sound_ended(const SoundCall& call, bool played) { (void)call, (void)played; }
    // The sound pauses while the game is held, and goes on after.
    virtual void pause_sound(bool paused) { (void)paused; }
    // Sound is still queued (the last screen waits for it to end).
    virtual bool sound_pending() { return false; }

    // Today's date, "YYYY-MM-DD" (the host's clock by default).
    virtual std::string today();
    // The game replaced a file, whole (a device may keep it elsewhere too).
    virtual void file_saved(const std::string& name) { (void)name; }
};

}  // namespace kupra2
