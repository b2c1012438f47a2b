// Files read and written with care: nothing that could wait is opened (a
// named pipe, a device), nothing is read without a bound, and a file is
// replaced only whole, its mode, owner and links kept. The BEST PLAYERS
// table, the window's settings, its logs and its screenshots all go through
// here.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace kupra2 {

// A failing file operation. The program ends with a one-line report
// naming the file and what failed, and a non-zero exit status.
struct FileError : std::runtime_error {
    FileError(const std::string& file, const std::string& what)
        : std::runtime_error(file + ": " + what), file(file), failure(what) {}
    std::string file;
    std::string failure;
};

// What a file of this type is when it is not a regular file ("is a
// directory", "is not a regular file (a named pipe)"); empty for a regular
// file.
std::string not_a_regular_file(mode_t mode);

// Opens a regular file for reading; a directory, a named pipe, a device or
// a socket is a FileError naming `shown` at once, before anything could
// wait. A missing file is a FileError too, unless `missing_ok`: then -1.
int open_regular_for_reading(const std::filesystem::path& path, const std::string& shown, bool missing_ok = false);

// A whole regular file of at most `most` bytes; none when there is no such
// file. A longer file, or anything but a regular file, is a FileError
// naming `shown`.
std::optional<std::string> read_file_bounded(const std::filesystem::path& path, std::size_t most,
                                             const std::string& shown);

// The first `most` bytes of a regular file, or none when there is no such
// file or it is not a regular file. Never an error.
std::optional<std::string> read_file_start(const std::filesystem::path& path, std::size_t most);

// A file's name followed through a symbolic link to the file it names (its
// own path when it is no link). A link that leads nowhere is a FileError.
std::filesystem::path follow_link(const std::filesystem::path& path, const std::string& shown);

// The system calls at the steps where writing or reading a file can fail.
// The game makes them on the system (system_file_calls()); a test hands a
// writer or a record file calls of its own that fail a step on purpose, to
// show what survives it.
class FileCalls {
public:
    virtual ~FileCalls() = default;
    virtual int flock(int fd, int operation);
    // The temporary file a write goes to: by its one name under a lock, or
    // by a name of its own without locks.
    virtual int open_temporary(const char* path, int flags, mode_t mode);
    virtual int make_temporary(char* name_template);
    virtual ssize_t read(int fd, void* buffer, std::size_t size);
    virtual ssize_t write(int fd, const void* bytes, std::size_t size);
    // A file's bytes to disk, and a directory's entries.
    virtual int sync_file(int fd);
    virtual int sync_directory(int fd);
    virtual int rename(const char* from, const char* to);
    virtual int link(const char* from, const char* to);
};
FileCalls& system_file_calls();

// The lock of NAME.lock beside a file, held by whoever replaces the file
// and removed as it is let go, so that two games writing one file take
// turns. A file system without locks (some network and browser file
// systems) is written unlocked, as a game alone would.
class FileLock {
public:
    FileLock() = default;
    ~FileLock() { unlock(); }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    // Waits at most `wait` for another holder; `target` is the file's real
    // path (links followed).
    void lock(const std::filesystem::path& target, const std::string& shown, std::chrono::milliseconds wait,
              FileCalls& calls = system_file_calls());
    void unlock();
    bool held() const { return fd_ >= 0; }
    // Held, or on a file system that has no locks.
    bool supported() const { return supported_; }

private:
    std::filesystem::path path_;
    int fd_ = -1;
    bool supported_ = true;
};

struct WriteOptions {
    // The new file's permission bits, whatever the old one's were (a copy
    // of a file takes the original's).
    std::optional<mode_t> mode;
    // How long to wait for another program writing the same file.
    std::chrono::milliseconds lock_wait{10000};
    // The system calls the write makes.
    FileCalls* calls = &system_file_calls();
};

// Replaces a file whole. The new bytes go to the temporary file NAME.tmp
// beside the real one (the one temporary name, only ever used under the
// file's lock: one left by a killed program is replaced by the next
// write), are flushed to disk, and then take the file's place in one
// rename, after which the directory is flushed too: an interrupted or
// failed write leaves the old file whole.
//
// A symbolic link is followed and the file it names is replaced in its own
// directory. The new file keeps the old one's permission bits (a new file
// gets the usual ones, less the umask) and its owner and group where the
// system allows. A file nobody may write is a FileError and stays as it
// is; so is anything but a regular file, refused before anything is
// written. A missing folder is not made.
class SafeWriter {
public:
    using Options = WriteOptions;

    SafeWriter() = default;
    ~SafeWriter() { abandon(); }
    SafeWriter(const SafeWriter&) = delete;
    SafeWriter& operator=(const SafeWriter&) = delete;

    // Takes the file's lock ahead of begin, so that what is read in between
    // is what the write replaces.
    void lock(const std::filesystem::path& path, const std::string& shown, const Options& options = {});
    // Checks the file and opens the temporary file (locking first when not
    // yet locked).
    void begin(const std::filesystem::path& path, const std::string& shown, const Options& options = {});
    // Writes the bytes to the temporary file and flushes it to disk.
    void write_all(std::string_view bytes);
    // The temporary file replaces the file; then the directory is flushed
    // and the lock let go. A failed directory flush is a FileError though
    // the file has been replaced.
    void replace();
    // The temporary file takes the file's name only if no file has it yet:
    // false (and nothing written) when one has.
    bool take_new_name();
    // Drops the temporary file and the lock.
    void abandon();

    bool locked() const { return lock_.held(); }
    // The last replace or take_new_name gave the file its new bytes (even
    // if flushing the directory failed after).
    bool renamed() const { return renamed_; }
    // The file being written, links followed.
    const std::filesystem::path& target() const { return target_; }

private:
    void fail(const std::string& what);
    void sync_directory();

    Options options_;
    std::string shown_;
    std::filesystem::path target_;
    std::filesystem::path temp_;
    int fd_ = -1;
    bool written_ = false;
    bool renamed_ = false;
    FileLock lock_;
};

// The whole file written through a SafeWriter; a failure is a FileError
// naming `shown`.
void write_file_safely(const std::filesystem::path& path, std::string_view bytes, const std::string& shown,
                       const SafeWriter::Options& options = {});

// The whole file written in place, with no lock, flush to disk or rename:
// for a file that nothing else reads and nobody keeps (a replay's copy of
// its table in a directory of its own). A failure is a FileError naming
// `shown`.
void write_file_plainly(const std::filesystem::path& path, std::string_view bytes, const std::string& shown);

// A new file of that name and nothing else: false when the name is taken
// already (two programs choosing the same name keep both files, one under
// another name).
bool write_new_file(const std::filesystem::path& path, std::string_view bytes, const std::string& shown,
                    const SafeWriter::Options& options = {});

// Whether the safe writer could write the file (a regular file that may be
// written, or a new name in a folder that is there and may be written),
// for a file written only at the end of something long: a FileError saying
// why not. Makes and touches nothing.
void check_can_write(const std::filesystem::path& path, const std::string& shown);

// Whether a file could be read: a FileError saying why not (a missing file
// is no error). Opens nothing that could wait.
void check_can_read(const std::filesystem::path& path, const std::string& shown);

// Appends the bytes to a regular file (made when missing, its folder not),
// links followed, under the file's lock, and flushes it to disk. A failed
// write takes back what it had appended.
void append_to_file(const std::filesystem::path& path, std::string_view bytes, const std::string& shown,
                    const WriteOptions& options = {});

// The temporary file of a write that a killed program left (NAME.tmp beside
// the file), removed unless another program is writing the file right now.
void remove_leftover(const std::filesystem::path& path);

// The folder and those above it, made when missing; a FileError naming
// `shown` when it cannot be, or when one of them is not a folder.
void make_folders(const std::filesystem::path& folder, const std::string& shown);

}  // namespace kupra2
