// A replay as a client sends it to the world table: JSON
// {"log": TEXT, "table": BASE64 or null}, read with every field checked
// before anything of it is played.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace kupra2::world {

struct Submission {
    std::string log;
    std::optional<std::string> table;  // decoded bytes
};

struct SubmissionError {
    int status = 400;  // 400: not a submission; 413: too large
    std::string reason;
};

struct SubmissionLimits {
    std::size_t max_log_bytes = 4u << 20;
    std::size_t max_table_bytes = 64u << 10;
};

// Reads a request body. Never throws.
std::variant<Submission, SubmissionError> parse_submission(std::string_view body, const SubmissionLimits& limits = {});

// Why a log's bytes are none a log of the game holds, or nothing when they
// are: the game writes UTF-8 text of printable characters in lines that end
// in LF (CR LF read alike), so a NUL, any other control (a tab, a lone CR,
// DEL, C1) or a byte that is not UTF-8 is refused before anything else.
std::optional<std::string> log_bytes_fault(std::string_view log);

// The key that makes the same replay one entry: SHA-256 of the log and the
// table (with whether there was one; a log that carries its own start
// without it), in hex.
std::string replay_key(const Submission& s);

// Base64 of either alphabet (+/ or -_), padding optional, no blanks.
std::optional<std::string> base64_decode(std::string_view text);
std::string base64_encode(std::string_view bytes, bool url = false);

// A name from the game's own alphabet, as it writes names in UTF-8: the
// full-width capitals and blanks.
bool name_in_alphabet(std::string_view utf8);

}  // namespace kupra2::world
