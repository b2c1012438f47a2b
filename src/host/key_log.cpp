#include "host/key_log.h"

#include <charconv>

#include "platform/keys.h"

namespace kupra2 {

// A line is added a piece at a time, with no text made for it on the way:
// the browser's build calls each piece directly, rather than through a
// wrapper that would destroy such a text if the call threw.
void KeyLog::flush_wait() {
    if (waiting_ > 0) {
        char count[24];
        const char* end = std::to_chars(count, count + sizeof count, waiting_).ptr;
        lines_ += "wait ";
        lines_.append(count, static_cast<std::size_t>(end - count));
        lines_ += '\n';
    }
    waiting_ = 0;
}

void KeyLog::poll(std::string_view key) noexcept {
    ++polls_;
    if (key.empty()) {
        ++waiting_;
        return;
    }
    flush_wait();
    if (keys::append_script_name(lines_, key)) {
        lines_ += '\n';
        return;
    }
    // A key the script cannot name would end the replay in an error; it
    // reached the game as a key all the same, so it is kept as a comment
    // and counted as a poll without a key the game ignores.
    lines_ += "# " + keys::describe(key) + "\n";
    ++waiting_;
}

void KeyLog::quit() {
    if (quit_) return;
    quit_ = true;
    flush_wait();
    lines_ += "quit\n";
}

void KeyLog::note(std::string_view text) { line("# " + std::string(text)); }

void KeyLog::line(std::string_view text) {
    flush_wait();
    std::string whole(text);
    for (char& c : whole)
        if (c == '\n' || c == '\r') c = ' ';
    lines_ += whole + "\n";
}

std::string KeyLog::script() const {
    std::string out = lines_;
    if (waiting_ > 0) out += "wait " + std::to_string(waiting_) + "\n";
    return out;
}

void KeyLog::clear() { *this = KeyLog{}; }

}  // namespace kupra2
