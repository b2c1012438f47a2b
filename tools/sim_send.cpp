// kupra2-sim send: a kept game's log sent to a world table's server, which
// plays it again and answers with its rank or the reason it refused it;
// kupra2-sim start: a start taken from the server, to play with play --start.
#include "sim_send.h"

#include <curl/curl.h>
#include <sys/stat.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "verify/submission.h"

namespace kupra2 {

namespace {

// A file of at most `limit` bytes, or none (with the reason in `error`).
std::optional<std::string> read_bounded(const std::string& path, std::size_t limit, std::string& error) {
    // stat follows links, so a link to a regular file passes, while a directory, pipe or device is
    // turned away before it is opened.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        error = path + " is not a file that can be read";
        return std::nullopt;
    }
    // The size is checked before the file is read, so one over the limit is not loaded into
    // memory; exactly `limit` bytes still passes.
    if (static_cast<std::size_t>(st.st_size) > limit) {
        error = path + " is too large to send (" + std::to_string(st.st_size) + " bytes)";
        return std::nullopt;
    }
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    // Copying through rdbuf leaves the state of `in` alone, so this catches a failed open. An
    // empty file sets the fail bit on `ss` and comes back as an empty string, not as an error.
    if (!in && !in.eof()) {
        error = "cannot read " + path;
        return std::nullopt;
    }
    return ss.str();
}

// libcurl may hand over the body in several pieces, so each is appended. Returning any other count
// than the bytes given would make libcurl abort the transfer.
std::size_t collect(char* data, std::size_t size, std::size_t n, void* out) {
    static_cast<std::string*>(out)->append(data, size * n);
    return size * n;
}

// A POST of JSON to `url`: the status (0: not reached, with the reason in
// `answer`), the answer's body and its Retry-After in seconds (0: none).
struct Answer {
    long status = 0;
    std::string body;
    long retry_after = 0;
};
// libcurl calls this for each header line, with no terminating null, hence the copy into a string
// before strtol. Headers of no interest must still return their full size, or the transfer fails.
std::size_t header_line(char* data, std::size_t size, std::size_t n, void* out) {
    const std::string line(data, size * n);
    constexpr std::string_view name = "retry-after:";
    if (line.size() > name.size()) {
        std::string lower = line.substr(0, name.size());
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        // strtol skips the blank after the colon and stops at the line end: "Retry-After: 30"
        // gives 30. The date form of the header gives 0, the same as no header.
        if (lower == name) *static_cast<long*>(out) = std::strtol(line.c_str() + name.size(), nullptr, 10);
    }
    return size * n;
}
Answer post_json(const std::string& url, const std::string& payload) {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    CURL* curl = curl_easy_init();
    Answer a;
    curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    // libcurl keeps the pointer and copies nothing, so `payload` must stay alive and unchanged
    // until the transfer is over.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, payload.data());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(payload.size()));
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &a.body);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, header_line);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &a.retry_after);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 10L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 120L);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    const CURLcode rc = curl_easy_perform(curl);
    // The status belongs to the handle and has to be read before the handle is freed.
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &a.status);
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    curl_global_cleanup();
    if (rc != CURLE_OK) {
        // A transfer can break off after the status line came in, for example on the time-out; the
        // status and the partial body are then both replaced, so callers need to test for 0 alone.
        a.status = 0;
        a.body = curl_easy_strerror(rc);
    }
    return a;
}

std::string without_slash(std::string server) {
    while (!server.empty() && server.back() == '/') server.pop_back();
    return server;
}

// The server's reason, from its {"error": TEXT}.
std::string reason_of(const Answer& a) {
    // With exceptions off, a body that is not JSON parses to a discarded value, which is no
    // object, so the status text is used instead.
    const auto j = nlohmann::json::parse(a.body, nullptr, false);
    return j.is_object() && j.contains("error") && j["error"].is_string()
               ? j["error"].get<std::string>()
               : "the server answered " + std::to_string(a.status);
}

}  // namespace

// Returns 0 when the game is entered or already was, 1 when the server refuses it for good, and 2
// for a local failure or an answer that may differ on another try.
int run_send(const std::string& log_file, std::string server, std::string table_file, bool wait) {
    const world::SubmissionLimits limits;
    std::string error;
    const auto log = read_bounded(log_file, limits.max_log_bytes, error);
    if (!log) {
        std::cerr << "kupra2-sim: " << error << "\n";
        return 2;
    }
    nlohmann::json body{{"log", *log}, {"table", nullptr}};
    std::string beside = log_file;
    // A dot counts as an extension only when no slash follows it: "games/run.log" becomes
    // "games/run.KUPRA_2.DAT", but "v1.2/run" becomes "v1.2/run.KUPRA_2.DAT".
    if (const auto dot = beside.rfind('.'); dot != std::string::npos && beside.find('/', dot) == std::string::npos)
        beside.erase(dot);
    beside += ".KUPRA_2.DAT";
    struct stat st {};
    // A table beside the log is optional and its absence is no error; a table that is named must
    // be readable.
    if (table_file.empty() && ::stat(beside.c_str(), &st) == 0) table_file = beside;
    if (!table_file.empty()) {
        const auto table = read_bounded(table_file, limits.max_table_bytes, error);
        if (!table) {
            std::cerr << "kupra2-sim: " << error << "\n";
            return 2;
        }
        // The table is raw bytes, which a JSON string cannot carry as they are.
        body["table"] = world::base64_encode(*table);
    }

    const std::string url = without_slash(server) + "/api/entries";
    const std::string payload = body.dump();
    Answer a = post_json(url, payload);
    // A game sent sooner than it could have been played is taken once its
    // time has come: the server says how long that is.
    for (int tries = 0; wait && a.status == 425 && a.retry_after > 0 && tries < 3; ++tries) {
        std::cout << "too soon: sending again in " << a.retry_after << " s\n" << std::flush;
        std::this_thread::sleep_for(std::chrono::seconds(a.retry_after));
        // The new answer replaces the old one whole, its delay included; with three repeats the
        // log is posted at most four times.
        a = post_json(url, payload);
    }
    if (a.status == 0) {
        std::cerr << "kupra2-sim: cannot reach " << url << ": " << a.body << "\n";
        return 2;
    }
    const auto j = nlohmann::json::parse(a.body, nullptr, false);
    if ((a.status == 200 || a.status == 201) && j.is_object() && j.contains("rank")) {
        std::cout << (a.status == 201 ? "entered" : "already entered") << ": rank " << j.value("rank", 0L) << ", "
                  << j.value("score", 0L) << " points, " << j.value("rounds", 0) << " rounds, "
                  << j.value("name", std::string()) << ", " << j.value("date", std::string()) << " (entry "
                  << j.value("id", 0L) << ")\n";
        return 0;
    }
    std::cout << "refused (" << a.status << "): " << reason_of(a);
    if (a.retry_after > 0) std::cout << " (retry after " << a.retry_after << " s)";
    std::cout << "\n";
    // 408, 425 and 429 concern timing or load, not the game itself, so they give 2 like the server
    // errors.
    return a.status >= 400 && a.status < 500 && a.status != 429 && a.status != 408 && a.status != 425 ? 1 : 2;
}

int run_start(std::string server, bool daily, const std::string& out_file) {
    const std::string url = without_slash(server) + "/api/starts";
    const Answer a = post_json(url, daily ? R"({"daily": true})" : "{}");
    if (a.status == 0) {
        std::cerr << "kupra2-sim: cannot reach " << url << ": " << a.body << "\n";
        return 2;
    }
    const auto j = nlohmann::json::parse(a.body, nullptr, false);
    if (a.status != 201 || !j.is_object() || !j.contains("start") || !j["start"].is_string()) {
        std::cerr << "kupra2-sim: no start (" << a.status << "): " << reason_of(a) << "\n";
        return a.status == 429 ? 2 : 1;
    }
    const std::string text = j["start"].get<std::string>() + "\n";
    // Without a file, standard output gets the start text alone, so it can be redirected; the
    // summary line is kept for the other case.
    if (out_file.empty()) {
        std::cout << text;
    } else {
        std::ofstream out(out_file, std::ios::binary);
        out << text;
        // Flushing here brings out a write error before success is reported; a failed open ends up
        // here too, as the stream stays in its failed state.
        if (!out.flush()) {
            std::cerr << "kupra2-sim: cannot write " << out_file << "\n";
            return 2;
        }
        std::cout << "start: random " << j.value("random", 0L) << ", today " << j.value("today", std::string())
                  << ", expires " << j.value("expires", std::string()) << "\n";
    }
    return 0;
}

}  // namespace kupra2
