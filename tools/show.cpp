// kupra2-show: a position of the board in the real window, for looking at
// a move or the full-top-row clearing as a player sees and hears it.
//   kupra2-show BOARD [check | move COLUMN]
// BOARD is a file of 6 lines of 6 characters, row 1 first: . empty, P a
// player piece, K a computer piece. The position stands for a second, then
// the move runs; the quit key (Pause, Ctrl+C or closing the window) ends.
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/board_text.h"
#include "game/main_loop.h"
#include "game/start_up.h"
#include "host/sdl/sdl_host.h"
#include "platform/platform.h"
#include "play/piece_drop.h"

int main(int argc, char** argv) {
    using namespace kupra2;
    const std::vector<std::string> args(argv + 1, argv + argc);
    const bool check = args.size() == 2 && args[1] == "check";
    const bool move = args.size() == 3 && args[1] == "move" && args[2].size() == 1 && args[2][0] >= '0' &&
                      args[2][0] <= '5';
    if (!(args.size() == 1 || check || move)) {
        std::cerr << "usage: kupra2-show BOARD [check | move COLUMN]\n";
        return 2;
    }
    std::ifstream in(args[0]);
    if (!in) {
        std::cerr << "kupra2-show: cannot read the board " << args[0] << "\n";
        return 2;
    }
    BoardText board;
    try {
        board = parse_board_text(in);
    } catch (const std::invalid_argument& e) {
        std::cerr << "kupra2-show: " << args[0] << ": " << e.what() << "\n";
        return 2;
    }
    try {
        SdlHost host;
        Platform pf(host, ".");
        Game g(pf);
        try {
            prepare_game_screen(g);
            start_round(g);
            put_board_text(g, board);
            pf.on_quit_key([] {});
            pf.pace(1.0);
            if (check) check_full_top_row(g);
            if (move) {
                g.s.selector_pos = static_cast<float>((args[2][0] - '0') * 8);
                move_selector(g);
                resolve_turn(g);
            }
            for (;;) pf.poll_key();
        } catch (const QuitKey&) {
        }
    } catch (const WindowError& e) {
        std::cerr << "kupra2-show: cannot open the window: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
