// kupra2: the game in a window. It takes no arguments and plays in the
// current directory, where its high-score file lives.
#include <csignal>
#include <cstring>
#include <iostream>
#include <memory>

#include "game/driver.h"
#include "core/game_state.h"
#include "platform/platform.h"
#include "host/sdl/sdl_host.h"

int main(int argc, char** argv) {
    using namespace kupra2;
    if (argc > 1) {
        const bool help = std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0;
        (help ? std::cout : std::cerr)
            << "usage: kupra2 (no arguments; arrow keys or keypad 8/2/4/6, Enter, Esc; "
               "Pause or Ctrl+C quits; F11 or Alt+Enter toggles the full screen, F9 the view, "
               "F8 the sound; F12 saves a screenshot)\n";
        return help ? 0 : 2;
    }

    // Standard output is only the credits' copy: a reader that has gone
    // away must not end the game.
    std::signal(SIGPIPE, SIG_IGN);
    std::unique_ptr<SdlHost> host;
    try {
        host = std::make_unique<SdlHost>();
    } catch (const WindowError& e) {
        std::cerr << "kupra2: cannot open the window: " << e.what() << "\n";
        return 1;
    }
    Platform pf(*host, ".");
    Game game(pf);
    const RunEnd end = run_program(pf, game);
    switch (end.kind) {
        case RunEnd::file_error:
            std::cerr << "kupra2: " << end.detail << "\n";
            host->show_error(end.detail);
            return 1;
        case RunEnd::credits: return end.exit_status;
        case RunEnd::games:
        case RunEnd::stopped: return 0;
    }
    return 0;
}
