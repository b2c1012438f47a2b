// The sim tool as a process of its own, for tests that need it running
// while they act: its standard output and error go to files, and the test
// can see which files it holds open, signal it and wait for it with a time
// limit.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace kupra2 {

class SimProcess {
public:
    // Starts `sim` with the arguments; standard output goes to `out` (or to
    // the descriptor stdout_fd when given), standard error to `err`.
    SimProcess(const std::string& sim, const std::vector<std::string>& args, const std::filesystem::path& out,
               const std::filesystem::path& err, int stdout_fd = -1)
        : out_(out), err_(err) {
        std::vector<std::string> words = {sim};
        words.insert(words.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& w : words) argv.push_back(w.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (stdout_fd >= 0)
            posix_spawn_file_actions_adddup2(&actions, stdout_fd, 1);
        else
            posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // Every signal as a freshly started program has it.
        posix_spawnattr_t attr;
        posix_spawnattr_init(&attr);
        sigset_t all;
        sigfillset(&all);
        posix_spawnattr_setsigdefault(&attr, &all);
        sigset_t none;
        sigemptyset(&none);
        posix_spawnattr_setsigmask(&attr, &none);
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
        if (posix_spawn(&pid_, sim.c_str(), &actions, &attr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawnattr_destroy(&attr);
        posix_spawn_file_actions_destroy(&actions);
    }
    ~SimProcess() {
        if (pid_ > 0 && !ended_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }

    // Whether the process holds `file` open.
    bool has_open(const std::filesystem::path& file) const {
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator("/proc/" + std::to_string(pid_) + "/fd", ec)) {
            std::error_code ignored;
            if (std::filesystem::read_symlink(e.path(), ignored) == file) return true;
        }
        return false;
    }
    // Waits up to `limit` until the process holds `file` open.
    bool wait_until_open(const std::filesystem::path& file, std::chrono::seconds limit) const {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            if (has_open(file)) return true;
            if (!running()) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
    bool running() const {
        if (ended_) return false;
        siginfo_t info{};
        return ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0;
    }
    void signal(int sig) const { ::kill(pid_, sig); }

    // Waits up to `limit` for the end; returns the exit status, or -1 when
    // the process had to be killed or died of a signal.
    int wait(std::chrono::seconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (running() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (running()) ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        ended_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    std::string out() const { return read(out_); }
    std::string err() const { return read(err_); }
    // The last line of standard output.
    std::string last_line() const {
        std::istringstream in(out());
        std::string line, last;
        while (std::getline(in, line)) last = line;
        return last;
    }

private:
    static std::string read(const std::filesystem::path& p) {
        std::ifstream in(p, std::ios::binary);
        std::ostringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    pid_t pid_ = -1;
    bool ended_ = false;
    std::filesystem::path out_, err_;
};

// $TMPDIR pointed at `dir` (made if need be) while it lives, and back as
// it goes: the temporary directories of the processes a test starts (a
// replay's, say) then go into the test's own, also those of a process the
// test kills.
class ProcessesTmpdir {
public:
    explicit ProcessesTmpdir(const std::filesystem::path& dir) {
        if (const char* v = std::getenv("TMPDIR")) before_ = v;
        std::filesystem::create_directories(dir);
        ::setenv("TMPDIR", dir.c_str(), 1);
    }
    ~ProcessesTmpdir() {
        if (before_)
            ::setenv("TMPDIR", before_->c_str(), 1);
        else
            ::unsetenv("TMPDIR");
    }
    ProcessesTmpdir(const ProcessesTmpdir&) = delete;
    ProcessesTmpdir& operator=(const ProcessesTmpdir&) = delete;

private:
    std::optional<std::string> before_;
};

}  // namespace kupra2
