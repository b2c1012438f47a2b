// The game state is plain data; its reset is `g.s = GameState{}`.
#include "core/game_state.h"
