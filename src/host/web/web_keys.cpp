/*
 * Maps a browser key code to the game's key string by trying fixed names first, then a prefix
 * followed by one character; nothing is kept between calls.
 */
#include "host/web/web_keys.h"

#include "platform/keys.h"

namespace kupra2 {

namespace {

bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// The one character after `prefix`, or 0.
char single_after(std::string_view code, std::string_view prefix) {
    // The length test keeps NumpadAdd from passing for a digit, while Numpad5 gives '5'.
    return starts_with(code, prefix) && code.size() == prefix.size() + 1 ? code.back() : 0;
}

}  // namespace

std::string key_string_for_code(std::string_view code, bool shift, bool caps_lock) {
    if (code == "ArrowUp" || code == "Numpad8") return keys::up;
    if (code == "ArrowDown" || code == "Numpad2") return keys::down;
    if (code == "ArrowLeft" || code == "Numpad4") return keys::left;
    if (code == "ArrowRight" || code == "Numpad6") return keys::right;
    if (code == "Enter" || code == "NumpadEnter") return keys::enter;
    if (code == "Escape") return keys::escape;
    if (code == "Space") return " ";
    if (code == "Period" || code == "NumpadDecimal") return ".";
    if (code == "Semicolon") return ";";
    if (const char c = single_after(code, "Key"); c >= 'A' && c <= 'Z') {
        // Shift and Caps Lock cancel out: KeyC gives "c" with both or neither, "C" with one of
        // them.
        const bool upper = shift != caps_lock;
        return std::string(1, upper ? c : static_cast<char>(c - 'A' + 'a'));
    }
    // The digit row and the keypad's digits not taken by the arrows give
    // their digit, with or without Shift.
    if (const char c = single_after(code, "Digit"); c >= '0' && c <= '9') return std::string(1, c);
    if (const char c = single_after(code, "Numpad"); c >= '0' && c <= '9') return std::string(1, c);
    return {};
}

// key_string_for_code takes no Ctrl state and answers "c" for Ctrl+C as well, so a caller has to
// make this test first.
bool is_quit_key(std::string_view code, bool ctrl) { return code == "Pause" || (ctrl && code == "KeyC"); }

}  // namespace kupra2
