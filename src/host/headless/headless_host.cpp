/*
 * Answers the game's host calls without waiting: polls are served from the key script and counted,
 * while sounds become log lines and their durations are added up.
 */
#include "host/headless/headless_host.h"

#include "host/kernel/sound_call.h"
#include "platform/clock.h"

namespace kupra2 {

std::string HeadlessHost::poll_key() {
    ++polls;
    // With max_polls at 3, the fourth poll throws before it takes anything from the script.
    if (max_polls > 0 && polls > max_polls) throw HostStop{HostStop::Reason::poll_limit};
    KeyScriptPlayer::Poll p = script_.next();
    // The flag stays set, so later quit_pending calls still see it.
    if (p.quit) quit_ = true;
    if (p.end && stop_at_script_end) throw HostStop{HostStop::Reason::script_end};
    return std::move(p.key);
}

void HeadlessHost::play_tone(int frequency, double ticks) {
    sound_log.push_back(tone_lines_.line(frequency, ticks));
    sound_seconds += tone_seconds(ticks);
}

void HeadlessHost::play_music(std::string_view text, const std::vector<Note>& notes) {
    sound_log.push_back(music_line(text));
    sound_seconds += music_seconds(notes);
}

void HeadlessHost::beep() {
    sound_log.emplace_back(beep_line);
    sound_seconds += beep_seconds();
}

std::string HeadlessHost::today() { return date.empty() ? host_today() : date; }

}  // namespace kupra2
