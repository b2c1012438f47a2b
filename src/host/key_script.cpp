#include "host/key_script.h"

#include <sstream>
#include <stdexcept>

#include "platform/excerpt.h"
#include "platform/keys.h"

namespace kupra2 {

std::vector<ScriptItem> parse_key_script(std::istream& in) {
    std::vector<ScriptItem> items;
    std::string line;
    int number = 0;
    bool too_long = false;
    while (read_bounded_line(in, line, max_key_script_line, too_long)) {
        ++number;
        if (too_long)
            throw std::runtime_error("key script line " + std::to_string(number) + " is longer than " +
                                     std::to_string(max_key_script_line) + " bytes: " + excerpt(line));
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const auto first = line.find_first_not_of(" \t");
        if (first == std::string::npos || line[first] == '#') continue;
        line = line.substr(first);
        const auto last = line.find_last_not_of(" \t");
        // `char X` keeps its character even when it is a blank.
        if (line.rfind("char ", 0) != 0) line = line.substr(0, last + 1);
        auto bad = [&] {
            return std::runtime_error("key script line " + std::to_string(number) + ": " + excerpt(line));
        };
        if (auto key = keys::from_script_name(line))
            items.push_back({ScriptItem::key, *key, 0});
        else if (line == "quit")
            items.push_back({ScriptItem::quit, {}, 0});
        else if (line.rfind("wait ", 0) == 0) {
            std::istringstream ss(line.substr(5));
            long n = -1;
            std::string rest;
            if (!(ss >> n) || n < 0 || (ss >> rest)) throw bad();
            items.push_back({ScriptItem::wait, {}, n});
        } else
            throw bad();
    }
    return items;
}

KeyScriptPlayer::Poll KeyScriptPlayer::next() {
    if (waiting_ > 0) {
        --waiting_;
        return {};
    }
    while (next_ < items_.size()) {
        const ScriptItem& item = items_[next_++];
        switch (item.kind) {
            case ScriptItem::key: return {item.key_string, false, false};
            case ScriptItem::quit: return {{}, true, false};
            case ScriptItem::wait:
                if (item.count == 0) continue;
                waiting_ = item.count - 1;
                return {};
        }
    }
    return {{}, false, true};
}

bool KeyScriptPlayer::key_next() const {
    if (waiting_ > 0) return false;
    for (std::size_t i = next_; i < items_.size(); ++i) {
        if (items_[i].kind == ScriptItem::wait && items_[i].count == 0) continue;
        return items_[i].kind == ScriptItem::key;
    }
    return false;
}

}  // namespace kupra2
