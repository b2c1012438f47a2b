#include "host/headless/headless_host.h"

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

void HeadlessHost::play_tone(int frequency, double ticks) {
    sound_log.push_back("tone " + std::to_string(frequency) + " " + shortest_decimal(ticks));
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
