#include "host/key_log.h"

#include "platform/keys.h"

namespace kupra2 {

void KeyLog::flush_wait() {
    if (waiting_ > 0) lines_ += "wait " + std::to_string(waiting_) + "\n";
    waiting_ = 0;
}

void KeyLog::poll(std::string_view key) {
    ++polls_;
    if (key.empty()) {
        ++waiting_;
        return;
    }
    const std::optional<std::string> name = keys::script_name(key);
    flush_wait();
    // A key the script cannot name would end the replay in an error; it
    // reached the game as a key all the same, so it is kept as a comment
    // and counted as a poll without a key the game ignores.
    if (!name) {
        lines_ += "# " + keys::describe(key) + "\n";
        ++waiting_;
        return;
    }
    lines_ += *name + "\n";
}

void KeyLog::quit() {
    if (quit_) return;
    quit_ = true;
    flush_wait();
    lines_ += "quit\n";
}

void KeyLog::note(std::string_view text) {
    flush_wait();
    std::string line(text);
    for (char& c : line)
        if (c == '\n' || c == '\r') c = ' ';
    lines_ += "# " + line + "\n";
}

std::string KeyLog::script() const {
    std::string out = lines_;
    if (waiting_ > 0) out += "wait " + std::to_string(waiting_) + "\n";
    return out;
}

void KeyLog::clear() { *this = KeyLog{}; }

}  // namespace kupra2
