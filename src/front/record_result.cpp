#include "front/record_result.h"

#include "front/best_players.h"
#include "front/high_scores.h"
#include "front/name_entry.h"

namespace kupra2 {

void record_result(Game& g) {
    // The finished game's result.
    const float score = g.s.player_score;
    const float rounds = g.s.round_no;

    // The table as the file holds it now.
    load_high_scores(g);
    auto& table = g.s.high_scores;

    // The place: the first entry whose score is equal (it is replaced and
    // nothing moves) or lower (it and those below move down one place; the
    // old entry 10 drops out).
    int place = no_highlight;
    for (int k = 1; k <= 10; ++k) {
        if (table[k - 1].score == score) {
            place = k;
            break;
        }
        if (table[k - 1].score < score) {
            for (int i = 10; i > k; --i) table[i - 1] = table[i - 2];
            place = k;
            break;
        }
    }

    // A placed result takes today's date and the player's name: the date
    // of the day it was placed, taken before the name is typed.
    if (place != no_highlight) {
        HighScoreEntry& e = table[place - 1];
        e.score = score;
        e.round = rounds;
        e.date = g.pf.today_string();
        enter_name(g, place);
    }

    // The table is shown with the new entry lit; the file is written only
    // once the table has been dismissed.
    show_best_players(g, place);
    save_high_scores(g);
}

}  // namespace kupra2
