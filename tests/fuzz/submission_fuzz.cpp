// The world table's submission as a client could send it, on any bytes:
// the JSON read, the log and the table decoded, the replay's key, and the
// log played under tight limits, as the server plays what it receives.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <variant>

#include "verify/check.h"
#include "verify/submission.h"

using namespace kupra2;
using namespace kupra2::world;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    SubmissionLimits limits;
    limits.max_log_bytes = 64 << 10;
    limits.max_table_bytes = 4 << 10;
    auto parsed = parse_submission(body, limits);
    if (auto* e = std::get_if<SubmissionError>(&parsed)) {
        if (e->reason.empty() || (e->status != 400 && e->status != 413)) std::abort();
        return 0;
    }
    const Submission& s = std::get<Submission>(parsed);
    if (s.log.empty() || s.log.size() > limits.max_log_bytes) std::abort();
    if (s.table) {
        if (s.table->size() > limits.max_table_bytes) std::abort();
        // What the server hands back to watch decodes to the same bytes.
        if (base64_decode(base64_encode(*s.table)) != s.table) std::abort();
        if (base64_decode(base64_encode(*s.table, true)) != s.table) std::abort();
    }
    if (replay_key(s).size() != 64) std::abort();
    VerifyLimits v;
    v.max_bytes = limits.max_log_bytes;
    v.max_polls = 20'000;
    v.max_cpu_seconds = 1;
    const auto judged = check_submission(s, v, "2026-12-22");
    if (const auto* r = std::get_if<EntryResult>(&judged)) {
        if (!name_in_alphabet(r->name) || r->date > "2026-12-22") std::abort();
    } else if (std::get<Refusal>(judged).reason.empty()) {
        std::abort();
    }
    return 0;
}
