// A layer's base passes every call of the game's on to the host it wraps,
// with what the call carried, and hands back what the host answered.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/host.h"
#include "platform/screen.h"

namespace kupra2 {
namespace {

// Notes each call with what it carried.
class HearingHost : public Host {
public:
    // One line per call, in order of arrival, so a call that is dropped, repeated or sent to the
    // wrong method shows up as a different list.
    std::vector<std::string> heard;
    // HearingHost doesn't override attach, so attaching leaves no line in heard; this getter
    // exposes the inherited pointer instead.
    const Screen* screen() const { return screen_; }

    std::string poll_key() override {
        note("poll");
        return "key";
    }
    // std::to_string writes a double with six decimals, so 18 ticks are noted as 18.000000 and the
    // expected text must spell that out.
    void play_tone(int frequency, double ticks) override {
        note("tone " + std::to_string(frequency) + " " + std::to_string(ticks));
    }
    // Of the notes only their number is kept: two default notes with the text CDE give "music CDE
    // 2".
    void play_music(std::string_view text, const std::vector<Note>& notes) override {
        note("music " + std::string(text) + " " + std::to_string(notes.size()));
    }
    void beep() override { note("beep"); }
    // Answers true because a layer that made up its own false would otherwise look the same as one
    // that asked.
    bool quit_pending() override {
        note("quit?");
        return true;
    }
    std::string today() override {
        note("today");
        return "2027-01-05";
    }
    void pace(double seconds) override { note("pace " + std::to_string(seconds)); }
    void hold_final_screen() override { note("hold"); }
    std::optional<std::uint32_t> title_begins() override {
        note("title");
        return 1234;
    }
    void game_started(const GameStart& start) override { note("started " + std::to_string(start.random_state)); }
    // The flag becomes a letter ahead of the column: false with column 5 is noted as "dropped K5".
    void piece_dropped(bool player, int column) override {
        note(std::string("dropped ") + (player ? "P" : "K") + std::to_string(column));
    }
    void round_ended(const RoundCheck& check) override { note("round " + std::to_string(check.round)); }
    void game_over(int place) override { note("over " + std::to_string(place)); }
    void game_ended(const GameEnd& end) override { note("ended " + end.name); }
    // A missing earlier content is written as the word none, so the cases must not use that word
    // as a real content.
    void file_saved(const std::string& name, const std::optional<std::string>& before,
                    const std::string& after) override {
        note("saved " + name + " " + before.value_or("none") + " " + after);
    }
    void file_to_read(const std::string& name) override { note("read " + name); }
    void file_locked(const std::string& name) override { note("lock " + name); }
    void file_unlocked(const std::string& name) override { note("unlock " + name); }
    void host_message(const std::string& text) override { note("message " + text); }

private:
    void note(std::string line) { heard.push_back(std::move(line)); }
};

TEST(ForwardingHost, EveryCallReachesTheInnerHostWithWhatItCarried) {
    struct Case {
        // Takes the base class, so each call is dispatched virtually, as it is for code that knows
        // only a Host.
        std::function<void(Host&)> call;
        std::string heard;
    };
    // The lambdas below capture end and check by reference; both must outlive the loop that runs
    // the cases.
    GameEnd end;
    end.name = "KUPRA";
    RoundCheck check;
    check.round = 4;
    // Answers are checked inside the lambdas, arguments through the noted line. file_saved comes
    // twice, to cover the optional both empty and filled.
    const std::vector<Case> cases = {
        {[](Host& h) { EXPECT_EQ(h.poll_key(), "key"); }, "poll"},
        {[](Host& h) { h.play_tone(440, 18); }, "tone 440 18.000000"},
        {[](Host& h) { h.play_music("CDE", std::vector<Note>(2)); }, "music CDE 2"},
        {[](Host& h) { h.beep(); }, "beep"},
        {[](Host& h) { EXPECT_TRUE(h.quit_pending()); }, "quit?"},
        {[](Host& h) { EXPECT_EQ(h.today(), "2027-01-05"); }, "today"},
        {[](Host& h) { h.pace(0.25); }, "pace 0.250000"},
        {[](Host& h) { h.hold_final_screen(); }, "hold"},
        {[](Host& h) { EXPECT_EQ(h.title_begins(), 1234u); }, "title"},
        {[](Host& h) { h.game_started(GameStart{77}); }, "started 77"},
        {[](Host& h) { h.piece_dropped(false, 5); }, "dropped K5"},
        {[&](Host& h) { h.round_ended(check); }, "round 4"},
        {[](Host& h) { h.game_over(3); }, "over 3"},
        {[&](Host& h) { h.game_ended(end); }, "ended KUPRA"},
        {[](Host& h) { h.file_saved("KUPRA_2.DAT", std::nullopt, "after"); }, "saved KUPRA_2.DAT none after"},
        {[](Host& h) { h.file_saved("KUPRA_2.DAT", "before", "after"); }, "saved KUPRA_2.DAT before after"},
        {[](Host& h) { h.file_to_read("KUPRA_2.DAT"); }, "read KUPRA_2.DAT"},
        {[](Host& h) { h.file_locked("KUPRA_2.DAT"); }, "lock KUPRA_2.DAT"},
        {[](Host& h) { h.file_unlocked("KUPRA_2.DAT"); }, "unlock KUPRA_2.DAT"},
        {[](Host& h) { h.host_message("Replay at x2"); }, "message Replay at x2"},
    };
    for (const Case& c : cases) {
        // Names the case in a failure, including one raised inside its lambda.
        SCOPED_TRACE(c.heard);
        // A new inner host for each case keeps earlier calls out of heard, which must hold exactly
        // one line. It is declared before the layer that refers to it, so it is destroyed after
        // it.
        HearingHost inner;
        ForwardingHost layer(inner);
        c.call(layer);
        EXPECT_EQ(inner.heard, std::vector<std::string>{c.heard});
    }
    // The screen reaches both.
    HearingHost inner;
    ForwardingHost layer(inner);
    Screen screen;
    layer.attach(screen);
    // Compares addresses: the inner host must point to this very screen, and an equal copy would
    // fail.
    EXPECT_EQ(inner.screen(), &screen);
}

}  // namespace
}  // namespace kupra2
