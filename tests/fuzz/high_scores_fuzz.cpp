// The BEST PLAYERS file on any bytes: the whole table load, the table drawn
// and composed into a frame as the window would show it, and a save and a
// second load that give the same table back.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "front/best_players.h"
#include "front/high_scores.h"
#include "fuzz_dir.h"
#include "host/headless/headless_host.h"
#include "platform/platform.h"
#include "scene/round_numerals.h"

using namespace kupra2;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    write_fuzz_file(high_score_file, data, size);

    HeadlessHost host;
    host.date = "2024-05-06";
    host.max_polls = 1000;  // the table's key wait ends or the run stops
    host.push_wait(200);
    host.push_key("x");
    Platform pf(host, fuzz_dir());
    Game g(pf);
    set_round_numerals(g);

    try {
        load_high_scores(g);
    } catch (const FileError&) {
        return 0;
    }
    show_best_players(g, static_cast<int>(size % 12));
    static std::vector<std::uint32_t> frame(Display::width * Display::height);
    compose_frame(pf.screen, frame.data());

    // What was read is written back as read, unless a text holds a double
    // quote: the format has no way to write one inside a quoted text.
    const auto table = g.s.high_scores;
    // Not a number is refused by the reader: every score and round orders.
    for (const HighScoreEntry& e : table)
        if (std::isnan(e.score) || std::isnan(e.round)) std::abort();
    for (const HighScoreEntry& e : table)
        if (e.name.find('"') != std::string::npos || e.date.find('"') != std::string::npos) return 0;
    save_high_scores(g);
    load_high_scores(g);
    for (int k = 0; k < 10; ++k) {
        const HighScoreEntry& a = table[k];
        const HighScoreEntry& b = g.s.high_scores[k];
        if (a.score != b.score || a.round != b.round || a.name != b.name || a.date != b.date) std::abort();
    }
    return 0;
}
