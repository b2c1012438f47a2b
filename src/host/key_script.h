// Key scripts, the sim tool's form of a run's keys: one item a line,
// `enter`, `esc`, `left`, `right`, `up`, `down`, `quit`, `char X`, `wait N`
// (N polls with no key), `#` comments. The headless host plays them, the
// window replays them, and KeyLog writes them.
#pragma once

#include <cstddef>
#include <istream>
#include <string>
#include <vector>

namespace kupra2 {

// One item of a key script.
struct ScriptItem {
    enum Kind { key, wait, quit } kind = key;
    std::string key_string;  // for key
    long count = 0;          // for wait: polls that return no key
};

// Reads a key script; blank lines and `#` comments are skipped. Throws
// std::runtime_error naming the line for anything else (and for a line
// longer than max_key_script_line), with the start of the line.
inline constexpr std::size_t max_key_script_line = 4096;
std::vector<ScriptItem> parse_key_script(std::istream& in);

// Steps through a script as a run of key polls.
class KeyScriptPlayer {
public:
    KeyScriptPlayer() = default;
    explicit KeyScriptPlayer(std::vector<ScriptItem> items) : items_(std::move(items)) {}

    struct Poll {
        std::string key;    // empty: no key
        bool quit = false;  // the quit key comes with this poll
        bool end = false;   // the script was used up before this poll
    };
    Poll next();

    void append(ScriptItem item) { items_.push_back(std::move(item)); }
    // Items not yet begun.
    std::size_t items_left() const { return items_.size() - next_; }
    // Items played to their end (a wait once all its polls are done).
    std::size_t items_done() const { return next_ - (waiting_ > 0 ? 1 : 0); }
    // The next poll returns a key.
    bool key_next() const;

private:
    std::vector<ScriptItem> items_;
    std::size_t next_ = 0;
    long waiting_ = 0;  // polls left of the current wait
};

}  // namespace kupra2
