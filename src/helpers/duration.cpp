/*
 * Formats and parses durations in h/m/s/ms/µs/ns notation. FormatDuration picks a single unit
 * below one second, or an hours-minutes-seconds form above it, and uses fixedTrimmed to place the
 * decimal point. FormatElapsed truncates to milliseconds first. ParseDuration reads an optional
 * sign, then number-unit pairs summed as long double nanoseconds, and rounds once at the end.
 */
#include "helpers/duration.h"

#include <cstdint>
#include <limits>

namespace gvx {

namespace {

// Writes v / 10^prec with trailing fractional zeros (and a bare ".") dropped.
std::string fixedTrimmed(uint64_t v, int prec) {
    std::string digits = std::to_string(v);
    if (prec == 0) return digits;
    // Zero padding gives the whole part at least one digit, e.g. v=1500, prec=6: "0001500" splits
    // into "0" and "001500", which trims to "0.0015".
    if (static_cast<int>(digits.size()) <= prec) digits.insert(0, prec + 1 - digits.size(), '0');
    std::string whole = digits.substr(0, digits.size() - prec);
    std::string frac = digits.substr(digits.size() - prec);
    while (!frac.empty() && frac.back() == '0') frac.pop_back();
    return frac.empty() ? whole : whole + "." + frac;
}

}  // namespace

std::string FormatDuration(Duration d) {
    int64_t ns = d.count();
    if (ns == 0) return "0s";
    bool negative = ns < 0;
    // The magnitude of INT64_MIN does not fit into int64_t; unsigned arithmetic keeps it.
    uint64_t u = negative ? static_cast<uint64_t>(-(ns + 1)) + 1 : static_cast<uint64_t>(ns);
    std::string out;
    // Below one second a single unit is used, e.g. 1500ns with prec 3 gives "1.5µs".
    if (u < 1000000000ULL) {
        if (u < 1000ULL) {
            out = std::to_string(u) + "ns";
        } else if (u < 1000000ULL) {
            out = fixedTrimmed(u, 3) + "µs";
        } else {
            out = fixedTrimmed(u, 6) + "ms";
        }
    } else {
        uint64_t seconds = u / 1000000000ULL;
        uint64_t frac = u % 1000000000ULL;
        uint64_t hours = seconds / 3600;
        uint64_t minutes = (seconds / 60) % 60;
        // The fraction stays with the seconds, e.g. 3725.5s gives 1 hour, 2 minutes and "5.5s", so
        // "1h2m5.5s". Minutes still print when hours are set, so 3600s gives "1h0m0s".
        std::string sec = fixedTrimmed((seconds % 60) * 1000000000ULL + frac, 9) + "s";
        if (hours > 0) {
            out = std::to_string(hours) + "h" + std::to_string(minutes) + "m" + sec;
        } else if (minutes > 0) {
            out = std::to_string(minutes) + "m" + sec;
        } else {
            out = sec;
        }
    }
    return negative ? "-" + out : out;
}

std::string FormatElapsed(Duration d) {
    // duration_cast truncates toward zero, so 1.2345678s prints as "1.234s".
    return FormatDuration(std::chrono::duration_cast<std::chrono::milliseconds>(d));
}

Result<Duration> ParseDuration(std::string_view text) {
    const std::string original(text);
    auto invalid = [&] { return Errorf("time: invalid duration \"{}\"", original); };
    std::string_view s = text;
    bool negative = false;
    if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
        negative = s[0] == '-';
        s.remove_prefix(1);
    }
    // A bare "0", signed or not, is the only number accepted without a unit; "00" reaches the loop
    // and fails with missing unit.
    if (s == "0") return Duration(0);
    if (s.empty()) return invalid();

    long double total = 0;
    while (!s.empty()) {
        // Number: digits, optionally a fraction; at least one digit overall.
        size_t i = 0;
        long double value = 0;
        bool anyDigit = false;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
            value = value * 10 + (s[i] - '0');
            anyDigit = true;
            ++i;
        }
        if (i < s.size() && s[i] == '.') {
            ++i;
            long double scale = 0.1L;
            while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
                value += (s[i] - '0') * scale;
                scale /= 10;
                anyDigit = true;
                ++i;
            }
        }
        // "." and ".s" have no digit and are invalid, while ".5s" and "1.s" are accepted.
        if (!anyDigit) return invalid();
        s.remove_prefix(i);

        size_t u = 0;
        while (u < s.size() && s[u] != '.' && !(s[u] >= '0' && s[u] <= '9')) ++u;
        std::string_view unit = s.substr(0, u);
        s.remove_prefix(u);
        long double perUnit = 0;
        if (unit == "ns") perUnit = 1;
        else if (unit == "us" || unit == "µs" || unit == "μs") perUnit = 1e3L;
        else if (unit == "ms") perUnit = 1e6L;
        else if (unit == "s") perUnit = 1e9L;
        else if (unit == "m") perUnit = 60e9L;
        else if (unit == "h") perUnit = 3600e9L;
        else if (unit.empty()) return Errorf("time: missing unit in duration \"{}\"", original);
        else return Errorf("time: unknown unit \"{}\" in duration \"{}\"", std::string(unit), original);
        total += value * perUnit;
        // The check runs after every term, so no partial sum beyond int64_t can reach the
        // conversion.
        if (total > static_cast<long double>(std::numeric_limits<int64_t>::max())) return invalid();
    }
    // Rounds half up on the magnitude before the sign is applied, so "1.5ns" gives 2 and "-1.5ns"
    // gives -2.
    auto ns = static_cast<int64_t>(total + 0.5L);
    return Duration(negative ? -ns : ns);
}

}  // namespace gvx
