// The game state is plain data; its reset is `g.s = GameState{}`. Beside
// the struct stands its dump, so that a new field is dumped where it is
// declared.
#include "core/game_state.h"

#include "platform/number_format.h"
#include "platform/sjis.h"

namespace kupra2 {

std::string state_number(float v) { return shortest_decimal(v); }

std::vector<std::string> state_lines(const GameState& s) {
    std::vector<std::string> out;
    auto add = [&](const char* name, const std::string& value) { out.push_back(std::string(name) + " " + value); };
    auto num = state_number;
    add("turn_side", num(static_cast<float>(s.turn_side)));
    add("selector_pos", num(s.selector_pos));
    add("selector_prev", num(s.selector_prev));
    add("player_lines", num(s.player_lines));
    add("computer_lines", num(s.computer_lines));
    add("player_score", num(s.player_score));
    add("computer_score", num(s.computer_score));
    add("round_no", num(s.round_no));
    add("piece_color", num(s.piece_color));
    add("round_word", utf8_from_sjis(s.round_word));
    std::string numerals;
    for (std::size_t i = 0; i < s.round_numerals.size(); ++i) {
        if (i) numerals += ' ';
        numerals += s.round_numerals[i].empty() ? std::string("-") : utf8_from_sjis(s.round_numerals[i]);
    }
    add("round_numerals", numerals);
    add("ai_column", num(s.ai_column));
    add("player_turn_lines", num(s.player_turn_lines));
    add("computer_turn_lines", num(s.computer_turn_lines));
    add("menu_choice", num(s.menu_choice));
    add("start_item_color", num(s.start_item_color));
    add("score_item_color", num(s.score_item_color));
    add("end_item_color", num(s.end_item_color));
    add("letter_pos", num(s.letter_pos));
    add("name_col", num(s.name_col));
    for (int j = 0; j < 8; ++j) {
        std::string row = "grid " + std::to_string(j);
        for (int i = 0; i < 8; ++i) {
            row += ' ';
            row += std::to_string(s.grid.at(i, j));
        }
        out.push_back(row);
    }
    return out;
}

}  // namespace kupra2
