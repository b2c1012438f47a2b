// The sim tool's own inputs: its options, its key script and board files,
// its game directory and its standard output. Each bad input is a clear
// error before anything is played, and nothing waits for good.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "game_dir.h"
#include "sim_process.h"

#ifndef KUPRA2_SIM
#error "KUPRA2_SIM must name the kupra2-sim binary"
#endif

namespace kupra2 {
namespace {

namespace fs = std::filesystem;

// One row of the table below: the tool is run with args and must fail with message somewhere in
// its standard error. The match is on a part of the text, so a row may give just the piece that
// matters, such as "is too large".
struct BadInput {
    const char* what;
    std::vector<std::string> args;  // DIR stands for the test's directory
    std::string message;            // on standard error, DIR likewise
};

// Replaces each DIR in turn, searching from the start again after every replacement, so "DIR/pipe"
// becomes the directory's path followed by "/pipe". The path put in must not itself contain "DIR",
// or the search would find it again and never end.
std::string with_dir(std::string s, const fs::path& dir) {
    for (std::size_t at; (at = s.find("DIR")) != std::string::npos;) s.replace(at, 3, dir.string());
    return s;
}

TEST(SimTool, BadInputsAreClearErrorsBeforeTheGameStarts) {
    GameDir d;
    fs::create_directory(d.dir / "folder");
    // Opening a named pipe for reading blocks until a writer comes, and none ever does here. A
    // tool that opened it before looking at its type would hang.
    ASSERT_EQ(::mkfifo((d.dir / "pipe").c_str(), 0644), 0);
    // Each of these streams is a temporary, closed at the end of its statement, so the contents
    // are on disk before a tool starts.
    std::ofstream(d.dir / "a file") << "x";
    std::ofstream(d.dir / "binary.keys", std::ios::binary) << "enter\n" << std::string(1 << 20, '\x07') << "\n";
    std::ofstream(d.dir / "empty.keys");
    std::ofstream(d.dir / "old.keys") << "enter\nwait 5\n";
    // One record of three fields, so reading stops at field 4. The table is found by the log's
    // name: old.keys goes with old.KUPRA_2.DAT.
    std::ofstream(d.dir / "old.KUPRA_2.DAT", std::ios::binary) << "9000,10,\"x\"\r\n";
    std::ofstream(d.dir / "piped.keys") << "enter\nwait 5\n";
    // No tableless.KUPRA_2.DAT is made, which is what this case needs.
    std::ofstream(d.dir / "tableless.keys") << "# table: beside this file\nenter\nwait 5\n";
    ASSERT_EQ(::mkfifo((d.dir / "piped.KUPRA_2.DAT").c_str(), 0644), 0);
    // A replay's directory for its table is made here, and must be gone
    // when the tool stops at an error.
    const ProcessesTmpdir tmpdir(d.dir / "tmp");
    const BadInput cases[] = {
        {"a key script that is a directory",
         {"play", "--keys", "DIR/folder"},
         "the key script DIR/folder is a directory"},
        {"a key script that is a named pipe",
         {"play", "--keys", "DIR/pipe"},
         "the key script DIR/pipe is not a regular file"},
        {"a key script that is a device",
         {"play", "--keys", "/dev/zero"},
         "the key script /dev/zero is not a regular file"},
        {"a board that is a named pipe", {"check", "DIR/pipe"}, "the board DIR/pipe is not a regular file"},
        {"a board that is a directory", {"move", "DIR/folder", "3"}, "the board DIR/folder is a directory"},
        {"a binary key script line",
         {"play", "--keys", "DIR/binary.keys"},
         "key script line 2 is longer than 4096 bytes: \\x07\\x07"},
        {"a count that overflows",
         {"play", "--games", "99999999999999999999"},
         "--games 99999999999999999999 is too large"},
        {"a poll limit that overflows", {"play", "--max-polls", "1" + std::string(30, '0')}, "is too large"},
        {"a day not in the calendar",
         {"play", "--date", "9999-99-99"},
         "--date wants a day YYYY-MM-DD, not 9999-99-99"},
        {"29 February of a common year", {"play", "--date", "2023-02-29"}, "not 2023-02-29"},
        {"31 April", {"play", "--date", "2024-04-31"}, "not 2024-04-31"},
        {"a year 0", {"play", "--date", "0000-01-01"}, "not 0000-01-01"},
        {"a missing --dir", {"play", "--dir", "DIR/missing"}, "--dir DIR/missing: No such file or directory"},
        {"a --dir that is a file", {"play", "--dir", "DIR/a file"}, "--dir DIR/a file is not a directory"},
        {"an empty log to replay", {"play", "--replay", "DIR/empty.keys"}, "DIR/empty.keys: holds no key polls"},
        {"a log whose table is short",
         {"play", "--replay", "DIR/old.keys"},
         "DIR/old.KUPRA_2.DAT: ends before field 4 (a text)"},
        {"a log whose table is missing",
         {"play", "--replay", "DIR/tableless.keys"},
         "DIR/tableless.KUPRA_2.DAT: is missing, and tableless.keys starts from it"},
        {"a log whose table is a named pipe",
         {"play", "--replay", "DIR/piped.keys"},
         "DIR/piped.KUPRA_2.DAT: is not a regular file (a named pipe)"},
    };
    // The cases share one directory, so a file that one of them leaves behind fails the checks of
    // those after it too.
    for (const BadInput& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> args;
        for (const std::string& a : c.args) args.push_back(with_dir(a, d.dir));
        SimProcess sim(KUPRA2_SIM, args, d.dir / "out", d.dir / "err");
        EXPECT_EQ(sim.wait(std::chrono::seconds(20)), 2) << "killed after 20 s: the tool waited";
        const std::string err = sim.err();
        EXPECT_NE(err.find(with_dir(c.message, d.dir)), std::string::npos) << err.substr(0, 300);
        // One short line, and no game was played.
        EXPECT_LT(err.size(), 300u);
        // The first line break is also the last byte, so there is exactly one line. With empty
        // output both sides would be npos and agree; the message check above catches that.
        EXPECT_EQ(err.find('\n'), err.size() - 1);
        EXPECT_EQ(sim.out(), "");
        EXPECT_FALSE(fs::exists(d.dir / "KUPRA_2.DAT"));
        EXPECT_TRUE(fs::is_empty(d.dir / "tmp")) << "a replay's directory was left behind";
    }
}

TEST(SimTool, AnUnwritableDirIsAnErrorBeforeTheGameStarts) {
    // Permission bits do not hold root back, so the directory would be writable after all.
    if (::geteuid() == 0) GTEST_SKIP() << "the administrator may write any directory";
    GameDir d;
    fs::create_directory(d.dir / "locked");
    // Read and enter, but no write. The out and err files lie in the parent, which stays writable.
    fs::permissions(d.dir / "locked", fs::perms(0555));
    SimProcess sim(KUPRA2_SIM, {"play", "--dir", (d.dir / "locked").string()}, d.dir / "out", d.dir / "err");
    EXPECT_EQ(sim.wait(std::chrono::seconds(20)), 2);
    EXPECT_NE(sim.err().find("is not writable"), std::string::npos) << sim.err();
    EXPECT_EQ(sim.out(), "");
    fs::permissions(d.dir / "locked", fs::perms(0755));
}

// The counterpart of 2023-02-29 in the table above: 2024 is a leap year, so the same day is
// accepted and the script runs to its end.
TEST(SimTool, ALeapDayIsADay) {
    GameDir d;
    std::ofstream(d.dir / "keys") << "wait 1\n";
    SimProcess sim(KUPRA2_SIM,
                   {"play", "--date", "2024-02-29", "--dir", d.dir.string(), "--keys", (d.dir / "keys").string()},
                   d.dir / "out", d.dir / "err");
    EXPECT_EQ(sim.wait(std::chrono::seconds(20)), 0) << sim.err();
    EXPECT_EQ(sim.last_line(), "end: script");
}

// Writing to a pipe with no reader raises SIGPIPE, which by default kills the process. The tool
// must outlive it, report the failed write with exit code 2, and still write its text and state
// files.
TEST(SimTool, StandardOutputGoneStillLeavesTheFilesWritten) {
    GameDir d;
    std::ofstream(d.dir / "keys") << "enter\nwait 5\n";
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    ::close(ends[0]);  // nobody reads
    SimProcess sim(KUPRA2_SIM,
                   {"play", "--dir", d.dir.string(), "--keys", (d.dir / "keys").string(), "--text",
                    (d.dir / "text").string(), "--state", (d.dir / "state").string()},
                   d.dir / "out", d.dir / "err", ends[1]);
    ::close(ends[1]);
    EXPECT_EQ(sim.wait(std::chrono::seconds(20)), 2) << "died of SIGPIPE";
    EXPECT_NE(sim.err().find("cannot write the standard output"), std::string::npos) << sim.err();
    // file_size throws when the file is missing, so this checks that the file exists as well as
    // that it holds something.
    EXPECT_GT(fs::file_size(d.dir / "text"), 0u);
    EXPECT_GT(fs::file_size(d.dir / "state"), 0u);
}

}  // namespace
}  // namespace kupra2
