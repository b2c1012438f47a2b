#include "host/headless/headless_host.h"

#include <cstdint>
#include <cstring>

#include "platform/clock.h"
#include "platform/keys.h"
#include "platform/number_format.h"

namespace kupra2 {

std::string HeadlessHost::poll_key() {
    ++polls;
    if (max_polls > 0 && polls > max_polls) throw HostStop{HostStop::Reason::poll_limit};
    KeyScriptPlayer::Poll p = script_.next();
    if (p.quit) quit_ = true;
    if (p.end && stop_at_script_end) throw HostStop{HostStop::Reason::script_end};
    return std::move(p.key);
}

const std::string& HeadlessHost::ticks_text(double ticks) {
    // The game plays a few lengths over and over; each is written out once
    // (the shortest decimal form takes a round trip through the C library).
    // Keyed by the bits, so that -0 and 0 keep texts of their own.
    std::uint64_t bits;
    std::memcpy(&bits, &ticks, sizeof bits);
    for (const auto& [known, text] : tick_texts_)
        if (known == bits) return text;
    if (tick_texts_.size() == max_tick_texts) tick_texts_.erase(tick_texts_.begin());
    tick_texts_.emplace_back(bits, shortest_decimal(ticks));
    return tick_texts_.back().second;
}

void HeadlessHost::play_tone(int frequency, double ticks) {
    std::string entry = "tone ";
    entry += std::to_string(frequency);
    entry += ' ';
    entry += ticks_text(ticks);
    sound_log.push_back(std::move(entry));
    if (ticks > 0) sound_seconds += ticks * seconds_per_tick;
}

void HeadlessHost::play_music(std::string_view text, const std::vector<Note>& notes) {
    sound_log.push_back("music " + std::string(text));
    for (const Note& n : notes) sound_seconds += n.seconds;
}

void HeadlessHost::beep() {
    sound_log.push_back("beep");
    sound_seconds += beep_ticks * seconds_per_tick;
}

std::string HeadlessHost::today() { return date.empty() ? host_today() : date; }

}  // namespace kupra2
