// How the game waits on keys. It has no timers: a screen that waits for a
// key polls for one, and first throws away what was typed before it
// appeared by polling a fixed number of times.
#pragma once

#include "core/game_state.h"

namespace kupra2 {

// The polls that throw away keys typed before a screen appeared.
inline constexpr int discarded_polls = 200;

// Polls discarded_polls times and drops whatever keys they return.
void discard_typed_keys(Game& g);
// Throws away the keys typed before, then polls until a key comes; the key
// is dropped.
void wait_for_key(Game& g);

}  // namespace kupra2
