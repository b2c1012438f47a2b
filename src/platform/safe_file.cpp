#include "platform/safe_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <thread>

namespace kupra2 {

namespace fs = std::filesystem;

namespace {

std::string os_error() { return std::strerror(errno); }

void refuse_unless_regular(const std::string& shown, const struct stat& st) {
    const std::string what = not_a_regular_file(st.st_mode);
    if (!what.empty()) throw FileError(shown, what);
}

// Errors by which a file system says it has no locks: the write goes on
// unlocked rather than fail.
bool locking_unsupported(int e) { return e == ENOSYS || e == EOPNOTSUPP || e == ENOTSUP || e == ENOLCK || e == EINVAL; }

// Errors by which a file system says its directories cannot be synced; the
// new entry is then as safe as that file system makes it.
bool dir_sync_unsupported(int e) { return e == EINVAL || e == EOPNOTSUPP || e == ENOTSUP || e == ENOSYS; }

// Errors by which a file system says it has no hard links.
bool links_unsupported(int e) {
    return e == EPERM || e == EOPNOTSUPP || e == ENOTSUP || e == ENOSYS || e == EMLINK || e == EXDEV;
}

fs::path folder_of(const fs::path& path) { return path.has_parent_path() ? path.parent_path() : fs::path("."); }

std::string human_size(std::size_t bytes) {
    char text[48];
    if (bytes >= (1u << 20) && bytes % (1u << 20) == 0)
        std::snprintf(text, sizeof text, "%zu MiB", bytes >> 20);
    else if (bytes >= (1u << 10) && bytes % (1u << 10) == 0)
        std::snprintf(text, sizeof text, "%zu KiB", bytes >> 10);
    else
        std::snprintf(text, sizeof text, "%zu bytes", bytes);
    return text;
}

}  // namespace

std::string not_a_regular_file(mode_t mode) {
    if (S_ISREG(mode)) return {};
    if (S_ISDIR(mode)) return "is a directory";
    const char* what = S_ISFIFO(mode)                   ? " (a named pipe)"
                       : S_ISCHR(mode) || S_ISBLK(mode) ? " (a device)"
                       : S_ISSOCK(mode)                 ? " (a socket)"
                                                        : "";
    return std::string("is not a regular file") + what;
}

// --- reading -------------------------------------------------------------------

int open_regular_for_reading(const fs::path& path, const std::string& shown, bool missing_ok) {
    // What the name is, before anything is opened: opening a named pipe or
    // a device could wait, or do something.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        if (missing_ok && errno == ENOENT) return -1;
        throw FileError(shown, "cannot open for reading: " + os_error());
    }
    refuse_unless_regular(shown, st);
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        if (missing_ok && errno == ENOENT) return -1;
        throw FileError(shown, "cannot open for reading: " + os_error());
    }
    // It may have been swapped in between.
    if (::fstat(fd, &st) != 0) {
        const std::string err = os_error();
        ::close(fd);
        throw FileError(shown, "cannot open for reading: " + err);
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        refuse_unless_regular(shown, st);
    }
    return fd;
}

std::optional<std::string> read_file_bounded(const fs::path& path, std::size_t most, const std::string& shown) {
    const int fd = open_regular_for_reading(path, shown, true);
    if (fd < 0) return std::nullopt;
    auto too_long = [&] { return FileError(shown, "is larger than " + human_size(most)); };
    struct stat st {};
    if (::fstat(fd, &st) == 0 && st.st_size > 0 && static_cast<unsigned long long>(st.st_size) > most) {
        ::close(fd);
        throw too_long();
    }
    std::string bytes;
    try {
        char chunk[16384];
        for (;;) {
            const ssize_t n = ::read(fd, chunk, std::min(sizeof chunk, most + 1 - bytes.size()));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                const std::string err = os_error();
                ::close(fd);
                throw FileError(shown, "cannot read: " + err);
            }
            if (n == 0) break;
            bytes.append(chunk, static_cast<std::size_t>(n));
            // A file that grows while it is read is as long as it has become.
            if (bytes.size() > most) {
                ::close(fd);
                throw too_long();
            }
        }
    } catch (const std::bad_alloc&) {
        ::close(fd);
        throw FileError(shown, "out of memory");
    }
    ::close(fd);
    return bytes;
}

std::optional<std::string> read_file_start(const fs::path& path, std::size_t most) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    std::optional<std::string> bytes;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        bytes.emplace();
        char chunk[16384];
        while (bytes->size() < most) {
            const ssize_t n = ::read(fd, chunk, std::min(sizeof chunk, most - bytes->size()));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            bytes->append(chunk, static_cast<std::size_t>(n));
        }
    }
    ::close(fd);
    return bytes;
}

fs::path follow_link(const fs::path& path, const std::string& shown) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    std::error_code ec;
    fs::path real = fs::canonical(path, ec);
    if (ec) throw FileError(shown, "is a symbolic link that leads nowhere: " + ec.message());
    return real;
}

// --- the system calls ------------------------------------------------------------

int FileCalls::flock(int fd, int operation) { return ::flock(fd, operation); }
int FileCalls::open_temporary(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }
int FileCalls::make_temporary(char* name_template) { return ::mkstemp(name_template); }
ssize_t FileCalls::read(int fd, void* buffer, std::size_t size) { return ::read(fd, buffer, size); }
ssize_t FileCalls::write(int fd, const void* bytes, std::size_t size) { return ::write(fd, bytes, size); }
int FileCalls::sync_file(int fd) { return ::fsync(fd); }
int FileCalls::sync_directory(int fd) { return ::fsync(fd); }
int FileCalls::rename(const char* from, const char* to) { return std::rename(from, to); }
int FileCalls::link(const char* from, const char* to) { return ::link(from, to); }

FileCalls& system_file_calls() {
    static FileCalls calls;
    return calls;
}

// --- the lock ------------------------------------------------------------------

void FileLock::lock(const fs::path& target, const std::string& shown, std::chrono::milliseconds wait,
                    FileCalls& calls) {
    unlock();
    const fs::path lock_path = target.string() + ".lock";
    const std::string lock_name = lock_path.filename().string();
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        const int fd = ::open(lock_path.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC,
                              0666);
        if (fd < 0) {
            if (errno == ENOENT)
                throw FileError(shown,
                                "cannot be written: its folder " + folder_of(target).string() + " does not exist");
            throw FileError(shown, "cannot open the lock file " + lock_name + ": " + os_error());
        }
        struct stat held {};
        if (::fstat(fd, &held) != 0 || !S_ISREG(held.st_mode)) {
            ::close(fd);
            throw FileError(shown, "the lock file " + lock_name + " is not a regular file");
        }
        bool supported = true;
        for (;;) {
            if (calls.flock(fd, LOCK_EX | LOCK_NB) == 0) break;
            if (errno == EINTR) continue;
            if (errno == EWOULDBLOCK) {
                if (std::chrono::steady_clock::now() >= deadline) {
                    ::close(fd);
                    char seconds[32];
                    std::snprintf(seconds, sizeof seconds, "%.1f", static_cast<double>(wait.count()) / 1000.0);
                    throw FileError(shown, "another game is saving it and has held " + lock_name + " for over " +
                                               seconds + " s");
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                continue;
            }
            if (locking_unsupported(errno)) {
                supported = false;
                break;
            }
            const std::string err = os_error();
            ::close(fd);
            throw FileError(shown, "cannot lock " + lock_name + ": " + err);
        }
        // The holder removes the lock file as it lets go: a lock on a file
        // no longer there keeps no one out, so try again on the one that is
        // there now.
        struct stat now {};
        if (supported &&
            (::lstat(lock_path.c_str(), &now) != 0 || now.st_ino != held.st_ino || now.st_dev != held.st_dev)) {
            ::close(fd);
            continue;
        }
        fd_ = fd;
        path_ = lock_path;
        supported_ = supported;
        return;
    }
}

void FileLock::unlock() {
    if (fd_ < 0) return;
    // Removed while still held, so that the directory holds only the file
    // itself between writes; a program waiting on it then tries afresh.
    ::unlink(path_.c_str());
    ::close(fd_);
    fd_ = -1;
    path_.clear();
}

// --- writing -------------------------------------------------------------------

void SafeWriter::lock(const fs::path& path, const std::string& shown, const Options& options) {
    abandon();
    options_ = options;
    shown_ = shown;
    target_ = follow_link(path, shown);
    lock_.lock(target_, shown, options_.lock_wait, *options_.calls);
}

void SafeWriter::abandon() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!temp_.empty()) {
        ::unlink(temp_.c_str());
        temp_.clear();
    }
    written_ = false;
    lock_.unlock();
}

void SafeWriter::fail(const std::string& what) {
    const std::string err = os_error();
    abandon();
    throw FileError(shown_, what + ": " + err);
}

void SafeWriter::begin(const fs::path& path, const std::string& shown, const Options& options) {
    try {
        if (!lock_.held() || follow_link(path, shown) != target_) lock(path, shown, options);
        options_ = options;
        shown_ = shown;
        struct stat old {};
        const bool exists = ::stat(target_.c_str(), &old) == 0;
        if (!exists && errno != ENOENT) throw FileError(shown, "cannot open for writing: " + os_error());
        if (exists) {
            refuse_unless_regular(shown, old);
            // Write permission for no one at all holds even against the
            // administrator, who may otherwise write anything.
            if ((old.st_mode & 0222) == 0) throw FileError(shown, "is read-only");
            // As the effective user; a system without that asks as the real one.
            if (::faccessat(AT_FDCWD, target_.c_str(), W_OK, AT_EACCESS) != 0 &&
                (errno != EINVAL || ::access(target_.c_str(), W_OK) != 0))
                throw FileError(shown, "cannot be written: " + os_error());
        }
        if (lock_.supported()) {
            // Only ever used under the lock: one left by a program that was
            // killed in the middle of its write is simply replaced.
            temp_ = target_.string() + ".tmp";
            ::unlink(temp_.c_str());
            fd_ = options_.calls->open_temporary(temp_.c_str(),
                                                 O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0666);
        } else {
            // Without locks two programs could share one name: each takes a
            // name of its own.
            std::string tmpl = target_.string() + ".XXXXXX";
            fd_ = options_.calls->make_temporary(tmpl.data());
            if (fd_ >= 0) {
                temp_ = tmpl;
                const mode_t mask = ::umask(0);
                ::umask(mask);
                if (::fchmod(fd_, 0666 & ~mask) != 0) {
                }
            }
        }
        if (fd_ < 0) {
            const std::string err = os_error();
            temp_.clear();
            throw FileError(shown, "cannot open for writing: " + err);
        }
        if (exists) {
            // The new file is the old one's: its owner and group where the
            // system allows it (always for the administrator, the group for
            // a member of it), and its permission bits.
            if (old.st_uid != ::geteuid() || old.st_gid != ::getegid()) {
                if (::fchown(fd_, old.st_uid, old.st_gid) != 0 &&
                    ::fchown(fd_, static_cast<uid_t>(-1), old.st_gid) != 0) {
                }
            }
            if (!options_.mode && ::fchmod(fd_, old.st_mode & 0777) != 0)
                throw FileError(shown, "cannot open for writing: " + os_error());
        }
        if (options_.mode && ::fchmod(fd_, *options_.mode & 0777) != 0)
            throw FileError(shown, "cannot open for writing: " + os_error());
    } catch (const std::bad_alloc&) {
        abandon();
        throw FileError(shown, "out of memory");
    } catch (...) {
        abandon();
        throw;
    }
}

namespace {

// All of `bytes` to the file, again after an interrupted call; false, with
// errno set, when a write fails.
bool write_fully(FileCalls& calls, int fd, std::string_view bytes) {
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        const ssize_t n = calls.write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

void SafeWriter::write_all(std::string_view bytes) {
    if (fd_ < 0) throw FileError(shown_.empty() ? "(no file)" : shown_, "not open for writing");
    if (!write_fully(*options_.calls, fd_, bytes)) fail("cannot write");
    for (;;) {
        if (options_.calls->sync_file(fd_) == 0) break;
        if (errno != EINTR) fail("cannot write to disk");
    }
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) fail("cannot close");
    written_ = true;
}

void SafeWriter::sync_directory() {
    // The new directory entry is on disk once the directory is synced. A
    // directory the player may write but not list cannot be opened for it.
    const fs::path folder = folder_of(target_);
    const int dfd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    std::string failure;
    if (dfd < 0) {
        if (errno != EACCES) failure = "cannot open its directory to write it to disk: " + os_error();
    } else {
        for (;;) {
            if (options_.calls->sync_directory(dfd) == 0) break;
            if (errno == EINTR) continue;
            if (!dir_sync_unsupported(errno)) failure = "cannot write its directory to disk: " + os_error();
            break;
        }
        ::close(dfd);
    }
    lock_.unlock();
    if (!failure.empty()) throw FileError(shown_, failure);
}

void SafeWriter::replace() {
    if (!written_) throw FileError(shown_.empty() ? "(no file)" : shown_, "not written");
    renamed_ = false;
    if (options_.calls->rename(temp_.c_str(), target_.c_str()) != 0) fail("cannot replace the file");
    renamed_ = true;
    temp_.clear();
    written_ = false;
    sync_directory();
}

bool SafeWriter::take_new_name() {
    if (!written_) throw FileError(shown_.empty() ? "(no file)" : shown_, "not written");
    // A second name for the new file that fails when the name is taken; the
    // temporary name is then dropped.
    bool taken = false;
    renamed_ = false;
    if (options_.calls->link(temp_.c_str(), target_.c_str()) == 0) {
        ::unlink(temp_.c_str());
    } else if (errno == EEXIST) {
        taken = true;
    } else if (links_unsupported(errno)) {
        // No links: under the lock, whoever else takes this name takes it
        // after looking, as this write does.
        struct stat st {};
        if (::lstat(target_.c_str(), &st) == 0)
            taken = true;
        else if (options_.calls->rename(temp_.c_str(), target_.c_str()) != 0)
            fail("cannot name the file");
    } else {
        fail("cannot name the file");
    }
    if (taken) {
        abandon();
        return false;
    }
    renamed_ = true;
    temp_.clear();
    written_ = false;
    sync_directory();
    return true;
}

void write_file_safely(const fs::path& path, std::string_view bytes, const std::string& shown,
                       const SafeWriter::Options& options) {
    SafeWriter w;
    w.begin(path, shown, options);
    w.write_all(bytes);
    w.replace();
}

void write_file_plainly(const fs::path& path, std::string_view bytes, const std::string& shown) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) throw FileError(shown, "cannot create the file: " + os_error());
    if (!write_fully(system_file_calls(), fd, bytes)) {
        const std::string err = os_error();
        ::close(fd);
        throw FileError(shown, "cannot write: " + err);
    }
    if (::close(fd) != 0) throw FileError(shown, "cannot close: " + os_error());
}

bool write_new_file(const fs::path& path, std::string_view bytes, const std::string& shown,
                    const SafeWriter::Options& options) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0) return false;
    SafeWriter w;
    w.begin(path, shown, options);
    w.write_all(bytes);
    return w.take_new_name();
}

namespace {

// What check_can_write checks, of the file's real path.
void check_target(const fs::path& target, const std::string& shown) {
    struct stat st {};
    if (::stat(target.c_str(), &st) == 0) {
        refuse_unless_regular(shown, st);
        if ((st.st_mode & 0222) == 0) throw FileError(shown, "is read-only");
        if (::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0 &&
            (errno != EINVAL || ::access(target.c_str(), W_OK) != 0))
            throw FileError(shown, "cannot be written: " + os_error());
        return;
    }
    if (errno != ENOENT && errno != ENOTDIR) throw FileError(shown, "cannot be written: " + os_error());
    const fs::path folder = folder_of(target);
    if (::stat(folder.c_str(), &st) != 0) {
        if (errno == ENOENT)
            throw FileError(shown, "cannot be written: its folder " + folder.string() + " does not exist");
        throw FileError(shown, "cannot be written: " + os_error());
    }
    if (!S_ISDIR(st.st_mode)) throw FileError(shown, "cannot be written: " + folder.string() + " is not a folder");
    if (::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0 &&
        (errno != EINVAL || ::access(folder.c_str(), W_OK | X_OK) != 0))
        throw FileError(shown, "cannot be written: " + os_error());
}

}  // namespace

void check_can_read(const fs::path& path, const std::string& shown) {
    const int fd = open_regular_for_reading(path, shown, true);
    if (fd >= 0) ::close(fd);
}

void check_can_write(const fs::path& path, const std::string& shown) { check_target(follow_link(path, shown), shown); }

void append_to_file(const fs::path& path, std::string_view bytes, const std::string& shown,
                    const WriteOptions& options) {
    const fs::path target = follow_link(path, shown);
    FileLock lock;
    lock.lock(target, shown, options.lock_wait, *options.calls);
    check_target(target, shown);
    struct stat before {};
    const bool existed = ::stat(target.c_str(), &before) == 0;
    // Never opened if it is anything but a regular file, and never through
    // a link put in its place since it was looked at.
    const int fd = ::open(target.c_str(),
                          O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC,
                          options.mode.value_or(0666));
    if (fd < 0) throw FileError(shown, "cannot open for writing: " + os_error());
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        throw FileError(shown, "is not a regular file");
    }
    const off_t old_size = st.st_size;
    auto fail = [&](const std::string& what) {
        const std::string err = os_error();
        // What was appended goes; the file is as it was.
        if (::ftruncate(fd, old_size) != 0) {
        }
        ::close(fd);
        if (!existed) ::unlink(target.c_str());
        throw FileError(shown, what + ": " + err);
    };
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        const ssize_t n = options.calls->write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            fail("cannot write");
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    for (;;) {
        if (options.calls->sync_file(fd) == 0) break;
        if (errno != EINTR) fail("cannot write to disk");
    }
    if (::close(fd) != 0) throw FileError(shown, "cannot close: " + os_error());
}

void remove_leftover(const fs::path& path) {
    const fs::path temp = path.string() + ".tmp";
    struct stat st {};
    if (::lstat(temp.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
    try {
        FileLock lock;
        lock.lock(path, path.filename().string(), std::chrono::milliseconds(0));
        // Without locks it may be another program's write in progress.
        if (lock.supported()) ::unlink(temp.c_str());
    } catch (const FileError&) {
        // Being written now, or not ours to remove.
    }
}

void make_folders(const fs::path& folder, const std::string& shown) {
    std::error_code ec;
    if (folder.empty() || fs::is_directory(folder, ec)) return;
    // A folder of that name that is a file says so; a missing one is made.
    fs::path at;
    for (const fs::path& part : folder) {
        at /= part;
        struct stat st {};
        if (::stat(at.c_str(), &st) == 0) {
            if (!S_ISDIR(st.st_mode)) throw FileError(shown, at.string() + " is not a folder");
            continue;
        }
        if (errno != ENOENT) throw FileError(shown, "cannot make " + at.string() + ": " + os_error());
        if (::mkdir(at.c_str(), 0777) != 0 && errno != EEXIST)
            throw FileError(shown, "cannot make " + at.string() + ": " + os_error());
    }
}

}  // namespace kupra2
