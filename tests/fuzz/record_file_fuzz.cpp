// The record-file reader on any bytes. The first byte picks, field by field,
// whether a number or a text is asked for (bit k for fields k, k + 8, ...);
// the rest is the file. A FileError is the answer to a bad file; anything
// else (a crash, a sanitizer report, a reader that stops moving, a field
// past its limit, a read that goes on after the reader gave up) is a bug.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz_dir.h"
#include "platform/record_file.h"

using namespace kupra2;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const uint8_t kinds = data[0];
    write_fuzz_file("F.DAT", data + 1, size - 1);

    RecordFile f(fuzz_dir());
    try {
        f.open_read("F.DAT");
    } catch (const FileError&) {
        std::abort();  // the file was just written
    }
    // Every field takes at least one byte, so a file of n bytes has at most
    // n + 1 fields (the last one empty after a final comma); more means the
    // reader has stopped moving. A field that is not a number is skipped and
    // the reading goes on, up to the end of the file.
    auto at_end = [](const FileError& e) { return e.failure.rfind("ends before", 0) == 0; };
    // An overlong field or run of blanks ends the reading: every later read
    // says the same.
    auto gave_up = [](const FileError& e) {
        return e.failure.find(" is longer than ") != std::string::npos || e.failure.rfind("more than ", 0) == 0;
    };
    std::string gave_up_with;
    const size_t most = size + 1;
    for (size_t fields = 0;; ++fields) {
        if (fields > most) std::abort();
        try {
            if (kinds >> (fields % 8) & 1) {
                double n = 0;
                f.read_field(n);
            } else {
                std::string s;
                f.read_field(s);
                // A text never holds the separators that end it.
                if (s.find_first_of(",\r\n") != std::string::npos) std::abort();
                if (s.size() >= size || s.size() > RecordFile::max_field_bytes) std::abort();
            }
        } catch (const FileError& e) {
            if (e.failure.rfind("cannot read", 0) == 0) std::abort();  // a file just written
            if (at_end(e)) break;
            if (gave_up(e)) {
                gave_up_with = e.failure;
                break;
            }
        }
    }
    if (!gave_up_with.empty()) {
        try {
            std::string s;
            f.read_field(s);
            std::abort();
        } catch (const FileError& e) {
            if (e.failure != gave_up_with) std::abort();
        }
        f.close_all();
        return 0;
    }
    // After the end of the file the reader stays at its end.
    try {
        double n = 0;
        f.read_field(n);
        std::abort();
    } catch (const FileError& e) {
        if (!at_end(e)) std::abort();
    }
    f.close_all();
    return 0;
}
