// The poll log written by the hosts must replay through the headless host
// as the very same sequence of poll results.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "host/headless/headless_host.h"
#include "host/kernel/key_queue.h"
#include "host/key_log.h"
#include "platform/keys.h"

namespace kupra2 {
namespace {

std::vector<std::string> replay(const std::string& script, std::size_t polls) {
    std::istringstream in(script);
    HeadlessHost host(parse_key_script(in));
    std::vector<std::string> out;
    for (std::size_t i = 0; i < polls; ++i) out.push_back(host.poll_key());
    return out;
}

TEST(KeyLog, ReplaysAsTheSamePolls) {
    const std::vector<std::string> polls = {"",  "",         "",       keys::right, keys::right,  "",  keys::enter, "",
                                            "",  keys::left, keys::up, keys::down,  keys::escape, "a", " ",         "Z",
                                            "9", ".",        "",       ""};
    KeyLog log;
    for (const auto& p : polls) log.poll(p);
    EXPECT_EQ(log.polls(), long(polls.size()));
    EXPECT_EQ(replay(log.script(), polls.size()), polls);
}

TEST(KeyLog, CountsRunsOfEmptyPollsIntoOneWait) {
    KeyLog log;
    for (int i = 0; i < 250; ++i) log.poll("");
    log.poll(keys::enter);
    log.poll("");
    EXPECT_EQ(log.script(), "wait 250\nenter\nwait 1\n");
}

TEST(KeyLog, TheQuitKeyIsWrittenOnceAfterThePollsBeforeIt) {
    KeyLog log;
    log.poll("");
    log.poll("");
    log.quit();
    log.quit();
    EXPECT_EQ(log.script(), "wait 2\nquit\n");
    std::istringstream in(log.script());
    HeadlessHost host(parse_key_script(in));
    host.poll_key();
    host.poll_key();
    EXPECT_FALSE(host.quit_pending());
    host.poll_key();
    EXPECT_TRUE(host.quit_pending());
}

TEST(KeyLog, ANoteIsACommentBetweenThePollsThatTheReplaySkips) {
    KeyLog log;
    log.poll("");
    log.poll("");
    log.note("game 2\nstarts");
    log.poll("");
    log.poll(keys::enter);
    EXPECT_EQ(log.script(), "wait 2\n# game 2 starts\nwait 1\nenter\n");
    EXPECT_EQ(replay(log.script(), 4), (std::vector<std::string>{"", "", "", keys::enter}));
}

TEST(KeyScriptPlayer, CountsAnItemDoneOnlyOnceAllItsPollsAreTaken) {
    std::istringstream in("wait 3\nenter\nwait 0\nquit\n");
    KeyScriptPlayer player(parse_key_script(in));
    struct Step {
        std::string key;
        bool quit, end;
        std::size_t done;
    };
    const Step steps[] = {
        {"", false, false, 0},          {"", false, false, 0}, {"", false, false, 1},  // wait 3
        {keys::enter, false, false, 2}, {"", true, false, 4},                          // wait 0 takes no poll
        {"", false, true, 4},           {"", false, true, 4},
    };
    for (const Step& s : steps) {
        const KeyScriptPlayer::Poll p = player.next();
        EXPECT_EQ(p.key, s.key);
        EXPECT_EQ(p.quit, s.quit);
        EXPECT_EQ(p.end, s.end);
        EXPECT_EQ(player.items_done(), s.done);
    }
}

TEST(KeyLog, ClearStartsAnEmptyLog) {
    KeyLog log;
    log.poll(keys::enter);
    log.quit();
    log.clear();
    EXPECT_EQ(log.script(), "");
    EXPECT_EQ(log.polls(), 0);
    log.quit();
    EXPECT_EQ(log.script(), "quit\n");
}

// The queue both window hosts keep their keys in: what its polls tell the
// host's pacing.
TEST(KeyQueue, CountsIdlePollsOnlyWhileNothingNewIsShown) {
    KeyQueue<int> q;
    EXPECT_EQ(q.take(7), "");
    EXPECT_EQ(q.take(7), "");
    EXPECT_EQ(q.idle_polls(), 1);  // the first poll saw a new screen
    EXPECT_EQ(q.take(7), "");
    EXPECT_EQ(q.idle_polls(), 2);
    EXPECT_EQ(q.take(8), "");  // something was drawn in between
    EXPECT_EQ(q.idle_polls(), 0);
    q.take(8);
    q.reset_idle();  // a sound was played
    EXPECT_EQ(q.idle_polls(), 0);
    q.push(keys::enter, 1);
    EXPECT_EQ(q.take(8), keys::enter);
    EXPECT_EQ(q.idle_polls(), 0);
    q.count_poll(false, 8);
    EXPECT_EQ(q.idle_polls(), 1);
    q.count_poll(true, 8);
    EXPECT_EQ(q.idle_polls(), 0);
}

TEST(KeyQueue, KeepsKeysInOrderUpToItsLimitAndTheOldestUnshownKey) {
    KeyQueue<int> q;
    q.push(keys::left, 10, 2);
    q.push("", 11, 2);  // no key
    q.push(keys::right, 12, 2);
    q.push(keys::up, 13, 2);  // beyond the limit
    EXPECT_FALSE(q.key_unshown());
    EXPECT_EQ(q.take(0), keys::left);
    EXPECT_EQ(q.take(0), keys::right);
    EXPECT_TRUE(q.empty());
    // The first key taken since the last picture is the one measured.
    EXPECT_TRUE(q.key_unshown());
    EXPECT_EQ(q.unshown_arrived(), 10);
    q.shown();
    EXPECT_FALSE(q.key_unshown());
    q.push(keys::down, 20);
    q.clear();
    EXPECT_EQ(q.take(0), "");
}

}  // namespace
}  // namespace kupra2
