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

}  // namespace

RecordFile::~RecordFile() {
    close_reading();
    abandon_write();
    unlock();
}

// --- the lock ------------------------------------------------------------------

SafeWriter::Options RecordFile::write_options() const {
    SafeWriter::Options o;
    o.lock_wait = lock_wait;
    o.calls = calls;
    return o;
}

void RecordFile::lock(const std::string& name) {
    if (writer_.locked() && lock_name_ == name) return;
    unlock();
    writer_.lock(dir_ / name, name, write_options());
    lock_name_ = name;
}

void RecordFile::unlock() {
    writer_.abandon();
    lock_name_.clear();
}

// --- writing -------------------------------------------------------------------

void RecordFile::abandon_write() {
    pending_.clear();
    if (mode_ == Mode::writing) mode_ = Mode::closed;
    unlock();
}

void RecordFile::open_write(const std::string& name) {
    close_all();
    name_ = name;
    try {
        if (!writer_.locked() || lock_name_ != name) lock(name);
        writer_.begin(dir_ / name, name, write_options());
        mode_ = Mode::writing;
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
    const int fd = open_regular_for_reading(dir_ / name, name);
    read_fd_ = fd;
    buffer_.clear();
    pos_ = 0;
    eof_ = false;
    read_failure_.clear();
    fields_read_ = 0;
    mode_ = Mode::reading;
}

void RecordFile::open_text(const std::string& name, std::string bytes) {
    close_all();
    name_ = name;
    read_fd_ = -1;
    buffer_ = std::move(bytes);
    pos_ = 0;
    eof_ = true;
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
        const ssize_t n = calls->read(read_fd_, chunk, sizeof chunk);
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
        throw FileError(name_,
                        field + (std::fabs(std::strtod(s.c_str(), nullptr)) > 1 ? " is too large" : " is too small"));
    // Not a number (NaN) and an infinity written as such ("inf") can only
    // come from a file edited by hand; neither is a score or a round. A
    // number beyond the single-precision range (1e39) is a number, which
    // the table shows as its widest score.
    if (r != DecimalRead::number || std::isnan(v) || std::isinf(v)) throw FileError(name_, field + " is not a number");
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
    try {
        writer_.write_all(pending_);
        // What the file held, for the host: of a file longer than the new
        // one only as much as tells the two apart.
        Replaced replaced{name, read_file_start(writer_.target(), pending_.size() + 1), pending_};
        pending_.clear();
        mode_ = Mode::closed;
        lock_name_.clear();
        try {
            writer_.replace();
        } catch (const FileError&) {
            // A failed rename leaves the old file; a failed directory sync
            // comes after the file was replaced.
            if (writer_.renamed()) replaced_ = std::move(replaced);
            throw;
        }
        replaced_ = std::move(replaced);
    } catch (...) {
        abandon_write();
        throw;
    }
}

}  // namespace kupra2
