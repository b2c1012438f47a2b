// The browser host's keys: a key press as the page reads it (its
// KeyboardEvent.code, which names the key's place on the keyboard, so that
// every layout gives the same keys) turned into the game's key strings, as
// the window host turns its scancodes.
#pragma once

#include <string>
#include <string_view>

namespace kupra2 {

// The key string for the key at `code`, empty for keys the game has no use
// for: the arrows and the numeric keypad's 8, 2, 4 and 6 (the arrows with
// Num Lock off), Enter, Escape, the blank, letters (upper case with Shift or
// Caps Lock, not both), digits, ".", ";".
std::string key_string_for_code(std::string_view code, bool shift, bool caps_lock);

// True for the quit key: Pause (the machine's STOP key) or Ctrl+C.
bool is_quit_key(std::string_view code, bool ctrl);

}  // namespace kupra2
