#include "front/best_players.h"

namespace kupra2 {}
