/*
 * Reads a client's request into a Submission and derives the key that identifies it.
 * parse_submission bounds the body, parses the JSON, then checks the log's size and bytes before
 * it decodes the table; the first fault found ends the reading with a status and a reason.
 * replay_key hashes an accepted submission, and name_in_alphabet serves the later judgement of the
 * result. The functions share no state, so each can be called on its own.
 */
#include "verify/submission.h"

#include <openssl/evp.h>

#include <array>
#include <nlohmann/json.hpp>

#include "host/replay/game_log.h"
#include "platform/utf8.h"

namespace kupra2::world {

namespace {

// Both alphabets map to the same values, so a text may even mix them. Everything else gives -1,
// including blanks and a '=' that stands before the end.
int base64_value(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+' || c == '-') return 62;
    if (c == '/' || c == '_') return 63;
    return -1;
}

std::string size_words(std::size_t n) { return std::to_string(n) + " bytes"; }

std::string hex_byte(unsigned char c) {
    static const char* hex = "0123456789ABCDEF";
    return std::string("0x") + hex[c >> 4] + hex[c & 15];
}

}  // namespace

std::optional<std::string> base64_decode(std::string_view text) {
    while (!text.empty() && text.back() == '=') text.remove_suffix(1);
    // Four characters carry three bytes, and a rest of two or three carries one or two. A rest of
    // one holds just 6 bits, too few for a byte.
    if (text.size() % 4 == 1) return std::nullopt;
    std::string out;
    out.reserve(text.size() * 3 / 4);
    unsigned acc = 0;
    int bits = 0;
    for (unsigned char c : text) {
        const int v = base64_value(c);
        if (v < 0) return std::nullopt;
        // acc gathers 6 bits per character and bits counts those not yet written out. "TWE" has
        // the values 19, 22 and 4: after W 12 bits are held, 'M' goes out and 4 stay; after E 10
        // are held, 'a' goes out and 2 zero bits stay. Older bits shifted off the top of acc have
        // already been written.
        acc = (acc << 6) | static_cast<unsigned>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<char>((acc >> bits) & 0xff));
        }
    }
    // The bits left over are padding and must be zero.
    if (bits > 0 && (acc & ((1u << bits) - 1)) != 0) return std::nullopt;
    return out;
}

std::string base64_encode(std::string_view bytes, bool url) {
    const char* alphabet = url ? "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"
                               : "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) |
                           (static_cast<unsigned char>(bytes[i + 1]) << 8) | static_cast<unsigned char>(bytes[i + 2]);
        for (int s : {18, 12, 6, 0}) out.push_back(alphabet[(v >> s) & 63]);
    }
    // One or two bytes are left over. They fill the high end of the 24-bit group, and the
    // characters that would hold no data become '=', or are left out in the url form: "Ma" gives
    // "TWE=" or "TWE".
    if (i < bytes.size()) {
        unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
        if (i + 1 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        out.push_back(alphabet[(v >> 18) & 63]);
        out.push_back(alphabet[(v >> 12) & 63]);
        if (i + 1 < bytes.size()) out.push_back(alphabet[(v >> 6) & 63]);
        if (!url) out.append(i + 1 < bytes.size() ? "=" : "==");
    }
    return out;
}

std::optional<std::string> log_bytes_fault(std::string_view log) {
    std::size_t line = 1;
    for (std::size_t at = 0; at < log.size();) {
        const auto c = static_cast<unsigned char>(log[at]);
        // Lines count from 1 and bytes from 0. The lambda captures by reference, so it reports the
        // position at the moment of the fault.
        const auto where = [&] { return " in line " + std::to_string(line) + " (byte " + std::to_string(at) + ")"; };
        if (c == '\n') {
            ++line;
            ++at;
            continue;
        }
        // Just the CR is skipped here; the LF is met on the next pass and counts the line. A CR
        // without an LF after it falls through to the control test.
        if (c == '\r' && at + 1 < log.size() && log[at + 1] == '\n') {
            ++at;
            continue;
        }
        if (c < 0x20 || c == 0x7f)
            return "the log holds the control byte " + hex_byte(c) + where() + "; a game's log is text in lines";
        std::size_t length = 1;
        // ASCII skips the decoder and keeps length at 1; for other bytes decode_utf8 sets how far
        // to advance.
        const long cp = c < 0x80 ? c : decode_utf8(log, at, length);
        if (cp < 0) return "the log is not UTF-8" + where();
        // C1 controls are valid UTF-8 and pass the byte test above, so they are caught by code
        // point. The bytes C2 85 decode to 0x85, and substr(2) drops the "0x" to give U+0085.
        if (cp >= 0x80 && cp <= 0x9f)
            return "the log holds a control character (U+00" + hex_byte(static_cast<unsigned char>(cp)).substr(2) +
                   ")" + where() + "; a game's log is text in lines";
        at += length;
    }
    return std::nullopt;
}

std::variant<Submission, SubmissionError> parse_submission(std::string_view body, const SubmissionLimits& limits) {
    using nlohmann::json;
    // The log's text once, the table's base64 and a little JSON around them.
    const std::size_t most = limits.max_log_bytes * 2 + limits.max_table_bytes * 2 + 4096;
    // A coarse bound that keeps an oversized body from being parsed at all; the exact limits
    // follow per field. With the default limits it is 8523776 bytes.
    if (body.size() > most) return SubmissionError{413, "the request is too large (" + size_words(body.size()) + ")"};
    // With exceptions off, a syntax error comes back as a discarded value, which has to be tested
    // before any other use of j.
    const json j = json::parse(body, nullptr, /*allow_exceptions=*/false);
    if (j.is_discarded()) return SubmissionError{400, "the request is not JSON"};
    if (!j.is_object()) return SubmissionError{400, "the request is not a JSON object"};
    Submission s;
    const auto log = j.find("log");
    if (log == j.end() || !log->is_string()) return SubmissionError{400, "the request has no \"log\" text"};
    s.log = log->get<std::string>();
    if (s.log.size() > limits.max_log_bytes)
        return SubmissionError{413, "the log is too large (" + size_words(s.log.size()) + ", at most " +
                                        size_words(limits.max_log_bytes) + ")"};
    if (s.log.empty()) return SubmissionError{400, "the log is empty"};
    if (auto fault = log_bytes_fault(s.log)) return SubmissionError{400, std::move(*fault)};
    const auto table = j.find("table");
    // A missing table and a null one both leave s.table without a value. An empty string decodes
    // to a table of zero bytes, which replay_key tells apart from none.
    if (table != j.end() && !table->is_null()) {
        if (!table->is_string()) return SubmissionError{400, "\"table\" is neither base64 text nor null"};
        const std::string& text = table->get_ref<const std::string&>();
        // The encoded length is held to the padded size of the largest table before anything is
        // decoded: 65536 bytes allow 87384 characters.
        if (text.size() > (limits.max_table_bytes + 2) / 3 * 4)
            return SubmissionError{413, "the table is too large (at most " + size_words(limits.max_table_bytes) + ")"};
        s.table = base64_decode(text);
        if (!s.table) return SubmissionError{400, "\"table\" is not base64"};
    }
    for (const auto& [key, value] : j.items())
        if (key != "log" && key != "table")
            return SubmissionError{400, "the request has an unknown field \"" + key + "\""};
    return s;
}

std::string replay_key(const Submission& s) {
    // A log that carries its own start plays the same whatever table comes
    // with it: the table is no part of its key.
    bool self_contained = false;
    try {
        self_contained = parse_game_log(s.log).self_contained;
    } catch (const std::exception&) {
        // Not a log: its key is its bytes; it earns no entry anyway.
    }
    // The conditional yields a new optional, whose life the const reference extends to the end of
    // the function.
    const std::optional<std::string>& table = self_contained ? std::nullopt : s.table;
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr);
    // Each part is preceded by its length, so bytes cannot move between log and table and still
    // give the same hash input. Changing any of these fixed texts changes the key of every replay,
    // and keys computed before would no longer match.
    const std::string head = "kupra2 replay\nlog " + std::to_string(s.log.size()) + "\n";
    EVP_DigestUpdate(ctx, head.data(), head.size());
    EVP_DigestUpdate(ctx, s.log.data(), s.log.size());
    const std::string mid = table ? "\ntable " + std::to_string(table->size()) + "\n" : std::string("\nno table\n");
    EVP_DigestUpdate(ctx, mid.data(), mid.size());
    if (table) EVP_DigestUpdate(ctx, table->data(), table->size());
    std::array<unsigned char, EVP_MAX_MD_SIZE> md{};
    unsigned n = 0;
    EVP_DigestFinal_ex(ctx, md.data(), &n);
    EVP_MD_CTX_free(ctx);
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (unsigned i = 0; i < n; ++i) {
        out.push_back(hex[md[i] >> 4]);
        out.push_back(hex[md[i] & 15]);
    }
    return out;
}

// An empty name passes, since no character in it breaks the rule. Blanks may be the ASCII space or
// the full-width one; ASCII letters are refused.
bool name_in_alphabet(std::string_view utf8) {
    std::size_t at = 0;
    while (at < utf8.size()) {
        std::size_t length = 0;
        const long cp = decode_utf8(utf8, at, length);
        if (cp < 0) return false;
        at += length;
        const bool letter = cp >= 0xFF21 && cp <= 0xFF3A;  // Ａ to Ｚ
        const bool blank = cp == 0x20 || cp == 0x3000;
        if (!letter && !blank) return false;
    }
    return true;
}

}  // namespace kupra2::world
