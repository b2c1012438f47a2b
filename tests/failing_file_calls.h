// System calls that fail one step of a file's write or read on purpose, as
// a disk that is full or failing, a file system without locks or one that
// cannot rename across it would: the tests show what survives each.
#pragma once

#include <cerrno>

#include "platform/safe_file.h"

namespace kupra2 {

enum class FileStep { none, lock, open, write, sync, rename, dirsync, read };

class FailingFileCalls : public FileCalls {
public:
    explicit FailingFileCalls(FileStep step = FileStep::none) : step(step) {}

    // The step that fails; none: every call goes to the system.
    FileStep step;

    int flock(int fd, int operation) override {
        return step == FileStep::lock ? fail(ENOSYS) : FileCalls::flock(fd, operation);
    }
    int open_temporary(const char* path, int flags, mode_t mode) override {
        return step == FileStep::open ? fail(EACCES) : FileCalls::open_temporary(path, flags, mode);
    }
    int make_temporary(char* name_template) override {
        return step == FileStep::open ? fail(EACCES) : FileCalls::make_temporary(name_template);
    }
    ssize_t read(int fd, void* buffer, std::size_t size) override {
        return step == FileStep::read ? fail(EIO) : FileCalls::read(fd, buffer, size);
    }
    ssize_t write(int fd, const void* bytes, std::size_t size) override {
        return step == FileStep::write ? fail(ENOSPC) : FileCalls::write(fd, bytes, size);
    }
    int sync_file(int fd) override { return step == FileStep::sync ? fail(EIO) : FileCalls::sync_file(fd); }
    int sync_directory(int fd) override {
        return step == FileStep::dirsync ? fail(EIO) : FileCalls::sync_directory(fd);
    }
    int rename(const char* from, const char* to) override {
        return step == FileStep::rename ? fail(EXDEV) : FileCalls::rename(from, to);
    }
    int link(const char* from, const char* to) override {
        return step == FileStep::rename ? fail(EXDEV) : FileCalls::link(from, to);
    }

private:
    static int fail(int error) {
        errno = error;
        return -1;
    }
};

}  // namespace kupra2
