/*
 * Deals signed game starts and holds a submitted log to them in two steps, one before and one
 * after the game is replayed. before_play parses the log, checks the signature, looks for an entry
 * already made of it and then checks the start's age. The Ready it returns goes to after_play,
 * which checks the time elapsed, claims the start in the store and builds the entry for the caller
 * to add. Signatures and daily states rest on one HMAC key, fetched from the store when first
 * needed and kept under a mutex.
 */
#include "world/starts.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <array>
#include <cmath>
#include <ctime>
#include <stdexcept>

#include "platform/sjis.h"

namespace kupra2::world {

namespace {

std::string hex(const unsigned char* bytes, std::size_t n) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    out.reserve(n * 2);
    for (std::size_t i = 0; i < n; ++i) {
        out.push_back(digits[bytes[i] >> 4]);
        out.push_back(digits[bytes[i] & 15]);
    }
    return out;
}

// The bytes are raw and may hold a NUL, so callers go by the string's size. A failing source
// throws, so that no key, id or state is made of the zeros the string starts with.
std::string random_bytes(std::size_t n) {
    std::string out(n, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(n)) != 1)
        throw std::runtime_error("the system's random source failed");
    return out;
}

std::string formatted(double seconds, const char* format) {
    // Rounds down to the whole second before, also for times before 1970: -0.5 becomes -1, where a
    // bare cast would give 0.
    const auto t = static_cast<std::time_t>(std::floor(seconds));
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, format, &tm);
    return buf;
}

// Compares in time independent of where the texts differ.
bool same_text(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    unsigned char d = 0;
    // Gathers every differing bit and has no early exit; one unequal byte anywhere leaves d
    // nonzero.
    for (std::size_t i = 0; i < a.size(); ++i) d |= static_cast<unsigned char>(a[i] ^ b[i]);
    return d == 0;
}

GameEnd end_of(const GameOutcome& o) {
    GameEnd e;
    e.score = static_cast<double>(o.score);
    e.rounds = o.rounds;
    e.place = o.place;
    e.name = o.place > 0 ? sjis(o.name) : std::string();
    e.date = o.place > 0 ? o.date : std::string();
    e.table_after = o.table_after;
    return e;
}

}  // namespace

bool carries_start(std::string_view log_text) {
    try {
        const GameLog log = parse_game_log(log_text);
        // A log without a start, or one that does not parse, gives false here rather than an
        // exception.
        return log.start && log.start->dealt;
    } catch (const std::exception&) {
        return false;
    }
}

std::string game_key(std::string_view canonical) {
    std::array<unsigned char, EVP_MAX_MD_SIZE> md{};
    unsigned n = 0;
    EVP_Digest(canonical.data(), canonical.size(), md.data(), &n, EVP_sha256(), nullptr);
    return hex(md.data(), n);
}

std::string utc_day(double seconds) { return formatted(seconds, "%Y-%m-%d"); }
std::string utc_time(double seconds) { return formatted(seconds, "%Y-%m-%dT%H:%M:%SZ"); }

Starts::Starts(Store& store, Config config) : store_(store), config_(std::move(config)) {
    // The default is the wall clock, since days and issue times are counted from 1970. The
    // nanoseconds add the fraction: 5 s and 500000000 ns give 5.5.
    if (!config_.now)
        config_.now = [] {
            timespec ts{};
            clock_gettime(CLOCK_REALTIME, &ts);
            return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
        };
}

// The lock is held through the store's call, so threads that arrive together wait for one fetch.
// Once filled, key_ does not change, which is why the reference may be read after the lock is
// released.
const std::string& Starts::key() {
    std::lock_guard lock(mutex_);
    // The first server on a store makes the key; the others find it.
    if (key_.empty()) key_ = store_.start_key(random_bytes(32));
    return key_;
}

// Gives 64 hex digits. The first call may go to the store for the key, so a store failure can
// surface from here, and so from deal, signed_here and daily_random.
std::string Starts::mac(std::string_view text) {
    const std::string& k = key();
    std::array<unsigned char, EVP_MAX_MD_SIZE> md{};
    unsigned n = 0;
    if (!HMAC(EVP_sha256(), k.data(), static_cast<int>(k.size()), reinterpret_cast<const unsigned char*>(text.data()),
              text.size(), md.data(), &n))
        throw std::runtime_error("the starts' signature failed");
    return hex(md.data(), n);
}

std::uint32_t Starts::daily_random(const std::string& day) {
    // The prefix keeps these texts apart from those of the start signatures, which are made with
    // the same key.
    const std::string m = mac("kupra2 daily\n" + day);
    // Eight hex digits are the 32 bits of the state: a mac beginning 0000002a gives 42.
    return static_cast<std::uint32_t>(std::stoul(m.substr(0, 8), nullptr, 16));
}

DealtStart Starts::deal(bool daily) {
    // Read once, so that the day and the issue time agree even when midnight passes during the
    // call.
    const double now = config_.now();
    DealtStart s;
    const std::string id = random_bytes(16);
    s.id = hex(reinterpret_cast<const unsigned char*>(id.data()), id.size());
    s.today = utc_day(now);
    if (daily) {
        s.random_state = daily_random(s.today);
    } else {
        const std::string r = random_bytes(4);
        for (char c : r) s.random_state = (s.random_state << 8) | static_cast<unsigned char>(c);
    }
    s.issued = static_cast<long long>(std::floor(now));
    s.daily = daily;
    // signed_here rebuilds this text from the fields, so the prefix and the form must stay the
    // same in both places, or starts already dealt stop being accepted.
    s.signature = mac("kupra2 start\n" + dealt_start_unsigned(s));
    return s;
}

bool Starts::signed_here(const DealtStart& s) {
    return same_text(s.signature, mac("kupra2 start\n" + dealt_start_unsigned(s)));
}

std::variant<Starts::Ready, Entry, StartRefusal> Starts::before_play(std::string_view log_text) {
    Ready r;
    try {
        r.log = parse_game_log(log_text);
    } catch (const std::exception& e) {
        return StartRefusal{422, std::string("not a log this game writes: ") + e.what()};
    }
    // Must come before the next test, which reads log.start without asking whether it is there.
    if (!r.log.self_contained)
        return StartRefusal{422, "the log is of the older form, which carries no start: play a game this server deals"};
    if (!r.log.start->dealt)
        return StartRefusal{422, "the log carries no start this server dealt: take one (POST /api/starts) and play it"};
    r.start = *parse_dealt_start(*r.log.start->dealt);
    // Until this holds, the day, state and issue time are only what the sender wrote, so the rules
    // that use them come after it.
    if (!signed_here(r.start))
        return StartRefusal{422, "the log's start was not dealt by this world table (another key signed it)"};
    if (r.start.daily && r.start.random_state != daily_random(r.start.today))
        return StartRefusal{422, "the log's start is not its day's"};
    r.key = game_key(canonical_game_log(r.log));
    // Asked before the expiry, so that a game already entered gets its entry back however old its
    // start is.
    if (auto there = store_.find_key(r.key)) return *there;
    const double now = config_.now();
    // With a life of 86400 s, a start issued at 1000 is still taken at 87400 and refused after it.
    if (now > expires(r.start))
        return StartRefusal{422, "the log's start has expired (it was dealt " + utc_time(double(r.start.issued)) +
                                     ", and lives " + std::to_string(long(config_.life_seconds)) + " s)"};
    // An issue time up to 60 s ahead passes, which leaves room for servers on one store whose
    // clocks differ a little.
    if (static_cast<double>(r.start.issued) > now + 60) return StartRefusal{422, "the log's start is dealt later"};
    return r;
}

std::variant<NewEntry, StartRefusal> Starts::after_play(const Ready& ready, const VerifyReport& report,
                                                        const EntryResult& result) {
    const double now = config_.now();
    const double due = static_cast<double>(ready.start.issued) + report.shortest_seconds;
    // Returns before the start is claimed, so the same log can be sent again. Issued at 1000 with
    // 90.5 s to play, it is due at 1090.5; at 1088 the sender is told to wait 3 s.
    if (now < due) {
        const long left = std::max(1L, static_cast<long>(std::ceil(due - now)));
        return StartRefusal{425,
                            "the game takes at least " + std::to_string(long(std::ceil(report.shortest_seconds))) +
                                " s to play from its start, and its log came sooner: send it again in " +
                                std::to_string(left) + " s",
                            left};
    }
    // The canonical key of the polls the game read: a log padded past its
    // end is the same game.
    NewEntry n;
    const std::string canonical = canonical_game_log(ready.log, report.polls_read);
    n.key = game_key(canonical);
    // Comes after the other checks, because a claim is not taken back here: a log refused earlier
    // leaves its start unused. Of two servers claiming one start, the store answers true to one.
    if (!store_.claim_start(ready.start.id, utc_time(now)))
        return StartRefusal{409, "the log's start has been used by another game"};
    n.result = result;
    n.received = utc_time(now);
    n.day = ready.start.today;
    // The end lines are added after the key was made from the canonical text alone, so they do not
    // alter it.
    n.replay.log = canonical + (report.reproduced ? game_end_lines(end_of(*report.reproduced)) : std::string());
    n.replay.table = ready.log.start->table;
    return n;
}

}  // namespace kupra2::world
