#include "scene/round_numerals.h"

#include <cmath>

#include "platform/sjis.h"

namespace kupra2 {

void set_round_numerals(Game& g) {
    static const std::array<std::string, rounds_per_game + 1> numerals = [] {
        std::array<std::string, rounds_per_game + 1> t;
        const char* utf8[rounds_per_game + 1] = {"‥", "Ⅰ", "Ⅱ", "Ⅲ", "Ⅳ", "Ⅴ", "Ⅵ", "Ⅶ", "Ⅷ", "Ⅸ", "Ⅹ"};
        for (int i = 0; i <= rounds_per_game; ++i) t[i] = sjis(utf8[i]);
        return t;
    }();
    g.s.round_numerals = numerals;
}

void play_blip(Game& g) {
    const int f = static_cast<int>(std::floor(g.machine.random_unit() * 1000.0f)) + 500;
    g.machine.play_tone(f, 1);
    g.machine.play_tone(f + 1000, 1);
}

const std::string& round_numeral(const GameState& s, float round) {
    static const std::string none;
    const int k = as_int(round);
    return k >= 0 && k <= rounds_per_game ? s.round_numerals[k] : none;
}

}  // namespace kupra2
