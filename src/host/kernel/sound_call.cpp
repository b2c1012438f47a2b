#include "host/kernel/sound_call.h"

#include <algorithm>

#include "platform/number_format.h"

namespace kupra2 {

namespace {

SoundCall make_call(std::string what, std::vector<Sound> sounds) {
    SoundCall c{std::move(what), std::move(sounds), 0};
    for (const Sound& s : c.sounds) c.seconds += sane_seconds(s.seconds);
    return c;
}

}  // namespace

double sane_seconds(double seconds) { return seconds > 0 ? std::min(seconds, 3600.0) : 0.0; }

SoundCall tone_call(int frequency, double ticks) {
    return make_call("tone " + std::to_string(frequency) + " " + shortest_decimal(ticks),
                     {{static_cast<double>(frequency), ticks * seconds_per_tick, SoundVoice::beeper}});
}

SoundCall beep_call() {
    return make_call("beep",
                     {{static_cast<double>(beep_frequency), beep_ticks * seconds_per_tick, SoundVoice::beeper}});
}

SoundCall music_call(std::string_view text, const std::vector<Note>& notes) {
    std::vector<Sound> sounds;
    sounds.reserve(notes.size());
    for (const Note& n : notes) sounds.push_back({n.frequency, n.seconds, SoundVoice::tune});
    return make_call("music " + std::string(text), std::move(sounds));
}

}  // namespace kupra2
