// kupra2-server as a process of its own on 127.0.0.1, on a free port it
// picks itself (--port 0) and names on its first line of output, over the
// store the test names.
#pragma once

#include <httplib.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "../sim_process.h"

namespace kupra2::world::testing {

// Starts the server and blocks in the constructor until its port is known, so a constructed object
// can hand out clients at once. The port is read from the process's captured output, which is
// polled until the address line is complete. An early exit or 30 seconds without that line throws,
// with the server's error output in the message.
class ServerProcess {
public:
    ServerProcess(const std::filesystem::path& scratch, const std::string& store_url,
                  const std::vector<std::string>& extra = {}) {
        // Shared by all instances in the test process, so a second server writes server2.out and
        // server2.err instead of reusing the first one's files.
        static int n = 0;
        const std::string tag = "server" + std::to_string(++n);
        std::vector<std::string> args = {"serve", "--db", store_url, "--port", "0"};
        args.insert(args.end(), extra.begin(), extra.end());
        process_ = std::make_unique<SimProcess>(KUPRA2_SERVER, args, scratch / (tag + ".out"),
                                                scratch / (tag + ".err"));
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (port_ == 0) {
            const std::string out = process_->out();
            // Waits for the newline as well, since a half-written line could yield 80 for port
            // 8080. The address prefix is 10 characters long, hence the offset below.
            if (const auto at = out.find("127.0.0.1:");
                at != std::string::npos && out.find('\n', at) != std::string::npos)
                port_ = std::stoi(out.substr(at + 10));
            else if (!process_->running() || std::chrono::steady_clock::now() > deadline)
                throw std::runtime_error("kupra2-server did not start: " + process_->err());
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    int port() const { return port_; }
    SimProcess& process() { return *process_; }

    std::unique_ptr<httplib::Client> client(int timeout_seconds = 60) const {
        auto c = std::make_unique<httplib::Client>("127.0.0.1", port_);
        c->set_read_timeout(timeout_seconds, 0);
        c->set_connection_timeout(5, 0);
        return c;
    }

private:
    std::unique_ptr<SimProcess> process_;
    int port_ = 0;
};

// The body of a submission.
inline std::string submission(const std::string& log, const nlohmann::json& table = nullptr) {
    // Without a table the key is still sent, with the value null.
    return nlohmann::json{{"log", log}, {"table", table}}.dump();
}

}  // namespace kupra2::world::testing
