// kupra2-show: a position of the board in the real window, for looking at
// a move or the full-top-row clearing as a player sees and hears it.
//   kupra2-show BOARD [check | move COLUMN]
// BOARD is a file of 6 lines of 6 characters, row 1 first: . empty, P a
// player piece, K a computer piece. The position stands for a second, then
// the move runs; the quit key (Pause, Ctrl+C or closing the window) ends.
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "game/main_loop.h"
#include "game/start_up.h"
#include "platform/platform.h"
#include "platform/sdl_host.h"
#include "play/piece_drop.h"

int main(int argc, char** argv) {
    using namespace kupra2;
    const std::vector<std::string> args(argv + 1, argv + argc);
    const bool check = args.size() == 2 && args[1] == "check";
    const bool move = args.size() == 3 && args[1] == "move" && args[2].size() == 1 && args[2][0] >= '0' && args[2][0] <= '5';
    if (!(args.size() == 1 || check || move)) {
        std::cerr << "usage: kupra2-show BOARD [check | move COLUMN]\n";
        return 2;
    }
    std::ifstream in(args[0]);
    std::vector<std::string> board;
    for (std::string line; std::getline(in, line);)
        if (line.size() == 6) board.push_back(line);
    if (board.size() != 6) {
        std::cerr << "kupra2-show: " << args[0] << ": 6 lines of 6 of . P K\n";
        return 2;
    }
    try {
        SdlHost host;
        Platform pf(host, ".");
        Game g(pf);
        try {
            prepare_game_screen(g);
            start_round(g);
            for (int j = 0; j < 6; ++j)
                for (int i = 0; i < 6; ++i) {
                    if (board[j][i] == 'P') pf.put_block({double(i), double(j)}, g.s.pictures.player_face);
                    if (board[j][i] == 'K') pf.put_block({double(i), double(j)}, g.s.pictures.computer_face);
                }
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
