#include "game/start_up.h"

#include "core/board_grid.h"
#include "core/windows.h"
#include "front/credits.h"
#include "front/title_menu.h"
#include "platform/sjis.h"
#include "scene/cell_pictures.h"
#include "scene/playing_screen.h"
#include "scene/round_numerals.h"

namespace kupra2 {

Stage start_game(Game& g) {
    Machine& m = g.machine;
    // Every number 0, every text empty, the grid 0, no world window.
    g.s = GameState{};
    m.gfx.reset_window();
    // From here on the quit key ends the program at any moment.
    m.on_quit_key([&g] { show_credits(g); });
    m.gfx.reset_palette();
    // The title returns when the player starts a game; its end item ends
    // the program as the quit key does.
    if (run_title_menu(g) == TitleChoice::end) show_credits(g);
    prepare_game_screen(g);
    return Stage::start_round;
}

void prepare_game_screen(Game& g) {
    static const std::string round_word = sjis("γομηδ  ");
    Machine& m = g.machine;
    // A blank screen in the two-page mode.
    m.clear_screen();
    m.gfx.init_display();
    // The game's colours.
    m.gfx.set_palette(1, 2500);
    m.gfx.set_palette(2, 5);
    m.gfx.set_palette(5, 1007);
    m.gfx.set_palette(14, 1000);
    m.gfx.set_palette(15, 4000);
    m.gfx.set_palette(9, 7);
    m.gfx.set_palette(10, 3425);
    // The pictures are drawn on page 1 while the blank page 0 is shown:
    // the player's face, the computer's, then the overflow. The state keeps
    // the colour of the face drawn last, as the game always has.
    m.gfx.select_pages(1, 0);
    for (const int colour : {player_piece, computer_piece}) {
        g.s.piece_color = static_cast<float>(colour);
        make_face_picture(g, colour);
    }
    make_overflow_picture(g);
    g.s.round_word = round_word;
    set_round_numerals(g);
    // Page 1, cleared of the pictures' drawing, is shown and the playing
    // screen drawn on it under the board window.
    m.clear_screen();
    m.gfx.select_pages(1, 1);
    m.gfx.set_window(board_window);
    draw_playing_screen(g);
    // The selector starts over the first column.
    g.s.selector_pos = 0;
}

}  // namespace kupra2
