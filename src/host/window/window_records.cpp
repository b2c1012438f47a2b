#include "host/window/window_records.h"

namespace kupra2 {

std::string RecordingHost::poll_key() {
    std::string key = inner_.poll_key();
    // A key taken while the quit key is pending never reaches the game.
    if (inner_.quit_pending())
        recorder_.quit();
    else
        recorder_.poll(key);
    return key;
}

void RecordingHost::game_started(const GameStart& start) {
    recorder_.game_started();
    inner_.game_started(start);
}

void RecordingHost::file_saved(const std::string& name, const std::optional<std::string>& before,
                               const std::string& after) {
    recorder_.file_saved(name, before, after);
    inner_.file_saved(name, before, after);
}

ReplayHost::ReplayHost(HostKernel& inner, Replay replay)
    : HostLayer(inner), player_(std::move(replay.items)), fast_items_(replay.fast_items) {
    inner_.set_poll_source(this);
    inner_.set_unseen(fast());
    inner_.show_message("A replay: only the quit key and the window's keys act", 3);
}

ReplayHost::~ReplayHost() {
    inner_.set_poll_source(nullptr);
    inner_.set_unseen(false);
}

PollSource::Poll ReplayHost::next() {
    KeyScriptPlayer::Poll p = player_.next();
    if (p.end) end_replay();
    inner_.set_unseen(fast());
    return {std::move(p.key), p.quit};
}

void ReplayHost::file_saved(const std::string& name, const std::optional<std::string>& before,
                            const std::string& after) {
    inner_.file_saved(name, before, after);
    // The replayed game has ended: its table is saved.
    if (!fast()) end_replay();
}

void ReplayHost::end_replay() {
    inner_.set_unseen(false);
    inner_.show_message("The replay is over", 3);
    inner_.wait_for_press(3, true);
    throw HostStop{HostStop::Reason::replay_end};
}

}  // namespace kupra2
