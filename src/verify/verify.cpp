/*
 * Plays a game log again without screen, sound or waiting, and reports whether it reproduces the
 * outcome it records. verify_log parses the text, lays a ReplayLayer over a CheckHost, runs the
 * program in a scratch directory and turns the way the run ended into a verdict. CheckHost counts
 * polls and CPU time and stops the run by throwing HostStop, which verify_log then reads from the
 * result of run_program. Failures come back as verdicts with a detail text.
 */
#include "verify/verify.h"

#include <time.h>

#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include "core/game_state.h"
#include "front/high_scores.h"
#include "game/driver.h"
#include "host/pacing.h"
#include "host/replay/game_log.h"
#include "host/replay/player.h"
#include "host/replay/replay_verdict.h"
#include "host/replay/scratch_dir.h"
#include "platform/clock.h"
#include "platform/platform.h"
#include "platform/sjis.h"

namespace kupra2::world {

namespace {

namespace fs = std::filesystem;

// Time the thread spends waiting is not counted, nor is the work of other threads, so a busy
// server does not use up a replay's allowance.
double thread_cpu_seconds() {
    timespec ts{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// The machine under the replay: silent, without waits, counting the polls
// and the thread's CPU time against the check's limits.
class CheckHost : public HostIgnoringNotices {
public:
    // The CPU allowance starts at construction, on the constructing thread's clock. The replay
    // must therefore run on that same thread, or the difference taken in poll_key means nothing.
    explicit CheckHost(const VerifyLimits& limits) : limits_(limits), cpu_start_(thread_cpu_seconds()) {}
    // The replay whose polls say whether a key comes next.
    void follow(const ReplayLayer& replay) { replay_ = &replay; }
    // The limit itself is still allowed: with max_polls 1000 the 1001st call throws. The CPU limit
    // is first looked at on poll 512 and can be noticed up to 511 polls late. The host has no key
    // of its own to offer, so the result is empty.
    std::string poll_key() override {
        if (++polls_ > limits_.max_polls) throw HostStop{HostStop::Reason::poll_limit};
        pacing_.poll(replay_ && replay_->key_next());
        // The clock is read every so many polls: the game polls all the
        // time, and a read costs more than a poll.
        if (polls_ % 512 == 0 && thread_cpu_seconds() - cpu_start_ > limits_.max_cpu_seconds)
            throw HostStop{HostStop::Reason::cpu_limit};
        return {};
    }
    // Sounds are not played, but their lengths go to pacing_, from which shortest_seconds is read
    // after the run.
    void play_tone(int, double ticks) override { pacing_.sound(tone_seconds(ticks)); }
    void play_music(std::string_view, const std::vector<Note>& notes) override { pacing_.sound(music_seconds(notes)); }
    void beep() override { pacing_.sound(beep_seconds()); }
    bool quit_pending() override { return false; }
    std::string today() override { return host_today(); }
    void pace(double seconds) override { pacing_.pace(seconds); }
    void hold_final_screen() override {}
    long polls() const { return polls_; }
    double shortest_seconds() const { return pacing_.seconds(); }

private:
    // Null until follow is called; polls before that are paced as having no key next.
    const ReplayLayer* replay_ = nullptr;
    ShortestPacing pacing_;
    VerifyLimits limits_;
    double cpu_start_;
    long polls_ = 0;
};

// Used for the recorded and the reproduced game alike, so both reach the report in the same form.
// The name becomes UTF-8, which name_in_alphabet expects, and a game without a date of its own
// takes day.
GameOutcome outcome_of(const GameEnd& end, const std::string& day) {
    GameOutcome o;
    o.score = static_cast<long>(end.score);
    o.rounds = static_cast<int>(end.rounds);
    o.place = end.place;
    o.name = utf8_from_sjis(end.name);
    o.date = end.date.empty() ? day : end.date;
    o.table_after = end.table_after;
    return o;
}

}  // namespace

VerifyReport verify_log(std::string_view log_text, const std::optional<std::string>& table,
                        const VerifyLimits& limits) {
    VerifyReport report;
    using V = VerifyReport::Verdict;
    // The size is tested before parsing, so an oversized log costs no more than this comparison.
    if (log_text.size() > limits.max_bytes) {
        report.verdict = V::too_large;
        report.detail = "the log is " + std::to_string(log_text.size()) + " bytes, more than " +
                        std::to_string(limits.max_bytes);
        return report;
    }
    GameLog log;
    try {
        log = parse_game_log(log_text);
    } catch (const std::exception& e) {
        report.verdict = V::malformed;
        report.detail = e.what();
        return report;
    }
    // A log without a start leaves day empty, and a recorded outcome without a date then stays
    // undated.
    const std::string day = log.start ? log.start->today : std::string();
    if (log.outcome) report.recorded = outcome_of(*log.outcome, day);
    // The recorded outcome is already in the report here, so a log refused for having no game
    // still shows what it claimed.
    if (log.games == 0) {
        report.verdict = V::no_game;
        report.detail = "the log takes no game out of the title";
        return report;
    }

    try {
        // Declared first so that it is destroyed last, after the Platform and the Game that work
        // in its directory.
        ScratchDir scratch;
        // A self-contained log brings its own high score table and the one submitted with it is
        // ignored. With neither, no table file is put in the directory.
        const std::optional<std::string> found = log.self_contained ? log.start->table : table;
        if (found) scratch.put(high_score_file, *found, high_score_file);

        // Every poll is played and counted, the older form's first games too.
        log.fast_items = 0;
        // Copied out because the log is moved into the replay two lines down, while the random
        // state is needed after that.
        const std::optional<GameLogStart> start = log.start;
        CheckHost check(limits);
        ReplayLayer replay(check, std::move(log), ReplayLayer::Options{false, 1});
        // The two refer to each other: the replay sits on the host, and the host asks the replay
        // whether a key comes next. The link must be made before the first poll.
        check.follow(replay);
        Platform pf(replay, scratch.path);
        std::ostringstream credits;
        pf.set_output(credits);
        if (start) pf.set_random_state(start->random_state);
        Game game(pf);
        RunOptions options;
        // The run is held to the number of games the replay reports.
        options.max_games = replay.games();
        const RunEnd end = run_program(pf, game, options);
        // Taken before any verdict, so that reports of stopped and failed runs carry these figures
        // too.
        report.polls_read = check.polls();
        report.shortest_seconds = check.shortest_seconds();
        report.divergence = replay.divergence();
        // Wherever the replay first went its own way is said with any
        // verdict but agreement.
        const std::string where = replay.divergence()
                                      ? "; it first differs from its log at " + divergence_words(*replay.divergence())
                                      : "";

        // Set whatever the verdict turns out to be. Without a day from the log, an undated game
        // gets the host's today.
        if (replay.reproduced()) report.reproduced = outcome_of(*replay.reproduced(), day.empty() ? host_today() : day);
        // The stop reason counts just when the run was stopped, hence the test of kind below. A
        // stop for another reason goes on to judge_replay as a log that ran out.
        const bool polls = end.stop == HostStop::Reason::poll_limit, cpu = end.stop == HostStop::Reason::cpu_limit;
        if (end.kind == RunEnd::stopped && (polls || cpu)) {
            report.verdict = V::too_long;
            report.detail = polls ? replay_past_polls(limits.max_polls)
                                  : "the replay took more than " + std::to_string(limits.max_cpu_seconds) +
                                        " s of CPU time";
            report.detail += where;
            return report;
        }
        if (end.kind == RunEnd::file_error) {
            report.verdict = V::no_game;
            report.detail = "the replay failed: " + end.detail + where;
            return report;
        }
        // Otherwise the replay is judged as the window and the page judge
        // theirs.
        const ReplayVerdict judged = judge_replay(
            replay, day, end.kind == RunEnd::stopped ? ReplayRunEnd::log_ran_out : ReplayRunEnd::quit);
        // Limits and file errors have returned by now, so four kinds remain to be carried over.
        switch (judged.kind) {
            case ReplayVerdict::Kind::agree: report.verdict = V::agree; break;
            case ReplayVerdict::Kind::mismatch: report.verdict = V::mismatch; break;
            case ReplayVerdict::Kind::no_outcome: report.verdict = V::no_outcome; break;
            case ReplayVerdict::Kind::no_game: report.verdict = V::no_game; break;
        }
        report.detail = judged.detail;
    } catch (const std::exception& e) {
        // A failure in setting up or playing counts as no game. Fields filled before the throw
        // keep their values.
        report.verdict = V::no_game;
        report.detail = e.what();
    }
    return report;
}

const char* verdict_name(VerifyReport::Verdict v) {
    using V = VerifyReport::Verdict;
    switch (v) {
        case V::agree: return "agree";
        case V::mismatch: return "mismatch";
        case V::no_outcome: return "no_outcome";
        case V::no_game: return "no_game";
        case V::malformed: return "malformed";
        case V::too_large: return "too_large";
        case V::too_long: return "too_long";
    }
    // Reached just by a value outside the enumeration; the switch names each verdict.
    return "malformed";
}

}  // namespace kupra2::world
