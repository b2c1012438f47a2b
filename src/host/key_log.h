// What a game's key polls returned, kept in the sim tool's key-script form
// (`kupra2-sim play --keys`): one key a line, a run of polls that found no
// key as one `wait N`, and `quit` for the quit key. Replayed headless, the
// log plays the very same game, since the computer's choices depend only on
// how many polls each move took.
#pragma once

#include <string>
#include <string_view>

namespace kupra2 {

class KeyLog {
public:
    // One poll's result: a key string, or the empty text for no key. It
    // fails only for want of memory, and then nothing can go on: noexcept,
    // so that the poll that logs its key calls it plainly (in the browser's
    // build, not through a wrapper that would destroy the key's text if the
    // call threw).
    void poll(std::string_view key) noexcept;
    // The quit key was pressed (or the window closed).
    void quit();
    // A `#` comment line at this point of the log (one line: a line break
    // in the text becomes a blank).
    void note(std::string_view text);
    // A line of the log's own (a game log's `#: ` data) at this point, as
    // it is given (a line break in the text becomes a blank).
    void line(std::string_view text);
    // The log so far as a key script, each line ending in a newline.
    std::string script() const;
    void clear();
    // Polls logged so far, with or without a key.
    long polls() const { return polls_; }

private:
    void flush_wait();

    std::string lines_;
    long waiting_ = 0;  // polls without a key since the last line
    long polls_ = 0;
    bool quit_ = false;
};

}  // namespace kupra2
