#include "platform/record_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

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
std::string os_error() { return std::strerror(errno); }
}  // namespace

RecordFile::~RecordFile() { abandon_write(); }

void RecordFile::abandon_write() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!temp_.empty()) {
        std::error_code ec;
        std::filesystem::remove(temp_, ec);
        temp_.clear();
    }
    pending_.clear();
    if (mode_ == Mode::writing) mode_ = Mode::closed;
}

void RecordFile::open_write(const std::string& name) {
    close_all();
    name_ = name;
    std::string tmpl = (dir_ / (name + ".XXXXXX")).string();
    fd_ = fail_at == "open" ? (errno = EACCES, -1) : ::mkstemp(tmpl.data());
    if (fd_ < 0) throw FileError(name, "cannot open for writing: " + os_error());
    temp_ = tmpl;
    // The file gets the permissions a newly created file would get.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd_, 0666 & ~mask);
    mode_ = Mode::writing;
}

void RecordFile::write_record(const std::vector<RecordField>& fields) {
    if (mode_ != Mode::writing) throw FileError(name_.empty() ? "(no file)" : name_, "not open for writing");
    pending_ += format_record(fields);
}

void RecordFile::open_read(const std::string& name) {
    close_all();
    name_ = name;
    std::ifstream in(dir_ / name, std::ios::binary);
    if (!in) throw FileError(name, "cannot open for reading: " + os_error());
    std::ostringstream ss;
    ss << in.rdbuf();
    if (in.bad()) throw FileError(name, "cannot read: " + os_error());
    data_ = ss.str();
    pos_ = 0;
    fields_read_ = 0;
    mode_ = Mode::reading;
}

// The next comma- or line-separated field. Blanks before a field are
// skipped; a field in double quotes is read without them, up to the closing
// quote, and whatever stands between that quote and the next comma or line
// end is skipped.
std::string RecordFile::next_field(const char* kind) {
    if (mode_ != Mode::reading) throw FileError(name_.empty() ? "(no file)" : name_, "not open for reading");
    const int number = fields_read_ + 1;
    auto at_end = [&] { return pos_ >= data_.size() || data_[pos_] == 0x1A; };  // ^Z ends a text file
    // Line ends between records count as separators.
    while (!at_end() && (data_[pos_] == ' ' || data_[pos_] == '\r' || data_[pos_] == '\n')) ++pos_;
    if (at_end())
        throw FileError(name_, "ends before field " + std::to_string(number) + " (" + kind + ")");
    std::string value;
    if (data_[pos_] == '"') {
        const std::size_t close = data_.find('"', pos_ + 1);
        const std::size_t stop = data_.find_first_of(",\r\n", pos_ + 1);
        if (close == std::string::npos || (stop != std::string::npos && stop < close)) {
            // An unclosed quote ends at the line end.
            value = data_.substr(pos_ + 1, (stop == std::string::npos ? data_.size() : stop) - pos_ - 1);
            pos_ = stop == std::string::npos ? data_.size() : stop;
        } else {
            value = data_.substr(pos_ + 1, close - pos_ - 1);
            pos_ = close + 1;
            const std::size_t sep = data_.find_first_of(",\r\n", pos_);
            pos_ = sep == std::string::npos ? data_.size() : sep;
        }
    } else {
        const std::size_t sep = data_.find_first_of(",\r\n", pos_);
        value = data_.substr(pos_, (sep == std::string::npos ? data_.size() : sep) - pos_);
        pos_ = sep == std::string::npos ? data_.size() : sep;
        while (!value.empty() && value.back() == ' ') value.pop_back();
    }
    if (pos_ < data_.size() && data_[pos_] == ',') ++pos_;
    ++fields_read_;
    return value;
}

void RecordFile::read_field(double& number) {
    const std::string s = next_field("a number");
    double v = 0;
    const std::string_view digits = !s.empty() && s[0] == '+' ? std::string_view(s).substr(1) : std::string_view(s);
    if (s.empty() || !parse_decimal(digits, v))
        throw FileError(name_, "field " + std::to_string(fields_read_) + " is not a number");
    number = v;
}

void RecordFile::read_field(std::string& text) { text = next_field("a text"); }

void RecordFile::close_all() {
    if (mode_ == Mode::reading) {
        data_.clear();
        mode_ = Mode::closed;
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
    if (fail_at == "sync" ? (errno = EIO, true) : ::fsync(fd_) != 0) fail("cannot write to disk");
    if (::close(fd_) != 0) {
        fd_ = -1;
        fail("cannot close");
    }
    fd_ = -1;
    const std::filesystem::path target = dir_ / name;
    Replaced replaced{name, std::nullopt, pending_};
    if (std::ifstream old{target, std::ios::binary}) {
        std::ostringstream ss;
        ss << old.rdbuf();
        replaced.before = ss.str();
    }
    if (fail_at == "rename" ? (errno = EXDEV, true) : std::rename(temp_.c_str(), target.c_str()) != 0)
        fail("cannot replace the file");
    temp_.clear();
    // The new directory entry is on disk once the directory is synced.
    const int dfd = ::open(dir_.empty() ? "." : dir_.c_str(), O_RDONLY | O_DIRECTORY);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    pending_.clear();
    mode_ = Mode::closed;
    replaced_ = std::move(replaced);
}

}  // namespace kupra2
