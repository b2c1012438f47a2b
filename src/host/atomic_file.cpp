/*
 * Fills a uniquely named temporary file through raw POSIX calls and renames it onto the target;
 * once that file exists, every failed step goes through one lambda that removes it and words the
 * error.
 */
#include "host/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

namespace kupra2 {

bool write_file_atomically(const std::filesystem::path& path, std::string_view bytes, std::string& error) {
    error.clear();
    const std::filesystem::path dir = path.parent_path();
    std::error_code ec;
    if (!dir.empty()) std::filesystem::create_directories(dir, ec);
    if (ec) {
        error = "cannot create " + dir.string() + ": " + ec.message();
        return false;
    }
    // Beside the target, so that the rename stays within one file system; mkstemp replaces the six
    // X's in place.
    std::string temp = path.string() + ".XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) {
        error = "cannot write " + path.string() + ": " + std::strerror(errno);
        return false;
    }
    auto fail = [&](const char* what, int err) {
        error = std::string(what) + " " + path.string() + ": " + std::strerror(err);
        ::unlink(temp.c_str());
        return false;
    };
    // The permissions a newly created file gets.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            // close may change errno, so the failed write's code is saved first.
            const int err = errno;
            ::close(fd);
            return fail("cannot write", err);
        }
        // write may take fewer bytes than asked: with 4 of 10 taken, the loop goes on with the
        // other 6.
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0) {
        const int err = errno;
        ::close(fd);
        return fail("cannot write", err);
    }
    if (::close(fd) != 0) return fail("cannot write", errno);
    if (std::rename(temp.c_str(), path.c_str()) != 0) return fail("cannot replace", errno);
    return true;
}

}  // namespace kupra2
