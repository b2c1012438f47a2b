// What the server holds each client to before it spends anything on a
// request: submissions a minute from one address, and the shape of a
// submission's JSON read without building it.
#pragma once

#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace kupra2::world {

// Submissions per client address: a bucket of `burst` that fills at a
// steady rate.
class RateLimiter {
public:
    RateLimiter(double per_minute, int burst);
    // The seconds to wait, 0 when the request may go on (and is counted).
    double take(const std::string& address);

private:
    using Clock = std::chrono::steady_clock;
    struct Bucket {
        double tokens;
        Clock::time_point at;
    };
    void forget_full(Clock::time_point now);

    double per_second_;
    int burst_;
    std::mutex mutex_;
    std::map<std::string, Bucket> buckets_;
};

// Reads a submission's body as a stream of JSON events, keeping nothing,
// and says why it is no submission: not JSON, not one object, an object or
// array inside it, a field of another name or twice. None when its shape
// is a submission's; its fields' values are parse_submission's to judge.
// Whatever the body, this takes no memory beyond its longest string, and
// once the shape is right, parsing the body whole takes a small multiple
// of its size.
std::optional<std::string> submission_shape_refusal(std::string_view body);

// The same shape read as a body arrives, a piece at a time, so that a body
// that is no submission is refused at its first bytes rather than read
// whole: what comes first must open an object, and nothing inside it may
// open another object or an array. Keeps a few flags, nothing of the body.
class SubmissionShapeScanner {
public:
    // Why the body so far is no submission, or none.
    std::optional<std::string> feed(std::string_view more);

private:
    bool started_ = false, in_string_ = false, escaped_ = false;
    int depth_ = 0;
};

// A client's address, as the server's limits count it: the socket's own,
// or behind a proxy the address the nearest proxy saw (the last it added
// to X-Forwarded-For).
std::string client_address(const std::string& peer, std::string_view forwarded_for, bool behind_proxy);

}  // namespace kupra2::world
