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

#include "cli/command_line.h"
#include "core/board_text.h"
#include "game/main_loop.h"
#include "game/start_up.h"
#include "host/sdl/sdl_host.h"
#include "platform/platform.h"
#include "play/piece_drop.h"

int main(int argc, char** argv) {
    using namespace kupra2;
    namespace cli = kupra2::cli;
    std::string board_file;
    int column = 0;
    CLI::App app(
        "Shows a board position in the window: the playing screen with the pieces\n"
        "of BOARD, after one check of the full top row or a move into COLUMN.",
        "kupra2-show");
    const std::vector<cli::Status> statuses = {
        {0, "the window was closed"},
        {1, "the window cannot open"},
        {cli::usage_status, "a mistake on the command line, or a board that cannot be read"}};
    cli::describe(app, {"kupra2-show BOARD [check | move COLUMN]"}, "", statuses);
    app.add_option("BOARD", board_file, "the position, as kupra2-sim reads it")->required();
    CLI::App& check_command = *app.add_subcommand("check", "one check of the full top row");
    cli::describe(check_command, {"kupra2-show BOARD check"}, "", statuses);
    CLI::App& move_command = *app.add_subcommand("move", "a move into COLUMN");
    cli::describe(move_command, {"kupra2-show BOARD move COLUMN"}, "", statuses);
    cli::add_whole(move_command, "COLUMN", column, "the column, 0 to 5", 0, 5)->required();
    if (const auto status = cli::parse(app, argc, argv)) return *status;
    const bool check = check_command.parsed(), move = move_command.parsed();
    std::ifstream in(board_file);
    if (!in) {
        std::cerr << "kupra2-show: cannot read the board " << board_file << "\n";
        return 2;
    }
    BoardText board;
    try {
        board = parse_board_text(in);
    } catch (const std::invalid_argument& e) {
        std::cerr << "kupra2-show: " << board_file << ": " << e.what() << "\n";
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
                g.s.selector_pos = static_cast<float>(column * 8);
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
