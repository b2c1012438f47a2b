// Everything the game may call, on one page: the screen (graphics and text
// layer), sounds, keys, the quit key, the random source, the date, the
// record file and the end of the program. The game's routines reach the
// machine only through this class; how a host realises it stays below.
#pragma once

#include <filesystem>
#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host.h"
#include "platform/random.h"
#include "platform/record_file.h"
#include "platform/screen.h"

namespace kupra2 {

class Machine {
public:
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    // --- the screen -------------------------------------------------------
    Screen screen;
    Display& gfx = screen.gfx;      // pages, palette, windows, drawing, pixel_at
    TextLayer& text = screen.text;  // the 80x25 text layer over the visible page

    enum class Clear { text_and_graphics, text_only };
    // Empties the text layer and puts its cursor home; with text_and_graphics
    // also blanks the active page (to colour 0).
    void clear_screen(Clear which = Clear::text_and_graphics);

    // --- sound: each returns when its sound has been played ---------------
    void play_music(std::string_view music);
    void play_tone(int frequency, double ticks);
    void beep();

    // --- keys ---------------------------------------------------------------
    // The next waiting key string, or the empty text; never waits.
    std::string poll_key();
    // From now on the quit key runs the handler before the game's next step;
    // the handler never returns.
    void on_quit_key(std::function<void()> handler);

    // --- random, clock ------------------------------------------------------
    float random_unit() { return random_.next(); }
    std::string today_string();

    // --- the record file ----------------------------------------------------
    void open_write(const std::string& name) { file_.open_write(name); }
    void write_record(const std::vector<RecordField>& fields) { file_.write_record(fields); }
    // The host hears of the read first (and may bring in the copy it keeps).
    void open_read(const std::string& name);
    void read_field(double& number) { file_.read_field(number); }
    void read_field(std::string& text) { file_.read_field(text); }
    // Closes the open file; a file written is then in place, and the host
    // hears what it replaced.
    void close_all();
    // The file's lock, held from here to the close_all of the write that
    // follows, so that nothing changes the file in between. The host takes
    // its own lock first, and lets it go with the file's.
    void lock_file(const std::string& name);
    void unlock_file();
    // A move and a round's end, for a host that checks them (a replay).
    void piece_dropped(bool player, int column) { host_.piece_dropped(player, column); }
    void round_ended(const RoundCheck& check) { host_.round_ended(check); }
    // The game is over and its result's place known (0: none): the host
    // hears whether a new entry waits to be saved.
    void game_over(int place) { host_.game_over(place); }
    // The game's result is in the table: the host hears how the game ended.
    void game_ended(const GameEnd& end) { host_.game_ended(end); }
    // Where the record files live.
    const std::filesystem::path& file_dir() const { return file_.dir(); }

    // --- pacing and the end ---------------------------------------------------
    // An animation step's pause: the host shows the screen and waits this
    // long (the headless host does not wait).
    void pace(double seconds);
    // Writes the text layer to the output (the credits), lets the host hold
    // the screen a moment, and ends the run with status 0.
    [[noreturn]] void exit_program();

protected:
    Machine(Host& host, std::filesystem::path dir);
    ~Machine();
    // Throws QuitKey when the quit key is pending and a handler is set.
    void checkpoint();

    Host& host_;
    Random random_;
    std::uint32_t title_random_ = 0;  // the random source as the last title began
    RecordFile file_;
    std::function<void()> quit_handler_;
    std::ostream* out_ = nullptr;  // nullptr: standard output
    bool discard_output_ = false;

private:
    // The host's lock goes with the file's: after the write that replaced
    // the file, after a failure, or on unlock.
    void release_host_lock();
    std::string host_locked_;  // the file whose lock the host holds, or ""
};

}  // namespace kupra2
