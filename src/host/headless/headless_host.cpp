#include "host/headless/headless_host.h"

#include "host/kernel/sound_call.h"
#include "platform/clock.h"

namespace kupra2 {

std::string HeadlessHost::poll_key() {
    ++polls;
    if (max_polls > 0 && polls > max_polls) throw HostStop{HostStop::Reason::poll_limit};
    KeyScriptPlayer::Poll p = script_.next();
    if (p.quit) quit_ = true;
    if (p.end && stop_at_script_end) throw HostStop{HostStop::Reason::script_end};
    return std::move(p.key);
}

void HeadlessHost::play(const SoundCall& call) {
    sound_log.push_back(call.what);
    sound_seconds += call.seconds;
}

void HeadlessHost::play_tone(int frequency, double ticks) { play(tone_call(frequency, ticks)); }

void HeadlessHost::play_music(std::string_view text, const std::vector<Note>& notes) { play(music_call(text, notes)); }

void HeadlessHost::beep() { play(beep_call()); }

std::string HeadlessHost::today() { return date.empty() ? host_today() : date; }

}  // namespace kupra2
