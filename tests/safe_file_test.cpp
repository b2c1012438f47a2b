// The platform's careful reading and writing: odd files refused at once,
// bounded reading, whole replacement with the mode, links and read-only
// files kept, one temporary name, new names taken atomically.
#include "platform/safe_file.h"

#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "failing_file_calls.h"

namespace kupra2 {
namespace {

namespace fs = std::filesystem;

// Exercises the file functions on real files in a fresh temporary directory, which SetUp makes and
// TearDown deletes. A test prepares files with plain streams and system calls, runs the function,
// then compares content, mode, file type or failure text with what is expected. The sorted
// directory listing is the check for stray files: a forgotten temporary or lock file changes it.
// Failures travel as FileError, which failure_of turns into a string, checking the shown name on
// the way. Steps that cannot be provoked on a healthy disk are made to fail through the calls
// object in WriteOptions.
class SafeFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp overwrites the six X's in place, so the template has to be a writable string,
        // and dir can be taken from it only afterwards.
        std::string tmpl = (fs::temp_directory_path() / "kupra2-safe-XXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        dir = tmpl;
    }
    void TearDown() override {
        std::error_code ec;
        // Removing entries needs write and search rights on the directory, so the owner's are
        // added back first. The error_code forms keep a failed cleanup from throwing.
        fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(dir, ec);
    }
    // A file that cannot be opened reads as an empty string, so comparing with non-empty bytes
    // also proves that the file exists.
    std::string read(const fs::path& p) const {
        std::ifstream in(p, std::ios::binary);
        std::ostringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    // The unnamed stream is destroyed at the end of the statement, which flushes and closes the
    // file before the next line looks at it. An existing file is truncated and keeps its mode.
    void write(const fs::path& p, const std::string& bytes) const { std::ofstream(p, std::ios::binary) << bytes; }
    std::vector<std::string> files() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
        // directory_iterator gives no fixed order; sorting lets tests compare with a literal list.
        // Only direct entries are listed, so a change inside a subfolder does not show.
        std::sort(names.begin(), names.end());
        return names;
    }
    // stat follows links, so a link yields its target's mode. The mask drops the file type bits:
    // 0100600 becomes 0600.
    static mode_t mode_of(const fs::path& p) {
        struct stat st {};
        EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
        return st.st_mode & 07777;
    }
    // The failure of a call that must fail with a FileError naming `shown`.
    static std::string failure_of(const std::function<void()>& f, const std::string& shown = "f") {
        // Only FileError is caught; another exception leaves this function and fails the test
        // under its own message.
        try {
            f();
        } catch (const FileError& e) {
            EXPECT_EQ(e.file, shown);
            // The whole message has to stay on one line.
            EXPECT_EQ(std::string(e.what()).find('\n'), std::string::npos);
            return e.failure;
        }
        // Reached only when f returned normally. ASSERT macros cannot be used in a function that
        // returns a value, so the failure is recorded and an empty string returned.
        ADD_FAILURE() << "no FileError";
        return {};
    }

    fs::path dir;
};

// The odd files a player's directory can hold where a file is expected,
// each made in the test's own directory; a device node only as root.
struct OddFile {
    const char* kind;
    // Compared as the complete failure text, not as a prefix.
    const char* failure;
    std::function<bool(const fs::path&)> make;  // false: cannot be made here
};

std::vector<OddFile> odd_files() {
    return {
        {"a directory", "is a directory", [](const fs::path& p) { return fs::create_directory(p); }},
        {"a named pipe", "is not a regular file (a named pipe)",
         [](const fs::path& p) { return ::mkfifo(p.c_str(), 0644) == 0; }},
        {"a device", "is not a regular file (a device)",
         [](const fs::path& p) { return ::geteuid() == 0 && ::mknod(p.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0; }},
        {"a socket", "is not a regular file (a socket)",
         [](const fs::path& p) {
             const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
             sockaddr_un a{};
             a.sun_family = AF_UNIX;
             if (p.string().size() >= sizeof a.sun_path) return false;
             std::snprintf(a.sun_path, sizeof a.sun_path, "%s", p.c_str());
             // bind is what creates the socket's entry in the file system. The entry outlives the
             // descriptor, so the socket can be closed and the file still be tested.
             const bool made = ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
             ::close(s);
             return made;
         }},
    };
}

TEST_F(SafeFileTest, AnOddFileIsRefusedAtOnceByTheReaderAndTheWritersAndStaysAsItIs) {
    // Each kind is made under the same name, so the removal at the end of a round is what lets the
    // next maker succeed.
    for (const OddFile& odd : odd_files()) {
        SCOPED_TRACE(odd.kind);
        const fs::path p = dir / "f";
        if (!odd.make(p)) {
            std::cout << "not checked here: " << odd.kind << " (a device node needs the administrator)\n";
            continue;
        }
        // symlink_status does not follow links. Had a write renamed a regular file over the odd
        // one, the type compared below would differ.
        const auto before = fs::symlink_status(p).type();
        // A named pipe with no writer would hold a blocking open for ever:
        // these return, and say what the file is.
        EXPECT_EQ(failure_of([&] { read_file_bounded(p, 100, "f"); }), odd.failure);
        EXPECT_EQ(failure_of([&] { open_regular_for_reading(p, "f"); }), odd.failure);
        EXPECT_EQ(failure_of([&] { write_file_safely(p, "new", "f"); }), odd.failure);
        // This reader reports an odd file by an empty result, where the three calls above throw.
        EXPECT_FALSE(read_file_start(p, 100));
        // A link to it is the same file.
        fs::create_symlink(p, dir / "link");
        EXPECT_EQ(failure_of([&] { read_file_bounded(dir / "link", 100, "f"); }), odd.failure);
        EXPECT_EQ(failure_of([&] { write_file_safely(dir / "link", "new", "f"); }), odd.failure);
        EXPECT_EQ(fs::symlink_status(p).type(), before);
        EXPECT_TRUE(fs::is_symlink(dir / "link"));
        // The refused writes must not leave a temporary or lock file beside the target either.
        EXPECT_EQ(files(), (std::vector<std::string>{"f", "link"}));
        fs::remove_all(p);
        fs::remove(dir / "link");
    }
}

TEST_F(SafeFileTest, ReadingIsBoundedAndAMissingFileIsNone) {
    // Absence is an empty result and not a FileError, so a caller can tell it from a file that was
    // refused.
    EXPECT_FALSE(read_file_bounded(dir / "none", 10, "none"));
    write(dir / "f", "0123456789");
    EXPECT_EQ(read_file_bounded(dir / "f", 10, "f"), "0123456789");
    // The bound is inclusive: the ten bytes pass with a limit of 10 and are refused with 9.
    EXPECT_EQ(failure_of([&] { read_file_bounded(dir / "f", 9, "f"); }), "is larger than 9 bytes");
    // The same file over the limit is cut here, not refused.
    EXPECT_EQ(read_file_start(dir / "f", 4), "0123");
    // A huge sparse file is refused by its size, without reading it.
    {
        std::ofstream big(dir / "big", std::ios::binary);
        // Seeking to 1073741823 and putting one byte gives a size of exactly 1 GiB. The inner
        // block closes the stream before the size is looked at.
        big.seekp((1 << 30) - 1);
        big.put('x');
    }
    EXPECT_EQ(failure_of([&] { read_file_bounded(dir / "big", 64 * 1024, "f"); }), "is larger than 64 KiB");
    // A file that says it is empty but never ends (/dev/zero's kind, as
    // /proc's files are) is cut at the bound too.
    if (fs::exists("/proc/self/status")) {
        // A /proc file reports size 0, so a check of the size alone would let it through; the
        // refusal has to come from counting the bytes actually read.
        EXPECT_EQ(failure_of([&] { read_file_bounded("/proc/self/status", 16, "f"); }), "is larger than 16 bytes");
    }
}

TEST_F(SafeFileTest, AWriteReplacesTheFileWholeKeepingItsModeAndANewFileTakesTheUmask) {
    const fs::path p = dir / "f";
    write(p, "old");
    // A new file under the common umask 022 would get 0644, so 0600 shows whether the old mode was
    // carried over.
    ASSERT_EQ(::chmod(p.c_str(), 0600), 0);
    write_file_safely(p, "new bytes", "f");
    EXPECT_EQ(read(p), "new bytes");
    EXPECT_EQ(mode_of(p), 0600u);

    // The umask belongs to the whole process, so it is put back right after the write. 0666
    // without the bits of 027 leaves the 0640 expected below.
    const mode_t old_mask = ::umask(027);
    write_file_safely(dir / "g", "fresh", "g");
    ::umask(old_mask);
    EXPECT_EQ(mode_of(dir / "g"), 0640u);

    // A copy may be given its original's mode, whatever it had before.
    WriteOptions o;
    // An explicit mode wins over the existing file's: g has 0640 at this point and ends with 0600.
    o.mode = 0600;
    write_file_safely(dir / "g", "copy", "g", o);
    EXPECT_EQ(mode_of(dir / "g"), 0600u);
    EXPECT_EQ(files(), (std::vector<std::string>{"f", "g"}));
}

TEST_F(SafeFileTest, ALinkIsFollowedAndItsTargetReplacedInItsOwnDirectory) {
    fs::create_directory(dir / "real");
    write(dir / "real" / "settings.ini", "old");
    // A relative target is resolved from the link's own directory, not from the current one.
    fs::create_symlink("real/settings.ini", dir / "f");
    write_file_safely(dir / "f", "new", "f");
    EXPECT_TRUE(fs::is_symlink(dir / "f"));
    EXPECT_EQ(read(dir / "real" / "settings.ini"), "new");
    EXPECT_EQ(files(), (std::vector<std::string>{"f", "real"}));
    // One that leads nowhere makes nothing.
    fs::create_symlink("real/new.ini", dir / "g");
    // The folder real exists and only the file is missing for g; for h the folder is missing as
    // well. Both must give the same failure, compared by its start because more text may follow.
    fs::create_symlink("gone/x.ini", dir / "h");
    for (const char* name : {"g", "h"})
        EXPECT_EQ(failure_of([&] { write_file_safely(dir / name, "x", name); }, name)
                      .rfind("is a symbolic link that leads nowhere", 0),
                  0u);
    EXPECT_EQ(files(), (std::vector<std::string>{"f", "g", "h", "real"}));
    EXPECT_EQ(read(dir / "real" / "settings.ini"), "new");
}

TEST_F(SafeFileTest, AReadOnlyFileIsRefusedAndLeftAsItIs) {
    // With 0444 the file can still be read by its owner, with 0000 not even that; both count as
    // read-only.
    for (const mode_t mode : {0444u, 0000u}) {
        // The trace prints the mode in decimal, so 0444 appears as 292.
        SCOPED_TRACE(mode);
        const fs::path p = dir / "f";
        write(p, "player's own");
        ASSERT_EQ(::chmod(p.c_str(), mode), 0);
        EXPECT_EQ(failure_of([&] { write_file_safely(p, "new", "f"); }), "is read-only");
        EXPECT_EQ(mode_of(p), mode);
        ::chmod(p.c_str(), 0600);
        // Reading back has to wait for the chmod above, since mode 0000 would keep an ordinary
        // user out.
        EXPECT_EQ(read(p), "player's own");
        EXPECT_EQ(files(), std::vector<std::string>{"f"});
        fs::remove(p);
    }
}

TEST_F(SafeFileTest, AMissingFolderIsAnErrorAndIsNotMade) {
    // Both a and b are missing, yet the failure names the immediate folder, a/b.
    EXPECT_EQ(failure_of([&] { write_file_safely(dir / "a" / "b" / "f", "x", "f"); }),
              "cannot be written: its folder " + (dir / "a" / "b").string() + " does not exist");
    EXPECT_TRUE(files().empty());
    make_folders(dir / "a" / "b", "f");
    write_file_safely(dir / "a" / "b" / "f", "x", "f");
    EXPECT_EQ(read(dir / "a" / "b" / "f"), "x");
    write(dir / "file", "x");
    // The failure names the part of the path that is in the way, not the folder asked for.
    EXPECT_EQ(failure_of([&] { make_folders(dir / "file" / "sub", "f"); }),
              (dir / "file").string() + " is not a folder");
}

TEST_F(SafeFileTest, EveryFailingStepLeavesTheOldFileAndNoTemporaryFile) {
    // The words after each colon are the system's texts for EACCES, ENOSPC, EIO and EXDEV, so the
    // cause must survive into the message.
    const std::pair<FileStep, const char*> steps[] = {
        {FileStep::open, "cannot open for writing: Permission denied"},
        {FileStep::write, "cannot write: No space left on device"},
        {FileStep::sync, "cannot write to disk: Input/output error"},
        {FileStep::rename, "cannot replace the file: Invalid cross-device link"},
    };
    const fs::path p = dir / "f";
    for (const auto& [step, failure] : steps) {
        SCOPED_TRACE(failure);
        // Restores the content each round, so damage from one failing step cannot be mistaken for
        // another's.
        write(p, "old");
        FailingFileCalls calls(step);
        WriteOptions o;
        // Only a pointer is stored, so calls must live until the write has returned.
        o.calls = &calls;
        EXPECT_EQ(failure_of([&] { write_file_safely(p, "new", "f", o); }), failure);
        EXPECT_EQ(read(p), "old");
        EXPECT_EQ(files(), std::vector<std::string>{"f"});
    }
}

TEST_F(SafeFileTest, OneTemporaryNameWhichTheNextWriteReplacesAndALeftoverIsRemoved) {
    const fs::path p = dir / "f";
    write(p, "old");
    // What a write killed before its rename leaves.
    write(dir / "f.tmp", "half a fi");
    write_file_safely(p, "new", "f");
    EXPECT_EQ(files(), std::vector<std::string>{"f"});
    write(dir / "f.tmp", "half a fi");
    // Takes the path of the real file, not of the leftover itself.
    remove_leftover(p);
    EXPECT_EQ(files(), std::vector<std::string>{"f"});
    // Not while another program writes the file.
    SafeWriter other;
    // An unfinished write holds both f.lock and f.tmp. Both parties run in this one process here,
    // so the guard must work within a process too, which POSIX fcntl locks, owned by the process,
    // would not.
    other.begin(p, "f");
    remove_leftover(p);
    EXPECT_EQ(files(), (std::vector<std::string>{"f", "f.lock", "f.tmp"}));
    other.write_all("other's");
    other.replace();
    EXPECT_EQ(read(p), "other's");
    EXPECT_EQ(files(), std::vector<std::string>{"f"});
}

TEST_F(SafeFileTest, ANewNameIsTakenOnlyOnceEvenWhenManyTakeItAtOnce) {
    write(dir / "taken", "first");
    // A taken name is an ordinary false, not a FileError, which is what lets the loop below go on
    // to the next name.
    EXPECT_FALSE(write_new_file(dir / "taken", "second", "taken"));
    EXPECT_EQ(read(dir / "taken"), "first");
    EXPECT_TRUE(write_new_file(dir / "free", "mine", "free"));
    EXPECT_EQ(read(dir / "free"), "mine");

    // Eight writers, each taking the first free name of n, n-2, n-3...
    std::vector<std::thread> writers;
    // i is captured by value because the loop changes it while the threads run.
    for (int i = 0; i < 8; ++i)
        writers.emplace_back([&, i] {
            for (int n = 1;; ++n) {
                const fs::path p = dir / ("log" + (n > 1 ? "-" + std::to_string(n) : std::string()));
                // Checking and taking must be one step; with a separate check, two writers could
                // both see the same name free. Since a refusal means another writer holds the
                // name, eight names are enough to end every loop.
                if (write_new_file(p, "writer " + std::to_string(i), p.filename().string())) break;
            }
        });
    for (auto& t : writers) t.join();
    std::vector<std::string> held;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().filename().string().starts_with("log")) held.push_back(read(e.path()));
    std::sort(held.begin(), held.end());
    EXPECT_EQ(held.size(), 8u);
    // unique compares neighbours only, hence the sort. Eight files with eight different contents
    // mean that no writer was overwritten and none took two names.
    EXPECT_EQ(std::unique(held.begin(), held.end()), held.end());
    // Eight logs plus taken and free.
    EXPECT_EQ(files().size(), 10u);  // nothing but the files
}

TEST_F(SafeFileTest, WhatCannotBeWrittenIsSaidBeforehandAndNothingIsMade) {
    write(dir / "plain", "x");
    fs::create_directory(dir / "folder");
    ::mkfifo((dir / "pipe").c_str(), 0644);
    write(dir / "ro", "x");
    ::chmod((dir / "ro").c_str(), 0444);
    fs::create_symlink("plain", dir / "to-plain");
    fs::create_symlink("pipe", dir / "to-pipe");
    fs::create_symlink("nowhere/x", dir / "dangling");
    // Taken after the setup, so it catches anything the checks themselves create, such as the file
    // new.
    const auto before = files();
    struct Case {
        const char* name;
        std::string failure;  // empty: it can be written
    };
    // A parent that is missing and a parent that is a plain file give different failures, and a
    // link is judged by what it leads to.
    const Case cases[] = {
        {"plain", ""},
        {"new", ""},
        {"to-plain", ""},
        {"folder", "is a directory"},
        {"pipe", "is not a regular file (a named pipe)"},
        {"to-pipe", "is not a regular file (a named pipe)"},
        {"ro", "is read-only"},
        {"dangling", "is a symbolic link that leads nowhere: No such file or directory"},
        {"missing/folders/log",
         "cannot be written: its folder " + (dir / "missing/folders").string() + " does not exist"},
        {"plain/log", "cannot be written: " + (dir / "plain").string() + " is not a folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.failure.empty())
            EXPECT_NO_THROW(check_can_write(dir / c.name, c.name));
        else
            EXPECT_EQ(failure_of([&] { check_can_write(dir / c.name, c.name); }, c.name), c.failure);
    }
    EXPECT_EQ(files(), before);
    EXPECT_EQ(read(dir / "plain"), "x");
}

TEST_F(SafeFileTest, AnAppendGoesToTheEndOfTheFileItsLinkNamesAndAFailedOneTakesItselfBack) {
    // The file does not exist yet: an append creates it.
    append_to_file(dir / "log", "one\n", "log");
    fs::create_symlink("log", dir / "link");
    append_to_file(dir / "link", "two\n", "link");
    EXPECT_TRUE(fs::is_symlink(dir / "link"));
    EXPECT_EQ(read(dir / "log"), "one\ntwo\n");
    // When the sync fails the bytes may already be in the file, so the append has to cut it back
    // to its former eight bytes.
    for (const FileStep step : {FileStep::write, FileStep::sync}) {
        FailingFileCalls calls(step);
        WriteOptions o;
        o.calls = &calls;
        EXPECT_THROW(append_to_file(dir / "link", "three\n", "link", o), FileError);
        EXPECT_EQ(read(dir / "log"), "one\ntwo\n");
        // Taking back an append to a file that did not exist means removing the file; the listing
        // after the loop checks that.
        EXPECT_THROW(append_to_file(dir / "new", "three\n", "new", o), FileError);
    }
    EXPECT_EQ(files(), (std::vector<std::string>{"link", "log"}));
    ::mkfifo((dir / "pipe").c_str(), 0644);
    // The failure carries the shown name f, not the path's own name, pipe.
    EXPECT_EQ(failure_of([&] { append_to_file(dir / "pipe", "x", "f"); }), "is not a regular file (a named pipe)");
}

}  // namespace
}  // namespace kupra2
