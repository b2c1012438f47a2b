#include "game/driver.h"

#include "game/main_loop.h"
#include "game/round_results.h"
#include "game/start_up.h"
#include "platform/record_file.h"

namespace kupra2 {

namespace {

// The stage after `stage`; every stage returns the one it enters.
Stage run_stage(Game& g, Stage stage) {
    switch (stage) {
        case Stage::start_game: return start_game(g);
        case Stage::start_round: return start_round(g);
        case Stage::play_loop: return play_loop(g);
        case Stage::finish_round: return finish_round(g);
    }
    return Stage::start_game;
}

}  // namespace

RunEnd run_program(Platform& pf, Game& g, const RunOptions& options) {
    Stage stage = Stage::start_game;
    long games_started = 0;
    try {
        try {
            for (;;) {
                if (stage == Stage::start_game) {
                    pf.title_entered();
                    ++games_started;
                    if (options.max_games > 0 && games_started > options.max_games) return {RunEnd::games, 0, {}, {}};
                }
                const Stage from = stage;
                stage = run_stage(g, stage);
                // The title has handed over to the first round.
                if (from == Stage::start_game && stage == Stage::start_round) pf.game_started();
                // A round has ended: the host hears how it stands.
                if (from == Stage::play_loop && stage == Stage::finish_round) pf.round_ended(round_check(g));
            }
        } catch (const QuitKey&) {
            // Whatever was running is abandoned; the handler shows the
            // credits and ends the program.
            pf.run_quit_handler();
        }
    } catch (const ExitProgram& e) {
        return {RunEnd::credits, e.status, {}, {}};
    } catch (const HostStop& stop) {
        return {RunEnd::stopped, 0, std::string(reason_word(stop.reason)), stop.reason};
    } catch (const FileError& e) {
        return {RunEnd::file_error, 1, e.what(), {}};
    }
    return {RunEnd::credits, 0, {}, {}};
}

}  // namespace kupra2
