/*
 * Works out how long sounds last; a tune's notes are capped one by one, so its total can pass an
 * hour.
 */
#include "host/pacing.h"

#include <algorithm>

namespace kupra2 {

double sane_seconds(double seconds) { return seconds > 0 ? std::min(seconds, 3600.0) : 0.0; }

double tone_seconds(double ticks) { return sane_seconds(ticks * seconds_per_tick); }

double beep_seconds() { return tone_seconds(beep_ticks); }

double music_seconds(const std::vector<Note>& notes) {
    double s = 0;
    for (const Note& n : notes) s += sane_seconds(n.seconds);
    return s;
}

}  // namespace kupra2
