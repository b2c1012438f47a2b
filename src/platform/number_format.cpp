#include "platform/number_format.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace kupra2 {

namespace {

// A positive finite float's digits in exponent form: digits[0].digits[1..]
// times ten to the exponent.
struct Decimal {
    std::string digits;
    int exponent = 0;
};

// The n-digit decimal nearest to v (printf rounds exactly, halves to even).
Decimal nearest(float v, int n) {
    char buf[48];
    std::snprintf(buf, sizeof buf, "%.*e", n - 1, static_cast<double>(v));
    Decimal d;
    const char* p = buf;
    for (; *p != 'e'; ++p)
        if (*p != '.') d.digits += *p;
    d.exponent = std::atoi(p + 1);
    return d;
}

std::string exponent_form(const Decimal& d) {
    std::string s(1, d.digits[0]);
    if (d.digits.size() > 1) s += '.' + d.digits.substr(1);
    char e[16];
    std::snprintf(e, sizeof e, "e%c%02d", d.exponent < 0 ? '-' : '+', std::abs(d.exponent));
    return s + e;
}

bool reads_back_as(const Decimal& d, float v) { return std::strtof(exponent_form(d).c_str(), nullptr) == v; }

// One unit more in the last digit; 9.99 becomes 1.00 of the next exponent.
Decimal one_unit_up(Decimal d) {
    std::size_t i = d.digits.size();
    while (i > 0 && d.digits[i - 1] == '9') d.digits[--i] = '0';
    if (i == 0) {
        d.digits.insert(d.digits.begin(), '1');
        d.digits.pop_back();
        ++d.exponent;
    } else {
        ++d.digits[i - 1];
    }
    return d;
}

// The fewest digits that read back as v, the nearest such when two do.
// Below v and above it, the nearest decimals of n digits are the only ones
// of that length that can read back as v. Where v's neighbours lie at the
// same distance on both sides, the nearer of the two reads back whenever
// either does; only a power of two, whose neighbour below is half as far
// as the one above, may read back from the farther one above.
Decimal shortest_digits(float v) {
    int exponent_bits;
    const bool power_of_two = std::frexp(v, &exponent_bits) == 0.5f && v >= std::numeric_limits<float>::min();
    for (int n = 1;; ++n) {
        const Decimal d = nearest(v, n);
        if (reads_back_as(d, v) || n == std::numeric_limits<float>::max_digits10) return d;
        if (power_of_two && std::strtod(exponent_form(d).c_str(), nullptr) < v) {
            Decimal up = one_unit_up(d);
            if (reads_back_as(up, v)) return up;
        }
    }
}

std::string plain_form(const Decimal& d, float v) {
    const int n = static_cast<int>(d.digits.size());
    if (d.exponent < 0) return "0." + std::string(-d.exponent - 1, '0') + d.digits;
    if (n > d.exponent + 1) return d.digits.substr(0, d.exponent + 1) + '.' + d.digits.substr(d.exponent + 1);
    // All of v's digits stand before the point: of the forms of this length
    // the nearest is v itself, a whole number (a float this large has no
    // fraction).
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.0f", static_cast<double>(v));
    return buf;
}

std::string shortest_float(float v) {
    if (std::isnan(v)) return std::signbit(v) ? "-nan" : "nan";
    if (std::signbit(v)) return '-' + shortest_float(-v);
    if (std::isinf(v)) return "inf";
    if (v == 0) return "0";
    Decimal d = shortest_digits(v);
    while (d.digits.size() > 1 && d.digits.back() == '0') d.digits.pop_back();
    const std::string plain = plain_form(d, v), exp = exponent_form(d);
    return exp.size() < plain.size() ? exp : plain;
}

bool starts_with_letters(std::string_view s, std::string_view lower) {
    if (s.size() < lower.size()) return false;
    for (std::size_t i = 0; i < lower.size(); ++i)
        if ((s[i] | 0x20) != lower[i]) return false;
    return true;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::string shortest_decimal(double x) {
    if (std::isfinite(x) && x == std::floor(x) && std::abs(x) < 1e15) {
        // A whole number this small is exactly a 64-bit integer, whose
        // digits are what printf's "%.0f" writes for it (and -0 is 0),
        // without the C library's floating-point formatting.
        char buf[32];
        const auto end = std::to_chars(buf, buf + sizeof buf, static_cast<long long>(x)).ptr;
        return std::string(buf, end);
    }
    return shortest_float(static_cast<float>(x));
}

DecimalRead parse_decimal(std::string_view text, double& value) {
    std::string_view s = text;
    const bool negative = !s.empty() && s[0] == '-';
    if (negative) s.remove_prefix(1);
    const double sign = negative ? -1.0 : 1.0;
    if (starts_with_letters(s, "inf")) {
        if (s.size() != 3 && !(s.size() == 8 && starts_with_letters(s, "infinity"))) return DecimalRead::not_a_number;
        value = sign * std::numeric_limits<double>::infinity();
        return DecimalRead::number;
    }
    if (starts_with_letters(s, "nan")) {
        if (s.size() > 3) {
            if (s[3] != '(' || s.back() != ')') return DecimalRead::not_a_number;
            for (char c : s.substr(4, s.size() - 5))
                if (!is_digit(c) && !((c | 0x20) >= 'a' && (c | 0x20) <= 'z') && c != '_')
                    return DecimalRead::not_a_number;
        }
        value = std::copysign(std::numeric_limits<double>::quiet_NaN(), sign);
        return DecimalRead::number;
    }
    std::size_t i = 0;
    bool digits = false, nonzero = false;
    auto take_digits = [&] {
        for (; i < s.size() && is_digit(s[i]); ++i) {
            digits = true;
            nonzero = nonzero || s[i] != '0';
        }
    };
    take_digits();
    if (i < s.size() && s[i] == '.') {
        ++i;
        take_digits();
    }
    if (!digits) return DecimalRead::not_a_number;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        const std::size_t first = i;
        while (i < s.size() && is_digit(s[i])) ++i;
        if (i == first) return DecimalRead::not_a_number;
    }
    if (i != s.size()) return DecimalRead::not_a_number;
    // The text is checked: strtod reads exactly these characters (the
    // program never changes the C locale, whose point is '.').
    const double v = std::strtod(std::string(text).c_str(), nullptr);
    if (std::isinf(v) || (v == 0 && nonzero)) return DecimalRead::out_of_range;
    value = v;
    return DecimalRead::number;
}

}  // namespace kupra2
