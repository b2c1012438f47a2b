// The game state is plain data; its reset is `g.s = GameState{}`.
#include "game/game_state.h"
