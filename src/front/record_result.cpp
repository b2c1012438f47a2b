#include "front/record_result.h"

#include "front/best_players.h"
#include "front/high_scores.h"
#include "front/name_entry.h"

namespace kupra2 {

void record_result(Game& g) {
    // The finished game's result.
    const float score = g.s.player_score;
    const float rounds = g.s.round_no;

    // The table as the file holds it now, kept to tell at the save whether
    // another game has saved since.
    load_high_scores(g);
    auto& table = g.s.high_scores;
    const HighScoreTable as_loaded = table;

    // The place: the first entry whose score is equal (it is replaced and
    // nothing moves) or lower (it and those below move down one place; the
    // old entry 10 drops out).
    const int place = make_place(table, score);
    // The host hears whether a new entry now waits to be saved.
    g.machine.game_over(place);

    // A placed result takes today's date and the player's name: the date
    // of the day it was placed, taken before the name is typed.
    if (place != no_highlight) {
        HighScoreEntry& e = table[place - 1];
        e.score = score;
        e.round = rounds;
        e.date = g.machine.today_string();
        enter_name(g, place);
    }

    // The table is shown with the new entry lit; the file is written only
    // once the table has been dismissed.
    show_best_players(g, place);
    const int saved_at = save_high_scores(g, as_loaded, place);

    // The host hears how the game ended; nothing the game does depends on it.
    GameEnd end;
    end.score = score;
    end.rounds = rounds;
    if (saved_at != no_highlight) {
        end.place = saved_at;
        end.name = table[saved_at - 1].name;
        end.date = table[saved_at - 1].date;
    }
    end.table_before = high_scores_file_text(as_loaded);
    end.table_after = high_scores_file_text(table);
    g.machine.game_ended(end);
}

}  // namespace kupra2
