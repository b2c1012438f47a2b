#include "platform/record_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <thread>

#include "platform/number_format.h"

namespace kupra2 {

std::string format_record(const std::vector<RecordField>& fields) {
    std::string line;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i) line += ',';
        if (const double* n = std::get_if<double>(&fields[i]))
            line += shortest_decimal(*n);
        else
            line += '"' + std::get<std::string>(fields[i]) + '"';
    }
    line += "\r\n";
    return line;
}

namespace {

namespace fs = std::filesystem;

std::string os_error() { return std::strerror(errno); }

// A file error unless st is a regular file, saying what it is instead.
void refuse_unless_regular(const std::string& name, const struct stat& st) {
    if (S_ISREG(st.st_mode)) return;
    if (S_ISDIR(st.st_mode)) throw FileError(name, "is a directory");
    const char* what = S_ISFIFO(st.st_mode)                         ? " (a named pipe)"
                       : S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode) ? " (a device)"
                       : S_ISSOCK(st.st_mode)                       ? " (a socket)"
                                                                    : "";
    throw FileError(name, std::string("is not a regular file") + what);
}

// Errors by which a file system says it has no locks: the save goes on
// unlocked rather than fail.
bool locking_unsupported(int e) {
    return e == ENOSYS || e == EOPNOTSUPP || e == ENOTSUP || e == ENOLCK || e == EINVAL;
}

// The first `most` bytes of a regular file, or none when there is no such
// file (or it is not a regular file).
std::optional<std::string> read_start(const fs::path& path, std::size_t most) {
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

// Errors by which a file system says its directories cannot be synced; the
// new entry is then as safe as that file system makes it.
bool dir_sync_unsupported(int e) { return e == EINVAL || e == EOPNOTSUPP || e == ENOTSUP || e == ENOSYS; }

}  // namespace

RecordFile::~RecordFile() {
    close_reading();
    abandon_write();
    unlock();
}

// --- the lock ------------------------------------------------------------------

fs::path RecordFile::target_of(const std::string& name) const {
    const fs::path path = dir_ / name;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    std::error_code ec;
    fs::path real = fs::canonical(path, ec);
    if (ec) throw FileError(name, "is a symbolic link that leads nowhere: " + ec.message());
    return real;
}

void RecordFile::lock(const std::string& name) {
    if (lock_fd_ >= 0 && lock_name_ == name) return;
    unlock();
    const fs::path target = target_of(name);
    const fs::path lock_path = target.string() + ".lock";
    const std::string shown = lock_path.filename().string();
    const auto deadline = std::chrono::steady_clock::now() + lock_wait;
    for (;;) {
        const int fd = ::open(lock_path.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
        if (fd < 0) throw FileError(name, "cannot open the lock file " + shown + ": " + os_error());
        struct stat held {};
        if (::fstat(fd, &held) != 0 || !S_ISREG(held.st_mode)) {
            ::close(fd);
            throw FileError(name, "the lock file " + shown + " is not a regular file");
        }
        bool supported = true;
        for (;;) {
            if ((fail_at == "lock" ? (errno = ENOSYS, -1) : ::flock(fd, LOCK_EX | LOCK_NB)) == 0) break;
            if (errno == EINTR) continue;
            if (errno == EWOULDBLOCK) {
                if (std::chrono::steady_clock::now() >= deadline) {
                    ::close(fd);
                    char seconds[32];
                    std::snprintf(seconds, sizeof seconds, "%.1f", lock_wait.count() / 1000.0);
                    throw FileError(name, "another game is saving it and has held " + shown + " for over " +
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
            throw FileError(name, "cannot lock " + shown + ": " + err);
        }
        // The game that held the lock removes the lock file as it lets go:
        // a lock on a file no longer there keeps no one out, so try again
        // on the one that is there now.
        struct stat now {};
        if (supported && (::lstat(lock_path.c_str(), &now) != 0 || now.st_ino != held.st_ino || now.st_dev != held.st_dev)) {
            ::close(fd);
            continue;
        }
        lock_fd_ = fd;
        lock_name_ = name;
        lock_path_ = lock_path;
        lock_supported_ = supported;
        target_ = target;
        return;
    }
}

void RecordFile::unlock() {
    if (lock_fd_ < 0) return;
    // Removed while still held, so that the directory holds only the file
    // itself between saves; a game waiting on it then tries afresh.
    ::unlink(lock_path_.c_str());
    ::close(lock_fd_);
    lock_fd_ = -1;
    lock_name_.clear();
    lock_path_.clear();
}

// --- writing -------------------------------------------------------------------

void RecordFile::abandon_write() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!temp_.empty()) {
        ::unlink(temp_.c_str());
        temp_.clear();
    }
    pending_.clear();
    if (mode_ == Mode::writing) mode_ = Mode::closed;
    unlock();
}

void RecordFile::open_write(const std::string& name) {
    close_all();
    name_ = name;
    try {
        lock(name);
        struct stat old {};
        const bool exists = ::stat(target_.c_str(), &old) == 0;
        if (!exists && errno != ENOENT) throw FileError(name, "cannot open for writing: " + os_error());
        if (exists) {
            refuse_unless_regular(name, old);
            // Write permission for no one at all holds even against the
            // administrator, who may otherwise write anything.
            if ((old.st_mode & 0222) == 0) throw FileError(name, "is read-only");
            // As the effective user; a system without that asks as the real one.
            if (::faccessat(AT_FDCWD, target_.c_str(), W_OK, AT_EACCESS) != 0 &&
                (errno != EINVAL || ::access(target_.c_str(), W_OK) != 0))
                throw FileError(name, "cannot be written: " + os_error());
        }
        if (fail_at == "open") {
            errno = EACCES;
            throw FileError(name, "cannot open for writing: " + os_error());
        }
        if (lock_supported_) {
            // Only ever used under the lock: one left by a game that was
            // killed in the middle of its save is simply replaced.
            temp_ = target_.string() + ".tmp";
            ::unlink(temp_.c_str());
            fd_ = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0666);
        } else {
            // Without locks two games could share one name: each takes a
            // name of its own.
            std::string tmpl = target_.string() + ".XXXXXX";
            fd_ = ::mkstemp(tmpl.data());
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
            throw FileError(name, "cannot open for writing: " + err);
        }
        if (exists) {
            // The new file is the old one's: its owner and group where the
            // system allows it (always for the administrator, the group for
            // a member of it), and its permission bits.
            if (old.st_uid != ::geteuid() || old.st_gid != ::getegid()) {
                if (::fchown(fd_, old.st_uid, old.st_gid) != 0 && ::fchown(fd_, static_cast<uid_t>(-1), old.st_gid) != 0) {
                }
            }
            if (::fchmod(fd_, old.st_mode & 0777) != 0) throw FileError(name, "cannot open for writing: " + os_error());
        }
        mode_ = Mode::writing;
    } catch (const std::bad_alloc&) {
        abandon_write();
        throw FileError(name, "out of memory");
    } catch (...) {
        abandon_write();
        throw;
    }
}

void RecordFile::write_record(const std::vector<RecordField>& fields) {
    if (mode_ != Mode::writing) throw FileError(name_.empty() ? "(no file)" : name_, "not open for writing");
    try {
        pending_ += format_record(fields);
    } catch (const std::bad_alloc&) {
        abandon_write();
        throw FileError(name_, "out of memory");
    }
}

// --- reading -------------------------------------------------------------------

void RecordFile::open_read(const std::string& name) {
    close_all();
    name_ = name;
    const std::string path = (dir_ / name).string();
    // What the name is, before anything is opened: opening a named pipe or
    // a device could wait, or do something.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) throw FileError(name, "cannot open for reading: " + os_error());
    refuse_unless_regular(name, st);
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) throw FileError(name, "cannot open for reading: " + os_error());
    // It may have been swapped in between.
    if (::fstat(fd, &st) != 0) {
        const std::string err = os_error();
        ::close(fd);
        throw FileError(name, "cannot open for reading: " + err);
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        refuse_unless_regular(name, st);
    }
    read_fd_ = fd;
    buffer_.clear();
    pos_ = 0;
    eof_ = false;
    read_failure_.clear();
    fields_read_ = 0;
    mode_ = Mode::reading;
}

void RecordFile::close_reading() {
    if (read_fd_ >= 0) ::close(read_fd_);
    read_fd_ = -1;
    std::string().swap(buffer_);
    pos_ = 0;
    if (mode_ == Mode::reading) mode_ = Mode::closed;
}

void RecordFile::fail_reading(const std::string& what) {
    read_failure_ = what;
    throw FileError(name_, what);
}

// Reads the next piece of the file behind what is still unread.
void RecordFile::refill() {
    if (pos_ > 0) {
        buffer_.erase(0, pos_);
        pos_ = 0;
    }
    char chunk[16384];
    for (;;) {
        const ssize_t n = fail_at == "read" ? (errno = EIO, -1) : ::read(read_fd_, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) fail_reading("cannot read: " + os_error());
        if (n == 0)
            eof_ = true;
        else
            buffer_.append(chunk, static_cast<std::size_t>(n));
        return;
    }
}

// The byte `ahead` places after the reading position, or -1 past the end
// of the file.
int RecordFile::peek(std::size_t ahead) {
    while (pos_ + ahead >= buffer_.size()) {
        if (eof_) return -1;
        refill();
    }
    return static_cast<unsigned char>(buffer_[pos_ + ahead]);
}

// The next comma- or line-separated field. Blanks before a field are
// skipped; a field in double quotes is read without them, up to the closing
// quote, and whatever stands between that quote and the next comma or line
// end is skipped. A quote that is not closed before the line end ends there.
std::string RecordFile::next_field(const char* kind) {
    if (mode_ != Mode::reading) throw FileError(name_.empty() ? "(no file)" : name_, "not open for reading");
    if (!read_failure_.empty()) throw FileError(name_, read_failure_);
    try {
        const int number = fields_read_ + 1;
        const std::string field = "field " + std::to_string(number);
        // Line ends between records count as separators.
        for (std::size_t blanks = 0;; ++blanks) {
            const int c = peek(0);
            if (c != ' ' && c != '\r' && c != '\n') break;
            if (blanks == max_field_bytes)
                fail_reading("more than " + std::to_string(max_field_bytes) + " blanks and line ends before " + field);
            ++pos_;
        }
        const int first = peek(0);
        if (first < 0 || first == 0x1A)  // ^Z ends a text file
            throw FileError(name_, "ends before " + field + " (" + kind + ")");
        auto separator = [](int c) { return c < 0 || c == ',' || c == '\r' || c == '\n'; };
        // The byte i of the field, which may be no longer than the limit.
        auto at = [&](std::size_t i) {
            if (i > max_field_bytes)
                fail_reading(field + " is longer than " + std::to_string(max_field_bytes) + " bytes");
            return peek(i);
        };
        std::string value;
        std::size_t end = 0;  // the separator after the field
        if (first == '"') {
            std::size_t close = 1;
            int c;
            while (!separator(c = at(close)) && c != '"') ++close;
            value = buffer_.substr(pos_ + 1, close - 1);
            end = close;
            if (c == '"')
                for (end = close + 1; !separator(at(end));) ++end;
        } else {
            while (!separator(at(end))) ++end;
            value = buffer_.substr(pos_, end);
            while (!value.empty() && value.back() == ' ') value.pop_back();
        }
        pos_ += end;
        if (peek(0) == ',') ++pos_;
        ++fields_read_;
        return value;
    } catch (const std::bad_alloc&) {
        fail_reading("out of memory");
    }
}

void RecordFile::read_field(double& number) {
    const std::string s = next_field("a number");
    double v = 0;
    const std::string_view digits = !s.empty() && s[0] == '+' ? std::string_view(s).substr(1) : std::string_view(s);
    const DecimalRead r = s.empty() ? DecimalRead::not_a_number : parse_decimal(digits, v);
    const std::string field = "field " + std::to_string(fields_read_);
    if (r == DecimalRead::out_of_range)
        throw FileError(name_, field + (std::fabs(std::strtod(s.c_str(), nullptr)) > 1 ? " is too large" : " is too small"));
    // Not a number (NaN) and an infinity written as such ("inf") can only
    // come from a file edited by hand; neither is a score or a round. A
    // number beyond the single-precision range (1e39) is a number, which
    // the table shows as its widest score.
    if (r != DecimalRead::number || std::isnan(v) || std::isinf(v))
        throw FileError(name_, field + " is not a number");
    number = v;
}

void RecordFile::read_field(std::string& text) { text = next_field("a text"); }

// --- closing -------------------------------------------------------------------

void RecordFile::close_all() {
    if (mode_ == Mode::reading) {
        close_reading();
        return;
    }
    if (mode_ != Mode::writing) return;
    const std::string name = name_;
    auto fail = [&](const std::string& what) {
        const std::string err = os_error();
        abandon_write();
        throw FileError(name, what + ": " + err);
    };
    const char* p = pending_.data();
    std::size_t left = pending_.size();
    while (left > 0) {
        const ssize_t n = fail_at == "write" ? (errno = ENOSPC, -1) : ::write(fd_, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            fail("cannot write");
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    for (;;) {
        if ((fail_at == "sync" ? (errno = EIO, -1) : ::fsync(fd_)) == 0) break;
        if (errno != EINTR) fail("cannot write to disk");
    }
    if (::close(fd_) != 0) {
        fd_ = -1;
        fail("cannot close");
    }
    fd_ = -1;
    // What the file held, for the host: of a file longer than the new one
    // only as much as tells the two apart.
    Replaced replaced{name, read_start(target_, pending_.size() + 1), pending_};
    if (fail_at == "rename" ? (errno = EXDEV, true) : std::rename(temp_.c_str(), target_.c_str()) != 0)
        fail("cannot replace the file");
    temp_.clear();
    pending_.clear();
    mode_ = Mode::closed;
    // The new directory entry is on disk once the directory is synced. A
    // directory the player may write but not list cannot be opened for it.
    const fs::path folder = target_.has_parent_path() ? target_.parent_path() : fs::path(".");
    const int dfd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    std::string dir_failure;
    if (dfd < 0) {
        if (errno != EACCES) dir_failure = "cannot open its directory to write it to disk: " + os_error();
    } else {
        for (;;) {
            if ((fail_at == "dirsync" ? (errno = EIO, -1) : ::fsync(dfd)) == 0) break;
            if (errno == EINTR) continue;
            if (!dir_sync_unsupported(errno)) dir_failure = "cannot write its directory to disk: " + os_error();
            break;
        }
        ::close(dfd);
    }
    unlock();
    replaced_ = std::move(replaced);
    if (!dir_failure.empty()) throw FileError(name, dir_failure);
}

}  // namespace kupra2
