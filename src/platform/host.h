// What a host gives the platform: keys, sounds, pacing and the clock. The
// headless host runs instantly from a key script and records every sound;
// the SDL2 host shows a window and plays the sounds at their real lengths.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/screen.h"
#include "platform/sound.h"

namespace kupra2 {

// Thrown by a host to stop a run from outside the game (the tools' key
// script is used up, a poll limit is reached). The driver ends the run
// without credits.
struct HostStop {
    enum class Reason {
        script_end,  // the key script is used up
        poll_limit,  // the run polled more keys than it may
        replay_end,  // the replayed game is over
        restart,     // the page asked for a new game
    };
    Reason reason;
};
// A stop's reason as the tools print it.
inline std::string_view reason_word(HostStop::Reason r) {
    switch (r) {
        case HostStop::Reason::script_end: return "script";
        case HostStop::Reason::poll_limit: return "polls";
        case HostStop::Reason::replay_end: return "replay";
        case HostStop::Reason::restart: return "restart";
    }
    return "stopped";
}

class Host {
public:
    virtual ~Host() = default;

    // The screen the host shows; set once by the machine.
    void attach(const Screen& screen) { screen_ = &screen; }

    // The next waiting key string, or the empty text. Never waits for a key;
    // a host may rest briefly here so that polling loops do not burn a core.
    virtual std::string poll_key() = 0;
    // Each returns when its sound has been played.
    virtual void play_tone(int frequency, double ticks) = 0;
    virtual void play_music(std::string_view text, const std::vector<Note>& notes) = 0;
    virtual void beep() = 0;
    // True once the quit key has been pressed (or the window closed).
    virtual bool quit_pending() = 0;
    virtual std::string today() = 0;
    // A pause of the game's own pace (an animation step), shown on screen.
    virtual void pace(double seconds) = 0;
    // The program is ending: keep the last screen in view a moment.
    virtual void hold_final_screen() = 0;

    // Notices for a host that keeps records of the games played (the
    // window's replays); the game does not depend on them, and a host may
    // ignore them.
    // A game has left the title: its first round begins.
    virtual void game_started() {}
    // A file the game writes has been replaced, whole: `before` is what it
    // held (none when there was no such file), `after` what it holds now.
    virtual void file_saved(const std::string& name, const std::optional<std::string>& before,
                            const std::string& after) {
        (void)name, (void)before, (void)after;
    }

    // For a host that keeps the game's files where other programs share
    // them beyond what the file system knows (the browser's storage, which
    // every tab of the page reads and writes). Each may throw a FileError
    // when the host's copy cannot be read or kept; file_saved then too.
    // The game is about to read the file `name` from its folder: the host
    // brings in the copy it keeps.
    virtual void file_to_read(const std::string& name) { (void)name; }
    // The game takes the file's lock for a save that reads the file again
    // and then writes it: the host takes a lock the other programs see and
    // brings its copy in. file_unlocked follows once the write is done (and
    // file_saved has been heard), or has failed.
    virtual void file_locked(const std::string& name) { (void)name; }
    virtual void file_unlocked(const std::string& name) { (void)name; }

protected:
    const Screen* screen_ = nullptr;
};

}  // namespace kupra2
