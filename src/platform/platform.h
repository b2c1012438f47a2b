// The machine as the driver and the tools hold it: the game's services
// (machine.h) on a host, with what only the driver loop needs to run them.
#pragma once

#include <filesystem>
#include <iosfwd>

#include "platform/machine.h"

namespace kupra2 {

// Thrown by the platform call after the quit key was pressed, once a
// handler is registered; the driver catches it and runs the handler.
struct QuitKey {};
// Thrown by exit_program; the driver ends the run with this status.
struct ExitProgram {
    int status = 0;
};

class Platform : public Machine {
public:
    explicit Platform(Host& host, std::filesystem::path dir = ".");

    // Throws QuitKey when the quit key is pending and a handler is set.
    using Machine::checkpoint;
    // Takes the handler out (so that it cannot interrupt itself) and runs it.
    void run_quit_handler();
    bool quit_armed() const { return static_cast<bool>(quit_handler_); }
    // The title begins (the start of the program, or a game has ended).
    // A host that deals the game's start sets the random source first.
    void title_entered() {
        if (const auto dealt = host_.title_begins()) random_.set_state(*dealt);
        title_random_ = random_.state();
    }
    // A game has left the title and its first round begins; the host hears
    // of it, with the random source as that title found it.
    void game_started() { host_.game_started(GameStart{title_random_}); }
    // The random source, read for a game's log and set by a replay before
    // the run starts.
    std::uint32_t random_state() const { return random_.state(); }
    void set_random_state(std::uint32_t state) {
        random_.set_state(state);
        title_random_ = state;
    }
    // Where exit_program writes the credits: standard output by default,
    // through the C library's stream, so that a program that never writes
    // to a C++ stream need not set one up; or nowhere, for a host that
    // shows them and has no output of its own.
    void set_output(std::ostream& out) {
        out_ = &out;
        discard_output_ = false;
    }
    void discard_output() {
        out_ = nullptr;
        discard_output_ = true;
    }
    Host& host() { return host_; }
    // The file itself, for tests that make a save fail on purpose.
    RecordFile& record_file() { return file_; }
};

}  // namespace kupra2
