/*
 * Turns a finished ReplayLayer into a verdict made of plain strings, which can then be shown as
 * lines, as one sentence or as an exit status. judge_replay() leaves recorded at its default
 * "none" when the log has no outcome, and said() and status() test for that very word, so it must
 * stay the same in all three.
 */
#include "host/replay/replay_verdict.h"

#include "platform/clock.h"
#include "platform/sjis.h"

namespace kupra2 {

std::string outcome_line(long score, int rounds, int place, const std::string& name, const std::string& date) {
    std::string line = "score " + std::to_string(score) + " rounds " + std::to_string(rounds) + " place " +
                       std::to_string(place);
    // Place 0 ends the line early: "score 1200 rounds 3 place 0".
    if (place > 0) line += " name \"" + name + "\" date " + date;
    return line;
}

namespace {

std::string line_of(const GameEnd& end, const std::string& day) {
    // The name is converted from Shift JIS to UTF-8, and an end without a date takes the given
    // day.
    return outcome_line(static_cast<long>(end.score), static_cast<int>(end.rounds), end.place, utf8_from_sjis(end.name),
                        end.date.empty() ? day : end.date);
}

}  // namespace

const char* ReplayVerdict::name() const {
    switch (kind) {
        case Kind::agree: return "agree";
        case Kind::mismatch: return "mismatch";
        case Kind::no_outcome: return "no_outcome";
        case Kind::no_game: return "no_game";
    }
    return "no_game";
}

std::string ReplayVerdict::text() const {
    std::string text = "recorded:   " + recorded + "\nreproduced: " + reproduced + "\nverdict: " + name() + ": " +
                       detail + "\n";
    if (!differs.empty()) text += "differs: " + differs + "\n";
    return text;
}

std::string ReplayVerdict::said() const {
    std::string s = "The replay is over: ";
    switch (kind) {
        case Kind::agree: s += "it ended as its log recorded"; break;
        case Kind::mismatch: s += "it differs from its log"; break;
        case Kind::no_outcome:
        // An unfinished game is blamed on the replay only if the log does record an outcome.
        case Kind::no_game: s += recorded == "none" ? "its log records no outcome" : "its game did not end"; break;
    }
    return s + " (verdict: " + name() + ": " + detail + ")";
}

int ReplayVerdict::status() const {
    if (kind == Kind::agree) return 0;
    // A log without an outcome gives 3, unless its round checks made the verdict a mismatch, which
    // gives 1.
    return recorded == "none" && kind != Kind::mismatch ? 3 : 1;
}

ReplayVerdict judge_replay(const ReplayLayer& replay, const std::string& day, ReplayRunEnd how) {
    ReplayVerdict v;
    using K = ReplayVerdict::Kind;
    if (replay.recorded()) v.recorded = line_of(*replay.recorded(), day);
    if (replay.reproduced()) v.reproduced = line_of(*replay.reproduced(), day.empty() ? host_today() : day);
    if (replay.divergence()) v.differs = divergence_words(*replay.divergence());
    // Wherever the replay first went its own way is said with any verdict
    // but agreement.
    const std::string where = v.differs.empty() ? "" : "; it first differs from its log at " + v.differs;
    // The order of these tests matters: mismatch() is also empty when there was nothing to
    // compare, so both missing outcomes must be ruled out before an empty one can mean agreement.
    if (!replay.reproduced()) {
        v.kind = K::no_game;
        v.detail = std::string("the replay ends no game (") +
                   (how == ReplayRunEnd::quit ? "the game was quit" : "the polls ran out") + ")" + where;
    } else if (!replay.recorded() && replay.divergence()) {
        // Without an outcome, the round checks alone can still show a difference.
        v.kind = K::mismatch;
        v.detail = "the replay differs from its log at " + v.differs;
    } else if (!replay.recorded()) {
        v.kind = K::no_outcome;
        v.detail = "the log records no outcome" + where;
    } else if (!replay.mismatch().empty()) {
        v.kind = K::mismatch;
        // Equal outcomes with differing rounds read "its rounds differ; it first differs from its
        // log at round 2, move 5: ...".
        v.detail = replay.mismatch() + where;
    } else {
        v.kind = K::agree;
        v.detail = "the replay ends as the log recorded";
    }
    return v;
}

}  // namespace kupra2
