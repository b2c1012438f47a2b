#include "game/start_up.h"

#include "front/title_menu.h"
#include "front/credits.h"
#include "platform/sjis.h"
#include "scene/cell_pictures.h"
#include "scene/playing_screen.h"
#include "scene/round_numerals.h"

namespace kupra2 {

Stage start_game(Game& g) {
    Machine& pf = g.pf;
    // 1. Every number 0, every text empty, the grid 0, no world window.
    g.s = GameState{};
    pf.gfx.reset_window();
    // 2. From here on the quit key ends the program at any moment.
    pf.on_quit_key([&g] { show_credits(g); });
    // 3.
    pf.gfx.reset_palette();
    // 4. The title returns when the player starts a game; its end item
    // ends the program as the quit key does.
    if (run_title_menu(g) == TitleChoice::end) show_credits(g);
    // 5-18.
    prepare_game_screen(g);
    // 19.
    return Stage::start_round;
}

void prepare_game_screen(Game& g) {
    static const std::string round_word = sjis("γομηδ  ");
    Machine& pf = g.pf;
    // 5-6.
    pf.clear_screen();
    pf.gfx.init_display();
    // 7. The game's colours.
    pf.gfx.set_palette(1, 2500);
    pf.gfx.set_palette(2, 5);
    pf.gfx.set_palette(5, 1007);
    pf.gfx.set_palette(14, 1000);
    pf.gfx.set_palette(15, 4000);
    pf.gfx.set_palette(9, 7);
    pf.gfx.set_palette(10, 3425);
    // 8. Draw on page 1 while the blank page 0 is shown.
    pf.gfx.select_pages(1, 0);
    // 9-11. The pictures.
    g.s.piece_color = 14;
    make_face_picture(g);
    g.s.piece_color = 15;
    make_face_picture(g);
    make_overflow_picture(g);
    // 12-13.
    g.s.round_word = round_word;
    set_round_numerals(g);
    // 14-17. The playing screen.
    pf.clear_screen();
    pf.gfx.select_pages(1, 1);
    pf.gfx.set_window(-2, -1, 8, 6);
    draw_playing_screen(g);
    // 18.
    g.s.selector_pos = 0;
}

}  // namespace kupra2
