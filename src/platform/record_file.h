// The record file: lines of comma-separated fields ending in CR LF, texts
// inside double quotes, numbers in their shortest decimal form.
#pragma once

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace kupra2 {

// A failing file operation. The program ends with a one-line report
// naming the file and what failed, and a non-zero exit status.
struct FileError : std::runtime_error {
    FileError(const std::string& file, const std::string& what)
        : std::runtime_error(file + ": " + what), file(file), failure(what) {}
    std::string file;
    std::string failure;
};

using RecordField = std::variant<double, std::string>;

// One record line in the file's byte form, CR LF included.
std::string format_record(const std::vector<RecordField>& fields);

// One open file at a time, for reading or for writing, in a directory.
// Writing goes to a temporary file beside the real one, which replaces it
// only when close_all has flushed it to disk: an interrupted or failed
// write leaves the old file whole.
class RecordFile {
public:
    explicit RecordFile(std::filesystem::path dir = ".") : dir_(std::move(dir)) {}
    ~RecordFile();
    RecordFile(const RecordFile&) = delete;
    RecordFile& operator=(const RecordFile&) = delete;

    void open_write(const std::string& name);
    void write_record(const std::vector<RecordField>& fields);
    void open_read(const std::string& name);
    void read_field(double& number);
    void read_field(std::string& text);
    void close_all();

    const std::filesystem::path& dir() const { return dir_; }

    // What the last close_all of a write replaced: the file's name, what it
    // held before (none when there was no such file) and what it holds now.
    // Taken once.
    struct Replaced {
        std::string name;
        std::optional<std::string> before;
        std::string after;
    };
    std::optional<Replaced> take_replaced() { return std::exchange(replaced_, std::nullopt); }
    // For tests: a write step that fails on purpose ("open", "write",
    // "sync", "rename"), to show that the old file survives.
    std::string fail_at;

private:
    enum class Mode { closed, reading, writing };
    std::string next_field(const char* kind);
    void abandon_write();

    std::filesystem::path dir_;
    Mode mode_ = Mode::closed;
    std::string name_;
    // reading
    std::string data_;
    std::size_t pos_ = 0;
    int fields_read_ = 0;
    // writing
    std::string pending_;
    std::filesystem::path temp_;
    int fd_ = -1;
    std::optional<Replaced> replaced_;
};

}  // namespace kupra2
