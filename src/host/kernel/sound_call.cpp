#include "host/kernel/sound_call.h"

#include <algorithm>
#include <cstring>

#include "platform/number_format.h"

namespace kupra2 {

namespace {

SoundCall make_call(std::string what, std::vector<Sound> sounds) {
    SoundCall c{std::move(what), std::move(sounds), 0};
    for (const Sound& s : c.sounds) c.seconds += sane_seconds(s.seconds);
    return c;
}

}  // namespace

const std::string& ToneLines::ticks_text(double ticks) {
    // Keyed by the bits, so that -0 and 0 keep texts of their own.
    std::uint64_t bits;
    std::memcpy(&bits, &ticks, sizeof bits);
    for (const auto& [known, text] : texts_)
        if (known == bits) return text;
    if (texts_.size() == max_texts) texts_.erase(texts_.begin());
    texts_.emplace_back(bits, shortest_decimal(ticks));
    return texts_.back().second;
}

std::string ToneLines::line(int frequency, double ticks) {
    std::uint64_t bits;
    std::memcpy(&bits, &ticks, sizeof bits);
    const std::uint64_t hash = static_cast<std::uint64_t>(static_cast<std::uint32_t>(frequency)) * 0x9e3779b97f4a7c15u ^
                               bits * 0xc2b2ae3d27d4eb4fu;
    Line& l = lines_[hash >> (64 - line_slot_bits)];
    if (!l.known || l.frequency != frequency || l.bits != bits) {
        std::string entry = "tone ";
        entry += std::to_string(frequency);
        entry += ' ';
        entry += ticks_text(ticks);
        l = {true, frequency, bits, std::move(entry)};
    }
    return l.text;
}

std::string music_line(std::string_view text) { return "music " + std::string(text); }

SoundCall tone_call(int frequency, double ticks, ToneLines& lines) {
    return make_call(lines.line(frequency, ticks),
                     {{static_cast<double>(frequency), ticks * seconds_per_tick, SoundVoice::beeper}});
}

SoundCall beep_call() {
    return make_call(std::string(beep_line),
                     {{static_cast<double>(beep_frequency), beep_ticks * seconds_per_tick, SoundVoice::beeper}});
}

SoundCall music_call(std::string_view text, const std::vector<Note>& notes) {
    std::vector<Sound> sounds;
    sounds.reserve(notes.size());
    for (const Note& n : notes) sounds.push_back({n.frequency, n.seconds, SoundVoice::tune});
    return make_call(music_line(text), std::move(sounds));
}

}  // namespace kupra2
