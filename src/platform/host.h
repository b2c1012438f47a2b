// What a host gives the platform: keys, sounds, pacing and the clock. The
// headless host runs instantly from a key script and records every sound;
// the window and the browser show the screen and play the sounds at their
// real lengths, each through the host kernel (host/kernel) over a device of
// its own.
#pragma once

#include <cstdint>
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
        cpu_limit,   // the run took more CPU time than it may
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
        case HostStop::Reason::cpu_limit: return "cpu";
        case HostStop::Reason::replay_end: return "replay";
        case HostStop::Reason::restart: return "restart";
    }
    return "stopped";
}

// What a game found as its title began, besides the table and the day: with
// the polls from the title on, enough to play the same game again.
struct GameStart {
    std::uint32_t random_state = 0;  // the random source's state
};

// How a game ended, told by the game once its result is in the BEST PLAYERS
// file (or was not placed there).
struct GameEnd {
    double score = 0;          // the player's score
    double rounds = 0;         // rounds cleared, as the table's round column
    int place = 0;             // the entry 1-10 the result took in the table; 0: none
    std::string name;          // the name typed, Shift-JIS; empty without a place
    std::string date;          // the day the result took; empty without a place
    std::string table_before;  // the table file's bytes as the game read it for the result
    std::string table_after;   // the table file's bytes as the game saved it
};

// A round has ended, won or lost: the game's state as it stands, which a
// log keeps as a check that its replay reproduces round by round.
struct RoundCheck {
    int round = 0;         // the round's number, 1 first
    double score = 0;      // the player's score
    int player_lines = 0;  // lines of each side in the round
    int computer_lines = 0;
    std::string field;  // the field's six rows, the top first, of . P K, '/' between them
};

// Every call of a host is pure: each host says what it does with each, the
// notices too. A host that keeps no records and no files of its own takes
// the notices' nothing from HostIgnoringNotices; a layer around a host
// derives from ForwardingHost, which passes every call on, and overrides
// only what it changes. So a call added here stops every host from
// compiling until it is answered, and no layer drops one unawares.
class Host {
public:
    virtual ~Host() = default;

    // The screen the host shows; set once by the machine. A layer around a
    // host passes it on.
    virtual void attach(const Screen& screen) { screen_ = &screen; }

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

    // A title begins: a host that deals the game its start (a world table's
    // server) gives the random state the title and its game begin from;
    // none leaves the random source as it stands.
    virtual std::optional<std::uint32_t> title_begins() = 0;

    // Notices for a host that keeps records of the games played (the
    // window's replays); the game does not depend on them.
    // A game has left the title: its first round begins.
    virtual void game_started(const GameStart& start) = 0;
    // A piece is dropped into `column` (0-5), the player's or the computer's
    // (a full column takes none, and the drop still counts as the move).
    virtual void piece_dropped(bool player, int column) = 0;
    // A round has ended, before its result is shown.
    virtual void round_ended(const RoundCheck& check) = 0;
    // The game is over and its place is known: entry `place` (1-10) of the
    // table, or 0 for none. A placed result is in the file only once the
    // player has typed the name and dismissed the table (game_ended).
    virtual void game_over(int place) = 0;
    // The game's result has been recorded (the table saved); the game goes
    // back to the title next.
    virtual void game_ended(const GameEnd& end) = 0;
    // A file the game writes has been replaced, whole: `before` is what it
    // held (none when there was no such file), `after` what it holds now.
    virtual void file_saved(const std::string& name, const std::optional<std::string>& before,
                            const std::string& after) = 0;

    // For a host that keeps the game's files where other programs share
    // them beyond what the file system knows (the browser's storage, which
    // every tab of the page reads and writes). Each may throw a FileError
    // when the host's copy cannot be read or kept; file_saved then too.
    // The game is about to read the file `name` from its folder: the host
    // brings in the copy it keeps.
    virtual void file_to_read(const std::string& name) = 0;
    // The game takes the file's lock for a save that reads the file again
    // and then writes it: the host takes a lock the other programs see and
    // brings its copy in. file_unlocked follows once the write is done (and
    // file_saved has been heard), or has failed.
    virtual void file_locked(const std::string& name) = 0;
    virtual void file_unlocked(const std::string& name) = 0;
    // A short message from a layer around the host (a replay's speed, its
    // end), shown over the picture where the host has one.
    virtual void host_message(const std::string& text) = 0;

protected:
    const Screen* screen_ = nullptr;
};

// A host that deals no start, keeps no records of the games and no copy of
// their files, and shows no layer's message: every notice passes unheard.
class HostIgnoringNotices : public Host {
public:
    std::optional<std::uint32_t> title_begins() override { return std::nullopt; }
    void game_started(const GameStart&) override {}
    void piece_dropped(bool, int) override {}
    void round_ended(const RoundCheck&) override {}
    void game_over(int) override {}
    void game_ended(const GameEnd&) override {}
    void file_saved(const std::string&, const std::optional<std::string>&, const std::string&) override {}
    void file_to_read(const std::string&) override {}
    void file_locked(const std::string&) override {}
    void file_unlocked(const std::string&) override {}
    void host_message(const std::string&) override {}
};

// A layer around a host: every call goes on to `inner` as it came. A layer
// overrides what it changes, and says so where it keeps a call from the
// host.
class ForwardingHost : public Host {
public:
    explicit ForwardingHost(Host& inner) : inner_(inner) {}

    void attach(const Screen& screen) override {
        Host::attach(screen);
        inner_.attach(screen);
    }
    std::string poll_key() override { return inner_.poll_key(); }
    void play_tone(int frequency, double ticks) override { inner_.play_tone(frequency, ticks); }
    void play_music(std::string_view text, const std::vector<Note>& notes) override { inner_.play_music(text, notes); }
    void beep() override { inner_.beep(); }
    bool quit_pending() override { return inner_.quit_pending(); }
    std::string today() override { return inner_.today(); }
    void pace(double seconds) override { inner_.pace(seconds); }
    void hold_final_screen() override { inner_.hold_final_screen(); }
    std::optional<std::uint32_t> title_begins() override { return inner_.title_begins(); }
    void game_started(const GameStart& start) override { inner_.game_started(start); }
    void piece_dropped(bool player, int column) override { inner_.piece_dropped(player, column); }
    void round_ended(const RoundCheck& check) override { inner_.round_ended(check); }
    void game_over(int place) override { inner_.game_over(place); }
    void game_ended(const GameEnd& end) override { inner_.game_ended(end); }
    void file_saved(const std::string& name, const std::optional<std::string>& before,
                    const std::string& after) override {
        inner_.file_saved(name, before, after);
    }
    void file_to_read(const std::string& name) override { inner_.file_to_read(name); }
    void file_locked(const std::string& name) override { inner_.file_locked(name); }
    void file_unlocked(const std::string& name) override { inner_.file_unlocked(name); }
    void host_message(const std::string& text) override { inner_.host_message(text); }

protected:
    Host& inner_;
};

}  // namespace kupra2
