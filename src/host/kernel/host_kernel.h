// The host kernel: the one implementation of the game's Host for the
// window and the browser, over a small Device (device.h) that each of them
// gives. (The headless host has no clock and so no policy: it is a Host of
// its own, sharing only the sound calls, sound_call.h.) The policy is here,
// once:
//  - the keys: a queue of the keys that came and the game has not yet
//    polled, none lost and none doubled;
//  - the rests: a poll that finds no key rests a millisecond, so that the
//    game's "throw away 200 polls" lasts about a fifth of a second, as on
//    the machine; after polls_before_long_rest empty polls in a row, with
//    nothing drawn or played in between, the player is thinking and the
//    polls rest a frame. A key ends any rest at once. A poll straight after
//    a pace has had its rest;
//  - pace: a long pace (longer than a frame: the title menu's colour step)
//    gives way to a waiting key, which the game's next poll takes; a short
//    one (a falling piece's step) is over within the frame anyway;
//  - the frame pacing: at most 60 presents a second, only the rows that
//    changed, and the effect of a key the game has taken out at once;
//  - the sounds: each call returns when its sound has been played (or at
//    once on the quit key), keeping its length in silence where the device
//    has no sound;
//  - the holds: while the device holds the game, the game stays inside the
//    host call it is in, and that call's time starts again where it
//    stopped: the game's timing and its key polls, and so its random draws,
//    are those of a game never held;
//  - the quit key, from the device or from a signal, and the last screen;
//  - the quit question: while a game is in progress, or its new entry in
//    the BEST PLAYERS table is not yet saved, the device's quit key (Pause,
//    Ctrl+C, a controller's Start+Back) and closing the window first ask,
//    over the picture, holding the game as the help does. Enter (or the
//    quit key again) quits and the game then sees its quit key; any other
//    key goes on with the game exactly where it was. At the title, during
//    a replay and for the quit signals nothing is asked.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "host/kernel/device.h"
#include "host/key_log.h"
#include "host/pacing.h"
#include "platform/host.h"

namespace kupra2 {

class HostKernel : public HostIgnoringNotices {
public:
    struct Options {
        // How long the last screen stays when no key comes; 0 where the
        // device keeps it in view itself.
        double final_screen_seconds = 0;
        // A count of quit signals (SIGINT, SIGTERM, SIGHUP) a handler keeps:
        // any of them is the quit key.
        const std::atomic<int>* quit_signals = nullptr;
        // Keep the log of the polls (key_log()).
        bool log_polls = false;
    };

    static constexpr long polls_before_long_rest = pacing::polls_before_long_rest;
    static constexpr double short_rest = pacing::short_rest;
    static constexpr double frame_seconds = pacing::frame_seconds;
    static constexpr double long_rest = frame_seconds;
    // A sound output that stops taking samples must not hang the game: a
    // sound call gives up this long after the sound should have ended.
    static constexpr double stalled_sound_slack = 0.5;
    // Keys typed while the game is busy wait in order; the limit only
    // guards the memory against a key held down for hours.
    static constexpr std::size_t max_waiting_keys = 100000;

    HostKernel(Device& device, Options options);
    HostKernel(const HostKernel&) = delete;
    HostKernel& operator=(const HostKernel&) = delete;

    std::string poll_key() override;
    void play_tone(int frequency, double ticks) override;
    void play_music(std::string_view text, const std::vector<Note>& notes) override;
    void beep() override;
    bool quit_pending() override;
    std::string today() override;
    void pace(double seconds) override;
    void hold_final_screen() override;
    void file_saved(const std::string& name, const std::optional<std::string>& before,
                    const std::string& after) override;
    void game_started(const GameStart& start) override;
    void game_over(int place) override;
    void game_ended(const GameEnd& end) override;
    // A layer's message, for message_seconds.
    void host_message(const std::string& text) override { show_message(text, message_seconds); }
    static constexpr double message_seconds = 3;

    // --- for the layers above (the program, a replay)
    // A short message of the host's: over the picture in the window, on the
    // page's status line in the browser; it goes after `seconds`.
    void show_message(std::string text, double seconds);
    // The message that shows; empty when none does.
    const std::string& message() const { return message_; }
    // Shows the screen until a key is pressed, the window is closed, a
    // signal comes, or `seconds` pass; with stop_on_quit also when the quit
    // key is pending.
    void wait_for_press(double seconds, bool stop_on_quit);
    // Shows the screen as it is now, whatever the frame pacing says.
    void show_now();
    // A new run of the program: no quit key, no keys waiting, an empty log,
    // every row at the next present.
    void start_run();
    // The polls so far, when Options::log_polls.
    const KeyLog& key_log() const { return log_; }
    // True once the window has been closed.
    bool closed() const { return events_.closes_ > 0; }
    // What a quit would lose now, and so whether it is asked first.
    enum class Stake { none, game, entry };
    Stake stake() const { return stake_; }
    // The quit question shows (and holds the game).
    bool asking() const { return asking_; }
    // The question's lines for what is at stake.
    static std::vector<std::string> question_lines(Stake stake);

    // Measurements of the host itself, for the tools that report them.
    struct Figures {
        long keys_shown = 0;           // keys whose effect was presented
        double key_to_screen_max = 0;  // seconds from the key's event to that present
        double key_to_screen_total = 0;
        // When the device got the first present that showed something of
        // the game's (a frame not all black), on its clock; -1 when nothing
        // has been shown yet.
        double first_picture = -1;
    };
    const Figures& figures() const { return figures_; }

private:
    friend class Events;

    void play(const SoundCall& call);
    // Rests up to `seconds` (less when a present falls due), handling the
    // device's events, then shows the screen if due.
    void rest(double seconds);
    // One wait of the device's until `until`, then the hold if the device
    // holds the game. Returns how long the hold lasted.
    double step(double until);
    double hold();
    // Shows the screen and handles events until `done()` says so or the
    // deadline passes (moved on by every hold); with stop_on_quit, also
    // when the quit key is pending. A template over `done` rather than a
    // std::function: the browser's build resumes a wait through every
    // frame that could run a destructor on the way out, and the game's
    // paces then pass one frame fewer.
    template <typename Done>
    void wait_until(double deadline, const Done& done, bool stop_on_quit = true);
    // When the next present is due: -infinity for now, +infinity for none.
    double present_due() const;
    void present_if_due();
    void present();
    void expire_message();
    // The device's quit key or a close of the window: asks first when
    // something would be lost; true when it did.
    bool ask_before_quit(bool close);
    // The answer to the quit question: quit, or go on.
    void answer_question(bool quit);
    int signal_count() const;
    std::uint64_t generation() const { return screen_ ? screen_->generation() : 0; }
    bool key_waiting() const;

    Device& device_;
    Options options_;
    Events events_;
    KeyLog log_;
    bool paced_ = false;  // the game's last call was a pace
    bool in_hold_ = false;
    Stake stake_ = Stake::none;
    bool asking_ = false;
    bool close_asked_ = false;  // the question came from closing the window

    // A 640x400 frame of pixels, black until drawn. Its memory comes from
    // calloc, which hands out the system's fresh pages (zero already)
    // without writing them: the start pays for a frame's pages as it is
    // drawn, not for a pass of zeros over two frames first.
    struct FramePixels {
        struct Free {
            void operator()(std::uint32_t* p) const;
        };
        std::unique_ptr<std::uint32_t[], Free> pixels;
        std::uint32_t* data() const { return pixels.get(); }
    };

    bool pictures_;
    FramePixels frame_;  // the picture as last composed
    FramePixels shown_;  // the picture the device shows
    std::uint64_t presented_generation_ = 0;
    // The screen's mark at the last present, and the screen it is of.
    Screen::Mark presented_mark_;
    const Screen* marked_screen_ = nullptr;
    // Rows composed since the device last took a present, still to compare
    // with what it shows.
    PictureArea to_compare_;
    double next_present_ = 0;

    ToneLines tone_lines_;
    std::string message_;
    double message_until_ = 0;
    Figures figures_;
};

// Where a 640x400 frame differs from the frame shown: rows [first, last),
// and within them columns [left, right), which hold every difference;
// first == last when there is none.
struct ChangedArea {
    int first = 0, last = 0;
    int left = 0, right = 0;
};
// The area in which `frame` differs from `shown`, of the rows in `rows`
// (the others are the same in both); and `shown` made `frame` there, as a
// present leaves the screen.
ChangedArea update_changed_area(const std::uint32_t* frame, std::uint32_t* shown,
                                const PictureRows& rows = PictureRows().set());
// The same within the columns of `area` (widened to an even column at each
// end): the rest of its rows is the same in both.
ChangedArea update_changed_area(const std::uint32_t* frame, std::uint32_t* shown, const PictureArea& area);

}  // namespace kupra2
