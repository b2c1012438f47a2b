/*
 * Keeps one token bucket per client address, judges whether a body has a submission's JSON shape,
 * and picks the address a client is counted under. The shape is judged twice:
 * SubmissionShapeScanner looks at brackets and strings while the body arrives, then
 * submission_shape_refusal runs a real parser over the whole body and looks at the field names
 * too. The buckets are shared by the calling threads under one mutex, while a scanner belongs to a
 * single body.
 */
#include "world/limits.h"

#include <algorithm>
#include <nlohmann/json.hpp>

namespace kupra2::world {

// A burst below 1 is raised to 1, since a bucket that could not hold one whole token would never
// let a request go.
RateLimiter::RateLimiter(double per_minute, int burst) : per_second_(per_minute / 60), burst_(std::max(1, burst)) {}

double RateLimiter::take(const std::string& address) {
    const auto now = Clock::now();
    std::lock_guard lock(mutex_);
    // The sweep walks the whole map under the lock, so it waits until the map is large. It comes
    // before the lookup, or it could erase the bucket in use below.
    if (buckets_.size() > 100'000) forget_full(now);
    auto [it, fresh] = buckets_.try_emplace(address, Bucket{double(burst_), now});
    Bucket& b = it->second;
    if (!fresh) {
        const double elapsed = std::chrono::duration<double>(now - b.at).count();
        b.tokens = std::min(double(burst_), b.tokens + elapsed * per_second_);
        b.at = now;
    }
    if (b.tokens >= 1) {
        b.tokens -= 1;
        return 0;
    }
    // With no refill there is no true waiting time, and dividing by the rate must be avoided, so a
    // fixed hour is given.
    return per_second_ > 0 ? (1 - b.tokens) / per_second_ : 3600;
}

// Addresses whose buckets have filled again are as good as new.
void RateLimiter::forget_full(Clock::time_point now) {
    for (auto it = buckets_.begin(); it != buckets_.end();) {
        const double elapsed = std::chrono::duration<double>(now - it->second.at).count();
        // Tokens are worked out as of now without being stored. Erasing such a bucket changes
        // nothing for its address, as take() would create it full again.
        if (it->second.tokens + elapsed * per_second_ >= burst_)
            it = buckets_.erase(it);
        else
            ++it;
    }
}

namespace {

using nlohmann::json;

// A callback that returns false stops the parser at once, so the first refusal is the one kept.
class ShapeCheck final : public nlohmann::json_sax<json> {
public:
    std::optional<std::string> refusal;

    bool null() override { return value(); }
    bool boolean(bool) override { return value(); }
    bool number_integer(number_integer_t) override { return value(); }
    bool number_unsigned(number_unsigned_t) override { return value(); }
    bool number_float(number_float_t, const string_t&) override { return value(); }
    bool string(string_t&) override { return value(); }
    bool binary(binary_t&) override { return value(); }
    bool start_object(std::size_t) override {
        if (in_object_) return refuse("the request nests JSON: a submission is one object of text fields");
        in_object_ = true;
        return true;
    }
    bool key(string_t& k) override {
        bool* seen = k == "log" ? &log_ : k == "table" ? &table_ : nullptr;
        if (!seen) return refuse("the request has an unknown field \"" + k.substr(0, 64) + "\"");
        if (*seen) return refuse("the request has the field \"" + k + "\" twice");
        *seen = true;
        return true;
    }
    bool end_object() override { return true; }
    bool start_array(std::size_t) override {
        if (!in_object_) return refuse("the request is not a JSON object");
        return refuse("the request nests JSON: a submission is one object of text fields");
    }
    bool end_array() override { return true; }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        return refuse("the request is not JSON");
    }

private:
    bool value() { return in_object_ || refuse("the request is not a JSON object"); }
    bool refuse(std::string why) {
        refusal = std::move(why);
        return false;
    }
    bool in_object_ = false, log_ = false, table_ = false;
};

}  // namespace

std::optional<std::string> submission_shape_refusal(std::string_view body) {
    ShapeCheck check;
    const bool whole = json::sax_parse(body, &check, json::input_format_t::json, /*strict=*/true);
    // Looked at first: a callback's own reason says more than the bare failure to parse.
    if (check.refusal) return check.refusal;
    if (!whole) return "the request is not JSON";
    return std::nullopt;
}

// The flags outlive the call, so a body may be cut anywhere, even between a backslash and the
// quote it escapes.
std::optional<std::string> SubmissionShapeScanner::feed(std::string_view more) {
    for (const char c : more) {
        if (in_string_) {
            if (escaped_)
                escaped_ = false;
            else if (c == '\\')
                escaped_ = true;
            else if (c == '"')
                in_string_ = false;
            continue;
        }
        if (!started_) {
            if (c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
            if (c != '{') return "the request is not a JSON object";
            started_ = true;
            depth_ = 1;
            continue;
        }
        switch (c) {
            case '"': in_string_ = true; break;
            case '{':
            case '[':
                // Inside the object any opening bracket is refused: {"log":[ ends at the [. Names,
                // commas and colons are left to the full parse.
                if (depth_ >= 1) return "the request nests JSON: a submission is one object of text fields";
                ++depth_;
                break;
            case '}':
            case ']': --depth_; break;
            default: break;
        }
    }
    return std::nullopt;
}

std::string client_address(const std::string& peer, std::string_view chain, bool behind_proxy) {
    if (!behind_proxy || chain.empty()) return peer;
    const auto comma = chain.rfind(',');
    std::string_view last = comma == std::string_view::npos ? chain : chain.substr(comma + 1);
    while (!last.empty() && (last.front() == ' ' || last.front() == '\t')) last.remove_prefix(1);
    while (!last.empty() && (last.back() == ' ' || last.back() == '\t')) last.remove_suffix(1);
    // The length cap also bounds the keys that the rate limiter's map stores.
    if (last.empty() || last.size() > 64) return peer;
    return std::string(last);
}

}  // namespace kupra2::world
