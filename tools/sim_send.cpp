// kupra2-sim send: a kept game's log sent to a world table's server, which
// plays it again and answers with its rank or the reason it refused it.
#include "sim_send.h"

#include <curl/curl.h>
#include <sys/stat.h>

#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "verify/submission.h"

namespace kupra2 {

namespace {

// A file of at most `limit` bytes, or none (with the reason in `error`).
std::optional<std::string> read_bounded(const std::string& path, std::size_t limit, std::string& error) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        error = path + " is not a file that can be read";
        return std::nullopt;
    }
    if (static_cast<std::size_t>(st.st_size) > limit) {
        error = path + " is too large to send (" + std::to_string(st.st_size) + " bytes)";
        return std::nullopt;
    }
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    if (!in && !in.eof()) {
        error = "cannot read " + path;
        return std::nullopt;
    }
    return ss.str();
}

std::size_t collect(char* data, std::size_t size, std::size_t n, void* out) {
    static_cast<std::string*>(out)->append(data, size * n);
    return size * n;
}

}  // namespace

int run_send(const std::string& log_file, std::string server, std::string table_file) {
    const world::SubmissionLimits limits;
    std::string error;
    const auto log = read_bounded(log_file, limits.max_log_bytes, error);
    if (!log) {
        std::cerr << "kupra2-sim: " << error << "\n";
        return 2;
    }
    nlohmann::json body{{"log", *log}, {"table", nullptr}};
    std::string beside = log_file;
    if (const auto dot = beside.rfind('.'); dot != std::string::npos && beside.find('/', dot) == std::string::npos)
        beside.erase(dot);
    beside += ".KUPRA_2.DAT";
    struct stat st {};
    if (table_file.empty() && ::stat(beside.c_str(), &st) == 0) table_file = beside;
    if (!table_file.empty()) {
        const auto table = read_bounded(table_file, limits.max_table_bytes, error);
        if (!table) {
            std::cerr << "kupra2-sim: " << error << "\n";
            return 2;
        }
        body["table"] = world::base64_encode(*table);
    }

    while (!server.empty() && server.back() == '/') server.pop_back();
    const std::string url = server + "/api/entries";
    const std::string payload = body.dump();
    curl_global_init(CURL_GLOBAL_DEFAULT);
    CURL* curl = curl_easy_init();
    std::string answer;
    curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, payload.data());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(payload.size()));
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 10L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 120L);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    const CURLcode rc = curl_easy_perform(curl);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    curl_global_cleanup();
    if (rc != CURLE_OK) {
        std::cerr << "kupra2-sim: cannot reach " << url << ": " << curl_easy_strerror(rc) << "\n";
        return 2;
    }
    const auto j = nlohmann::json::parse(answer, nullptr, false);
    if ((status == 200 || status == 201) && j.is_object() && j.contains("rank")) {
        std::cout << (status == 201 ? "entered" : "already entered") << ": rank " << j.value("rank", 0L) << ", "
                  << j.value("score", 0L) << " points, " << j.value("rounds", 0) << " rounds, "
                  << j.value("name", std::string()) << ", " << j.value("date", std::string()) << " (entry "
                  << j.value("id", 0L) << ")\n";
        return 0;
    }
    const std::string reason = j.is_object() && j.contains("error") && j["error"].is_string()
                                   ? j["error"].get<std::string>()
                                   : "the server answered " + std::to_string(status);
    std::cout << "refused (" << status << "): " << reason << "\n";
    return status >= 400 && status < 500 && status != 429 && status != 408 ? 1 : 2;
}

}  // namespace kupra2
