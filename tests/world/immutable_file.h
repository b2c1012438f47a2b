// A file made immutable for a while, as `chattr +i` makes it: no one, root
// included, may write, truncate, rename or remove it. Where the file system
// or the user cannot set the flag, the file is made read-only by its
// permissions instead (which root passes over), and `how` says which.
#pragma once

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace kupra2::world::testing {

class ImmutableFile {
public:
    explicit ImmutableFile(std::filesystem::path path) : path_(std::move(path)) {
        if (set_flag(true)) {
            how_ = "immutable";
        } else if (::geteuid() != 0 && ::chmod(path_.c_str(), 0444) == 0) {
            how_ = "read-only by its permissions";
            chmodded_ = true;
        }
    }
    ~ImmutableFile() { release(); }
    ImmutableFile(const ImmutableFile&) = delete;
    ImmutableFile& operator=(const ImmutableFile&) = delete;

    // Empty when the file could be made neither.
    const std::string& how() const { return how_; }
    void release() {
        if (how_ == "immutable") set_flag(false);
        if (chmodded_) ::chmod(path_.c_str(), 0644);
        how_.clear();
        chmodded_ = false;
    }

private:
    bool set_flag(bool on) {
        const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return false;
        int flags = 0;
        bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        if (ok) {
            flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
            ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        }
        ::close(fd);
        return ok;
    }

    std::filesystem::path path_;
    std::string how_;
    bool chmodded_ = false;
};

}  // namespace kupra2::world::testing
