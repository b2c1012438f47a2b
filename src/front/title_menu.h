// The title screen and its three-item menu.
#pragma once

#include "core/game_state.h"

namespace kupra2 {

enum class TitleChoice { start, end };

// Draws the title and runs the menu; returns when the player takes the
// start item or the end item (the caller then shows the credits).
TitleChoice run_title_menu(Game& g);
// The title picture: sky, ground strip, the logo with its blips, the
// fanfare, the credit line; menu_choice 1.
void draw_title_screen(Game& g);

}  // namespace kupra2
