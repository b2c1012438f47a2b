// The record file: lines of comma-separated fields ending in CR LF, texts
// inside double quotes, numbers in their shortest decimal form.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "platform/safe_file.h"

namespace kupra2 {

using RecordField = std::variant<double, std::string>;

// One record line in the file's byte form, CR LF included.
std::string format_record(const std::vector<RecordField>& fields);

// One open file at a time, for reading or for writing, in a directory.
//
// Reading takes only regular files (a directory, a named pipe or a device
// is a file error at once, and nothing is opened that could wait) and reads
// the file a piece at a time: no further than the fields asked for, and no
// field longer than max_field_bytes.
//
// Writing goes through a SafeWriter: checked at open_write, replaced only
// when close_all has flushed the new file to disk, links followed, mode,
// owner and read-only files respected. It holds the lock of NAME.lock
// beside the file from open_write (or an earlier lock()) until close_all has
// replaced the file, so that two games saving at once take turns.
class RecordFile {
public:
    // The longest field the reader takes, counting its quotes and anything
    // after them, and the longest run of blanks and line ends before one.
    static constexpr std::size_t max_field_bytes = 4096;

    explicit RecordFile(std::filesystem::path dir = ".") : dir_(std::move(dir)) {}
    ~RecordFile();
    RecordFile(const RecordFile&) = delete;
    RecordFile& operator=(const RecordFile&) = delete;

    void open_write(const std::string& name);
    void write_record(const std::vector<RecordField>& fields);
    void open_read(const std::string& name);
    // Reads the bytes as the file `name` would be read (a copy of a file
    // kept elsewhere, say inside another file).
    void open_text(const std::string& name, std::string bytes);
    void read_field(double& number);
    void read_field(std::string& text);
    void close_all();

    // Takes the file's lock ahead of open_write, so that what is read in
    // between is what the write replaces. The write's close_all, a failure
    // or unlock() lets it go.
    void lock(const std::string& name);
    void unlock();
    bool locked() const { return writer_.locked(); }

    const std::filesystem::path& dir() const { return dir_; }

    // How long a save waits for another game's save before it is a file
    // error.
    std::chrono::milliseconds lock_wait{10000};

    // What the last close_all of a write replaced: the file's name, what it
    // held before (none when there was no such file; of a file longer than
    // the new one, only as much as tells them apart) and what it holds now.
    // Taken once.
    struct Replaced {
        std::string name;
        std::optional<std::string> before;
        std::string after;
    };
    std::optional<Replaced> take_replaced() { return std::exchange(replaced_, std::nullopt); }

    // The system calls the file's reads and writes make; a test hands in
    // calls that fail a step on purpose.
    FileCalls* calls = &system_file_calls();

private:
    enum class Mode { closed, reading, writing };
    std::string next_field(const char* kind);
    int peek(std::size_t ahead);
    void refill();
    [[noreturn]] void fail_reading(const std::string& what);
    void close_reading();
    void abandon_write();
    SafeWriter::Options write_options() const;

    std::filesystem::path dir_;
    Mode mode_ = Mode::closed;
    std::string name_;
    // reading
    int read_fd_ = -1;
    std::string buffer_;  // the bytes read ahead, from buffer_[pos_] on
    std::size_t pos_ = 0;
    bool eof_ = false;
    std::string read_failure_;  // once set, every further read fails so
    int fields_read_ = 0;
    // writing
    std::string pending_;
    SafeWriter writer_;
    std::string lock_name_;  // the file whose lock is held
    std::optional<Replaced> replaced_;
};

}  // namespace kupra2
