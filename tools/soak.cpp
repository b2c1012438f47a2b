// kupra2-soak: thousands of headless games in one process, each from the
// title to the title (or to the credits) on keys made up from a seed of its
// own. A game that crashes, hangs, throws or ends the wrong way fails; so
// does resident memory that keeps growing once the first games are behind.
// The BEST PLAYERS file lives in a directory of the tool's own and carries
// over from game to game, as a player's would.
#include <fcntl.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command_line.h"
#include "core/game_state.h"
#include "game/driver.h"
#include "headless_game.h"
#include "host/headless/headless_host.h"
#include "platform/keys.h"
#include "platform/platform.h"

// Present when the program is built with a sanitizer: called when a report
// ends the process, so the dying game can still be named.
extern "C" void __sanitizer_set_death_callback(void (*callback)(void)) __attribute__((weak));
// The sanitizer allocator's count of the bytes the program holds, and its
// way to empty the quarantine of freed blocks and give free pages back.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes() __attribute__((weak));
extern "C" void __sanitizer_purge_allocator() __attribute__((weak));

namespace {

using namespace kupra2;
namespace cli = kupra2::cli;
namespace fs = std::filesystem;

[[noreturn]] void die(const std::string& message) {
    std::cerr << "kupra2-soak: " << message << "\n";
    std::exit(2);
}

// --- keys ------------------------------------------------------------------

// splitmix64: small, fast, and the same sequence on every machine.
class Dice {
public:
    explicit Dice(std::uint64_t seed) : state_(seed) {}
    std::uint64_t next() {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // 0 to n - 1.
    long below(long n) { return static_cast<long>(next() % static_cast<std::uint64_t>(n)); }
    long between(long lo, long hi) { return lo + below(hi - lo + 1); }
    // True in `percent` of the throws.
    bool chance(double percent) { return static_cast<double>(next() % 1000000) < percent * 10000; }

private:
    std::uint64_t state_;
};

// What a game's keys ask the title for.
enum class Plan { start, scores_then_start, end_item };

// The key script of one game, made one piece at a time as the game asks for
// keys: the title first, then turns (some selector moves, a drop, a pause)
// whose keys also serve the result screens, the name entry and the table.
class KeyMaker {
public:
    explicit KeyMaker(std::uint64_t seed) : dice_(seed) {
        const long p = dice_.below(1000);
        plan = p < 20 ? Plan::end_item : p < 100 ? Plan::scores_then_start : Plan::start;
        // One game in a hundred presses the quit key somewhere.
        if (plan != Plan::end_item && dice_.chance(1)) quit_after_turn = dice_.between(0, 80);
        // Turn by turn, a game leans one way: some drop at once, some wander
        // and dawdle.
        move_percent_ = static_cast<double>(dice_.between(20, 80));
        noise_percent_ = static_cast<double>(dice_.between(1, 8));
        long_wait_percent_ = static_cast<double>(dice_.between(0, 4));
    }

    Plan plan;
    std::optional<long> quit_after_turn;

    // The next piece of the script; a quit item only ever stands alone and
    // follows a piece that ends with a key.
    std::vector<ScriptItem> next() {
        std::vector<ScriptItem> out;
        if (!title_done_) {
            title(out);
            title_done_ = true;
        } else if (quit_after_turn && turns_ == *quit_after_turn + 1 && !quit_given_) {
            quit_given_ = true;
            out.push_back({ScriptItem::quit, {}, 0});
        } else {
            turn(out, quit_after_turn && turns_ == *quit_after_turn);
            ++turns_;
        }
        return out;
    }

private:
    static ScriptItem key(const std::string& k) { return {ScriptItem::key, k, 0}; }
    static ScriptItem wait(long n) { return {ScriptItem::wait, {}, n}; }

    ScriptItem any_key() {
        static const char printable[] =
            "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 !#$%&()*+,-./:;<=>?@[]^_{|}~";
        switch (dice_.below(8)) {
            case 0: return key(keys::escape);
            case 1: return key(keys::up);
            case 2: return key(keys::down);
            case 3: return key(keys::left);
            case 4: return key(keys::right);
            case 5: return key(keys::enter);
            default: return key(std::string(1, printable[dice_.below(sizeof printable - 1)]));
        }
    }

    // Up and down through the three items, with pauses, ending on `item`;
    // the menu starts on item 1.
    void walk_menu(std::vector<ScriptItem>& out, int item) {
        int at = 1;
        const long steps = dice_.chance(50) ? 0 : dice_.between(1, 7);
        for (long i = 0; i < steps; ++i) {
            const bool up = dice_.chance(50);
            out.push_back(key(up ? keys::up : keys::down));
            at = up ? (at == 1 ? 3 : at - 1) : (at == 3 ? 1 : at + 1);
            if (dice_.chance(40)) out.push_back(wait(dice_.between(1, 40)));
        }
        while (at != item) {
            out.push_back(key(keys::down));
            at = at == 3 ? 1 : at + 1;
        }
        if (dice_.chance(30)) out.push_back(wait(dice_.between(1, 100)));
        out.push_back(key(keys::enter));
    }

    void title(std::vector<ScriptItem>& out) {
        if (dice_.chance(50)) out.push_back(wait(dice_.between(1, 300)));
        switch (plan) {
            case Plan::start: walk_menu(out, 1); break;
            case Plan::end_item: walk_menu(out, 3); break;
            case Plan::scores_then_start: {
                walk_menu(out, 2);
                // The table throws away the first 200 polls' keys; some keys
                // typed then, then one it takes.
                long polls = 0;
                while (polls < 200) {
                    if (dice_.chance(20)) {
                        out.push_back(any_key());
                        ++polls;
                    } else {
                        const long n = dice_.between(1, 60);
                        out.push_back(wait(n));
                        polls += n;
                    }
                }
                out.push_back(any_key());
                // The title is drawn afresh, on its first item.
                walk_menu(out, 1);
                break;
            }
        }
    }

    // Some selector moves (and now and then a key the game ignores in play),
    // the drop, a pause.
    void turn(std::vector<ScriptItem>& out, bool end_on_key) {
        while (dice_.chance(move_percent_)) {
            out.push_back(key(dice_.chance(50) ? keys::left : keys::right));
            if (dice_.chance(30)) out.push_back(wait(dice_.between(1, 5)));
        }
        if (dice_.chance(noise_percent_)) out.push_back(any_key());
        out.push_back(key(keys::enter));
        if (end_on_key) return;
        if (dice_.chance(long_wait_percent_))
            out.push_back(wait(dice_.between(100, 400)));
        else if (dice_.chance(60))
            out.push_back(wait(dice_.between(1, 30)));
    }

    Dice dice_;
    bool title_done_ = false;
    bool quit_given_ = false;
    long turns_ = 0;
    double move_percent_ = 50;
    double noise_percent_ = 3;
    double long_wait_percent_ = 1;
};

std::string script_line(const ScriptItem& item) {
    switch (item.kind) {
        case ScriptItem::quit: return "quit";
        case ScriptItem::wait: return "wait " + std::to_string(item.count);
        case ScriptItem::key: break;
    }
    // The key maker makes only keys a script can name.
    return keys::script_name(item.key_string).value();
}

// The headless host, its script topped up from the key maker whenever it
// runs dry. A quit item becomes the quit key pressed at the poll that would
// have read it: the piece before it ends with a key, so no wait is running.
class SoakHost : public HeadlessHost {
public:
    SoakHost(KeyMaker& maker, std::string& script_text) : maker_(maker), script_text_(script_text) {}

    std::string poll_key() override {
        if (keys_left() == 0) {
            std::vector<ScriptItem> piece = maker_.next();
            if (piece.size() == 1 && piece[0].kind == ScriptItem::quit) {
                record(piece[0]);
                press_quit();
                quit_pressed = true;
                piece = maker_.next();
            }
            for (const ScriptItem& item : piece) {
                record(item);
                if (item.kind == ScriptItem::key)
                    push_key(item.key_string);
                else
                    push_wait(item.count);
            }
        }
        return HeadlessHost::poll_key();
    }

    bool quit_pressed = false;

private:
    void record(const ScriptItem& item) {
        script_text_ += script_line(item);
        script_text_ += '\n';
    }

    KeyMaker& maker_;
    std::string& script_text_;
};

// --- measuring ----------------------------------------------------------------

double cpu_seconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

struct Memory {
    long rss_kb = 0;   // VmRSS: resident now
    long hwm_kb = 0;   // VmHWM: the peak so far
    long heap_kb = 0;  // what the program holds of the heap
};

// The resident size counts what the allocator keeps free for later, and
// how much that is swings with the mix of block sizes the last games freed
// (under the address sanitizer, with what its quarantine holds): tens of
// megabytes. Each reading compared first gives that back, so that what
// stays resident is what the program and the allocator cannot do without.
void give_back_free_memory() {
    if (__sanitizer_purge_allocator)
        __sanitizer_purge_allocator();
    else
        malloc_trim(0);
}

Memory read_memory() {
    give_back_free_memory();
    Memory m;
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("VmRSS:", 0) == 0) m.rss_kb = std::atol(line.c_str() + 6);
        if (line.rfind("VmHWM:", 0) == 0) m.hwm_kb = std::atol(line.c_str() + 6);
    }
    const std::size_t held = __sanitizer_get_current_allocated_bytes ? __sanitizer_get_current_allocated_bytes()
                                                                     : mallinfo2().uordblks;
    m.heap_kb = static_cast<long>(held / 1024);
    return m;
}

std::string mb(long kb) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f MB", static_cast<double>(kb) / 1024.0);
    return buf;
}

std::string ms(double seconds) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.2f ms", seconds * 1000.0);
    return buf;
}

// --- one game ------------------------------------------------------------------

const std::string record_file_name = "KUPRA_2.DAT";

std::optional<std::string> read_whole(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// A date the game stores with a result: the same for the same seed.
std::string date_for(std::uint64_t seed) {
    Dice d(seed ^ 0x4441544544415445ull);
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04ld-%02ld-%02ld", d.between(1990, 2030), d.between(1, 12), d.between(1, 28));
    return buf;
}

struct GameResult {
    std::uint64_t seed = 0;
    std::string date;
    std::string script;                      // the keys the game was given, as kupra2-sim reads them
    std::optional<std::string> file_before;  // KUPRA_2.DAT as the game found it
    RunEnd end;
    std::string failure;  // empty: passed
    bool through_credits = false;
    bool quit_pressed = false;
    Plan plan = Plan::start;
    float rounds = 0;
    long polls = 0;
    double cpu = 0;
};

// Where a failed game's keys and file are kept, and how to replay them.
struct Replay {
    std::string failed_dir;  // DIR/failed
    std::string keep_dir;    // DIR/failed/seed-S
    std::string keys_path;   // its keys.txt
    std::string file_path;   // its KUPRA_2.DAT, as the game found it
    std::string command;     // the kupra2-sim line, on the kept directory's copy
};

Replay replay_for(const fs::path& dir, std::uint64_t seed, const std::string& date, long max_polls) {
    Replay r;
    r.failed_dir = (dir / "failed").string();
    r.keep_dir = (dir / "failed" / ("seed-" + std::to_string(seed))).string();
    r.keys_path = r.keep_dir + "/keys.txt";
    r.file_path = r.keep_dir + "/" + record_file_name;
    r.command = "kupra2-sim play --dir DIR --keys DIR/keys.txt --date " + date + " --games 1 --max-polls " +
                std::to_string(max_polls);
    return r;
}

// What the last words of a dying process need, ready before each game.
struct DyingWords {
    bool in_game = false;
    std::string message;  // for standard error
    std::string keys_header;
    Replay replay;
    const std::string* script = nullptr;
    const std::optional<std::string>* file_before = nullptr;
} dying;

void write_all(int fd, const char* p, std::size_t n) {
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w <= 0) return;
        p += w;
        n -= static_cast<std::size_t>(w);
    }
}

void write_file(const std::string& path, std::string_view head, std::string_view body) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return;
    write_all(fd, head.data(), head.size());
    write_all(fd, body.data(), body.size());
    ::close(fd);
}

// Only system calls from here, on what was made ready before the game: the
// heap may be in any state.
void tell_dying_game() {
    if (!dying.in_game) return;
    dying.in_game = false;
    ::mkdir(dying.replay.failed_dir.c_str(), 0755);
    ::mkdir(dying.replay.keep_dir.c_str(), 0755);
    write_file(dying.replay.keys_path, dying.keys_header, *dying.script);
    if (*dying.file_before) write_file(dying.replay.file_path, {}, **dying.file_before);
    write_all(2, dying.message.data(), dying.message.size());
    write_all(2, dying.script->data(), dying.script->size());
    static const char tail[] = "kupra2-soak: (end of the key script)\n";
    write_all(2, tail, sizeof tail - 1);
}

void on_fatal_signal(int sig) {
    tell_dying_game();
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

void play_one(const fs::path& dir, std::uint64_t seed, int index, long max_polls, GameResult& r) {
    r.seed = seed;
    r.date = date_for(seed);
    r.file_before = read_whole(dir / record_file_name);
    KeyMaker maker(seed);
    r.plan = maker.plan;

    dying.replay = replay_for(dir, seed, r.date, max_polls);
    dying.message = "kupra2-soak: the process died in game " + std::to_string(index) + " (seed " +
                    std::to_string(seed) + "); its keys and the file it found are in " + dying.replay.keep_dir +
                    "\nkupra2-soak: replay it on a copy of that directory (the game rewrites its file):\n  " +
                    dying.replay.command + "\nkupra2-soak: its key script so far:\n";
    dying.keys_header = "# kupra2-soak game " + std::to_string(index) + ", seed " + std::to_string(seed) +
                        ": the process died\n# replay: " + dying.replay.command + "\n";
    dying.script = &r.script;
    dying.file_before = &r.file_before;
    dying.in_game = true;

    BasicHeadlessGame<SoakHost> run(dir, maker, r.script);
    SoakHost& host = run.host;
    host.max_polls = max_polls;
    host.date = r.date;

    const double before = cpu_seconds();
    try {
        RunOptions options;
        options.max_games = 1;
        r.end = run.run(options);
    } catch (const std::exception& e) {
        r.failure = std::string("threw: ") + e.what();
    } catch (...) {
        r.failure = "threw something that is no std::exception";
    }
    r.cpu = cpu_seconds() - before;
    dying.in_game = false;

    r.polls = host.polls;
    r.quit_pressed = host.quit_pressed;
    r.rounds = run.g.s.round_no;
    if (!r.failure.empty()) return;
    switch (r.end.kind) {
        case RunEnd::games:
            if (r.plan == Plan::end_item)
                r.failure = "came back to the title where the keys took the end item";
            else if (!fs::exists(dir / record_file_name))
                r.failure = "came back to the title without a BEST PLAYERS file";
            break;
        case RunEnd::credits:
            r.through_credits = true;
            if (r.plan != Plan::end_item && !r.quit_pressed)
                r.failure = "ended through the credits unasked";
            else if (run.output.str().empty())
                r.failure = "ended through the credits without printing them";
            else if (r.end.exit_status != 0)
                r.failure = "ended with status " + std::to_string(r.end.exit_status);
            break;
        case RunEnd::stopped:
            r.failure = r.end.stop == HostStop::Reason::poll_limit
                            ? "hung: " + std::to_string(max_polls) + " polls without ending"
                            : "stopped: " + r.end.detail;
            break;
        case RunEnd::file_error: r.failure = "file error: " + r.end.detail; break;
    }
}

// Keeps what replays a failed game: its keys and the file it found.
void report_failure(const fs::path& dir, const GameResult& r, int index, long max_polls, bool print_script) {
    const Replay replay = replay_for(dir, r.seed, r.date, max_polls);
    std::error_code ec;
    fs::create_directories(replay.keep_dir, ec);
    const std::string head = "# kupra2-soak game " + std::to_string(index) + ", seed " + std::to_string(r.seed) + ": " +
                             r.failure + "\n# replay: " + replay.command + "\n";
    write_file(replay.keys_path, head, r.script);
    if (r.file_before) write_file(replay.file_path, {}, *r.file_before);
    std::cerr << "kupra2-soak: game " << index << " (seed " << r.seed << ") failed: " << r.failure << "\n"
              << "kupra2-soak: its keys and the file it found are in " << replay.keep_dir << "\n"
              << "kupra2-soak: replay it on a copy of that directory (the game rewrites its file):\n  "
              << replay.command << "\n";
    if (print_script)
        std::cerr << "kupra2-soak: its key script:\n" << r.script << "kupra2-soak: (end of the key script)\n";
}

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

fs::path make_directory() {
    std::string templ = (fs::temp_directory_path() / "kupra2-soak-XXXXXX").string();
    if (!::mkdtemp(templ.data())) die("cannot create a directory under " + fs::temp_directory_path().string());
    return templ;
}

}  // namespace

int main(int argc, char** argv) {
    long games = 10000, max_polls = 1000000, tolerance_kb = 4096, heap_tolerance_kb = 64, every = 1000;
    std::optional<std::uint64_t> seed_option;
    bool keep = false;
    CLI::App app(
        "Plays N headless games (default 10000) one after another in this process,\n"
        "each on a fresh game and host, with a random key script made from the\n"
        "seed S + its index (default S: from the clock, printed). The games share a\n"
        "directory of their own, created under the temporary directory, so the\n"
        "BEST PLAYERS file carries over.",
        "kupra2-soak");
    cli::describe(app,
                  {"kupra2-soak [--games N] [--seed S] [--max-polls N] [--tolerance-kb N]",
                   "            [--heap-tolerance-kb N] [--every N] [--keep]"},
                  "A game fails when it throws, hangs, ends through the credits when its keys\n"
                  "did not ask for them (or the other way round), or meets a file error. For\n"
                  "every failure the tool prints the seed and the key script and leaves a\n"
                  "directory with the script and the BEST PLAYERS file as the game found it,\n"
                  "with the kupra2-sim line that replays it.",
                  {{0, "every game passed"},
                   {1, "a game failed or memory grew"},
                   {cli::usage_status, "a mistake on the command line"}});
    cli::add_whole(app, "--games", games, "how many games (default 10000)", 1);
    std::uint64_t seed = 0;
    cli::add_whole(app, "--seed", seed, "the first game's seed (default: from the clock)")->type_name("S");
    cli::add_whole(app, "--max-polls", max_polls, "a game that polls N keys (default 1000000) has hung", 1);
    cli::add_whole(app, "--tolerance-kb", tolerance_kb,
                   "resident memory may grow this much from the end of the\n1000th game (of the first tenth, with "
                   "fewer than 2000)\nto the end of the last (default 4096); each reading\ngives the allocator's "
                   "free memory back first");
    cli::add_whole(app, "--heap-tolerance-kb", heap_tolerance_kb,
                   "the same for the heap the program holds between\ngames, as the allocator counts it (default 64)");
    cli::add_whole(app, "--every", every, "print the memory every N games (default 1000)", 1);
    app.add_flag("--keep", keep, "keep the directory even when every game passed");
    if (const auto status = cli::parse(app, argc, argv)) return *status;
    if (app.count("--seed")) seed_option = seed;
    const std::uint64_t base_seed = seed_option ? *seed_option
                                                : static_cast<std::uint64_t>(std::time(nullptr)) * 1000 +
                                                      static_cast<std::uint64_t>(::getpid() % 1000);

    // An address report ends the process through the death callback; an
    // undefined-behaviour report (its runtime is a library of its own) and a
    // failed assertion through abort. Without the sanitizers the crash
    // signals are ours to catch.
    if (__sanitizer_set_death_callback)
        __sanitizer_set_death_callback(tell_dying_game);
    else
        for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL}) std::signal(sig, on_fatal_signal);
    std::signal(SIGABRT, on_fatal_signal);

    const fs::path dir = make_directory();
    std::cout << "kupra2-soak: base seed " << base_seed << " (game i has seed " << base_seed << " + i), " << games
              << " games in " << dir.string() << std::endl;

    // Memory is compared from here on: by then every allocator and cache
    // has seen a thousand games.
    const long settle = games >= 2000 ? 1000 : std::max(1L, games / 10);
    Memory at_settle{};
    std::vector<double> cpu_all, cpu_title_to_title;
    std::vector<long> polls_all;
    cpu_all.reserve(static_cast<std::size_t>(games));
    cpu_title_to_title.reserve(static_cast<std::size_t>(games));
    polls_all.reserve(static_cast<std::size_t>(games));
    long failed = 0, to_title = 0, by_end_item = 0, by_quit = 0, with_scores = 0;
    long rounds_seen[12] = {};
    double slowest = -1;
    std::uint64_t slowest_seed = 0;
    const double start_cpu = cpu_seconds();

    for (long i = 0; i < games; ++i) {
        const std::uint64_t seed = base_seed + static_cast<std::uint64_t>(i);
        GameResult r;
        play_one(dir, seed, static_cast<int>(i), max_polls, r);
        cpu_all.push_back(r.cpu);
        polls_all.push_back(r.polls);
        if (r.cpu > slowest) {
            slowest = r.cpu;
            slowest_seed = seed;
        }
        if (r.failure.empty()) {
            if (r.end.kind == RunEnd::games) {
                ++to_title;
                cpu_title_to_title.push_back(r.cpu);
                const int rounds = std::clamp(static_cast<int>(r.rounds + 0.5f), 0, 11);
                ++rounds_seen[rounds];
                with_scores += r.plan == Plan::scores_then_start;
            } else if (r.plan == Plan::end_item) {
                ++by_end_item;
            } else {
                ++by_quit;
            }
        } else {
            ++failed;
            report_failure(dir, r, static_cast<int>(i), max_polls, failed <= 3);
        }
        const long done = i + 1;
        if (done == settle) at_settle = read_memory();
        if (done % every == 0 || done == games) {
            const Memory m = read_memory();
            std::cout << "  " << done << " games: resident " << mb(m.rss_kb) << ", peak " << mb(m.hwm_kb) << ", heap "
                      << mb(m.heap_kb) << ", CPU " << ms(cpu_seconds() - start_cpu) << " in all" << std::endl;
        }
    }
    const Memory at_end = read_memory();

    std::vector<long> sorted_polls = polls_all;
    std::sort(sorted_polls.begin(), sorted_polls.end());
    std::cout << "games: " << games << ": " << to_title << " back to the title (" << with_scores
              << " of them after a look at the table), " << by_end_item << " through the end item, " << by_quit
              << " through the quit key; " << failed << " failed\n";
    std::cout << "rounds recorded by the games back at the title:";
    for (int k = 0; k <= 11; ++k)
        if (rounds_seen[k]) std::cout << " " << k << ": " << rounds_seen[k];
    std::cout << "\n";
    std::cout << "key polls per game: median " << sorted_polls[sorted_polls.size() / 2] << ", max "
              << sorted_polls.back() << "\n";
    auto signed_kb = [](long kb) { return (kb >= 0 ? "+" : "") + std::to_string(kb) + " kB"; };
    const long growth = at_end.rss_kb - at_settle.rss_kb;
    const long heap_growth = at_end.heap_kb - at_settle.heap_kb;
    std::cout << "resident memory after " << settle << " games: " << mb(at_settle.rss_kb) << " (peak "
              << mb(at_settle.hwm_kb) << "); at the end: " << mb(at_end.rss_kb) << " (peak " << mb(at_end.hwm_kb)
              << "); growth " << signed_kb(growth) << " (tolerance " << tolerance_kb << " kB)\n";
    std::cout << "heap held between games: after " << settle << " games " << at_settle.heap_kb << " kB, at the end "
              << at_end.heap_kb << " kB; growth " << signed_kb(heap_growth) << " (tolerance " << heap_tolerance_kb
              << " kB)\n";
    std::cout << "CPU per game: median " << ms(median(cpu_all)) << ", max " << ms(slowest) << " (seed " << slowest_seed
              << ")\n";
    std::cout << "CPU of a game from the title to the title: "
              << (cpu_title_to_title.empty() ? std::string("none came back")
                                             : "median " + ms(median(cpu_title_to_title)))
              << "\n";

    bool ok = failed == 0;
    if (growth > tolerance_kb) {
        std::cout << "FAIL: resident memory grew by " << growth << " kB after the first " << settle << " games\n";
        ok = false;
    }
    if (heap_growth > heap_tolerance_kb) {
        std::cout << "FAIL: the heap held between games grew by " << heap_growth << " kB after the first " << settle
                  << " games\n";
        ok = false;
    }
    if (failed)
        std::cout << "FAIL: " << failed << " games failed; their keys are in " << (dir / "failed").string() << "\n";
    if (ok && !keep) {
        std::error_code ec;
        fs::remove_all(dir, ec);
    } else {
        std::cout << "kept " << dir.string() << "\n";
    }
    std::cout << (ok ? "PASS" : "FAIL") << std::endl;
    return ok ? 0 : 1;
}
