// The lock of another game in the middle of its save, held by the test on
// KUPRA_2.DAT.lock in a game directory.
#pragma once

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>

namespace kupra2 {

struct HeldLock {
    explicit HeldLock(const std::filesystem::path& dir) : path(dir / "KUPRA_2.DAT.lock") {
        fd = ::open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
        EXPECT_GE(fd, 0);
        EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    }
    // As a game lets go: the lock file goes first, then the lock.
    void release() {
        if (fd < 0) return;
        ::unlink(path.c_str());
        ::close(fd);
        fd = -1;
    }
    ~HeldLock() { release(); }
    HeldLock(const HeldLock&) = delete;
    HeldLock& operator=(const HeldLock&) = delete;

    std::filesystem::path path;
    int fd = -1;
};

}  // namespace kupra2
