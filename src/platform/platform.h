// The platform services the game calls: the display (inherited), sounds,
// keys, the quit key, the random source, the date and the record file, on
// top of a host.
#pragma once

#include <filesystem>
#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>

#include "platform/display.h"
#include "platform/host.h"
#include "platform/random.h"
#include "platform/record_file.h"

namespace kupra2 {

// Thrown by the platform call after the quit key was pressed, once a
// handler is registered; the driver catches it and runs the handler.
struct QuitKey {};
// Thrown by exit_program; the driver ends the run with this status.
struct ExitProgram {
    int status = 0;
};

class Platform : public Display {
public:
    explicit Platform(Host& host, std::filesystem::path dir = ".");

    // --- sound ----------------------------------------------------------
    void play_music(std::string_view music);
    void play_tone(int frequency, double ticks);
    void beep();

    // --- keys -----------------------------------------------------------
    std::string poll_key();
    void on_quit_key(std::function<void()> handler);

    // --- random, clock ----------------------------------------------------
    float random_unit() { return random_.next(); }
    std::string today_string();

    // --- record file ------------------------------------------------------
    void open_write(const std::string& name) { file_.open_write(name); }
    void write_record(const std::vector<RecordField>& fields) { file_.write_record(fields); }
    void open_read(const std::string& name) { file_.open_read(name); }
    void read_field(double& number) { file_.read_field(number); }
    void read_field(std::string& text) { file_.read_field(text); }
    void close_all() { file_.close_all(); }
    // The file's lock, held from here to the close_all of the write that
    // follows, so that nothing changes the file in between.
    void lock_file(const std::string& name) { file_.lock(name); }
    void unlock_file() { file_.unlock(); }
    RecordFile& record_file() { return file_; }

    // --- program end ----------------------------------------------------
    // Prints the text layer to the output stream (the credits), lets the
    // host hold the screen a moment, and ends the run with status 0.
    [[noreturn]] void exit_program();

    // --- pacing ---------------------------------------------------------
    // An animation step's pause: the host shows the screen and waits this
    // long (the headless host does not wait).
    void pace(double seconds);

    // --- for the driver --------------------------------------------------
    // Throws QuitKey when the quit key is pending and a handler is set.
    void checkpoint();
    // Takes the handler out (so that it cannot interrupt itself) and runs it.
    void run_quit_handler();
    bool quit_armed() const { return static_cast<bool>(quit_handler_); }
    void set_output(std::ostream& out) { out_ = &out; }
    Host& host() { return host_; }

private:
    Host& host_;
    Random random_;
    RecordFile file_;
    std::function<void()> quit_handler_;
    std::ostream* out_;
};

}  // namespace kupra2
