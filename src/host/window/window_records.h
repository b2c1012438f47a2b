// The window's records and replays of games (host/game_recorder.h) as two
// thin layers around the host kernel, composed by the program: the game
// talks to the layer, the layer to the kernel.
//  - RecordingHost hands every poll's result, the start of each game and
//    every saved file to a GameRecorder.
//  - ReplayHost plays a log's polls instead of the keyboard's keys: only the
//    quit key and the window's own keys act then. The polls before the last
//    game pass at once, unseen and unheard, the rest at the game's real
//    pace; the replay ends when that game's table has been saved or the
//    polls run out.
#pragma once

#include "host/game_recorder.h"
#include "host/kernel/host_kernel.h"
#include "host/key_script.h"

namespace kupra2 {

// A host that passes every call on to another.
class HostLayer : public Host {
public:
    explicit HostLayer(HostKernel& inner) : inner_(inner) {}

    void attach(const Screen& screen) override {
        Host::attach(screen);
        inner_.attach(screen);
    }
    std::string poll_key() override { return inner_.poll_key(); }
    void play_tone(int frequency, double ticks) override { inner_.play_tone(frequency, ticks); }
    void play_music(std::string_view text, const std::vector<Note>& notes) override { inner_.play_music(text, notes); }
    void beep() override { inner_.beep(); }
    bool quit_pending() override { return inner_.quit_pending(); }
    std::string today() override { return inner_.today(); }
    void pace(double seconds) override { inner_.pace(seconds); }
    void hold_final_screen() override { inner_.hold_final_screen(); }
    void game_started(const GameStart& start) override { inner_.game_started(start); }
    void game_ended(const GameEnd& end) override { inner_.game_ended(end); }
    void game_over(int place) override { inner_.game_over(place); }
    void host_message(const std::string& text) override { inner_.host_message(text); }
    void file_saved(const std::string& name, const std::optional<std::string>& before,
                    const std::string& after) override {
        inner_.file_saved(name, before, after);
    }

protected:
    HostKernel& inner_;
};

class RecordingHost : public HostLayer {
public:
    RecordingHost(HostKernel& inner, GameRecorder& recorder) : HostLayer(inner), recorder_(recorder) {}

    std::string poll_key() override;
    void game_started(const GameStart& start) override;
    void file_saved(const std::string& name, const std::optional<std::string>& before,
                    const std::string& after) override;

private:
    GameRecorder& recorder_;
};

class ReplayHost : public HostLayer, private PollSource {
public:
    ReplayHost(HostKernel& inner, Replay replay);
    ~ReplayHost() override;

    void file_saved(const std::string& name, const std::optional<std::string>& before,
                    const std::string& after) override;

private:
    Poll next() override;
    bool key_next() const override { return player_.key_next(); }
    // The polls before the last game pass at once.
    bool fast() const { return player_.items_done() < fast_items_; }
    // The replay is over: the last screen stays a moment, then the run stops.
    [[noreturn]] void end_replay();

    KeyScriptPlayer player_;
    std::size_t fast_items_;
};

}  // namespace kupra2
