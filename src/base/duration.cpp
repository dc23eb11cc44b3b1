/*
 * FormatDuration turns signed nanoseconds into an unsigned magnitude, picks ns, µs or ms below one
 * second and an h/m/s form above it, and uses fixedTrimmed to place a decimal point inside integer
 * digits. ParseDuration walks number-unit pairs, keeping whole and fractional digits apart, and
 * sums nanoseconds in unsigned arithmetic capped by a sign-dependent limit.
 */
#include "base/duration.h"

#include "base/text.h"

#include <cstdint>
#include <limits>

namespace gvx {

namespace {

// Writes v / 10^prec with trailing fractional zeros (and a bare ".") dropped.
std::string fixedTrimmed(uint64_t v, int prec) {
    std::string digits = std::to_string(v);
    if (prec == 0) return digits;
    // Left-pads so one whole digit remains: v=5, prec=3 becomes "0005", then "0.005"; v=1500 gives
    // "1.500", trimmed to "1.5".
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
        // Seconds within the minute and the sub-second remainder go in as one 9-decimal value:
        // 62.345s gives minutes 1 and 2345000000, printed "1m2.345s". Hours are not reduced, so
        // 25h prints "25h0m0s".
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
    return FormatDuration(std::chrono::duration_cast<std::chrono::milliseconds>(d));
}

Result<Duration> ParseDuration(std::string_view text) {
    const std::string original(text);
    auto invalid = [&] { return Errorf("time: invalid duration {}", Quote(original)); };
    std::string_view s = text;
    bool negative = false;
    if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
        negative = s[0] == '-';
        s.remove_prefix(1);
    }
    // A bare "0" (also "-0" and "+0") needs no unit; any other number does.
    if (s == "0") return Duration(0);
    if (s.empty()) return invalid();

    // Whole nanoseconds in unsigned arithmetic with overflow checks, so every value up to the
    // largest duration parses exactly (no floating-point rounding of the integer part).
    constexpr uint64_t kLimit = uint64_t{1} << 63;  // magnitude of the most negative duration
    // A negative result may reach 2^63 (INT64_MIN); a positive one stops at 2^63-1.
    const uint64_t limit = kLimit - (negative ? 0 : 1);
    auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    uint64_t total = 0;
    while (!s.empty()) {
        if (!(s[0] == '.' || isDigit(s[0]))) return invalid();
        size_t i = 0;
        uint64_t whole = 0;
        bool anyDigit = false;
        for (; i < s.size() && isDigit(s[i]); ++i) {
            if (whole > limit / 10) return invalid();
            whole = whole * 10 + static_cast<uint64_t>(s[i] - '0');
            if (whole > limit) return invalid();
            anyDigit = true;
        }
        uint64_t frac = 0;
        double scale = 1;
        if (i < s.size() && s[i] == '.') {
            ++i;
            bool overflowed = false;
            for (; i < s.size() && isDigit(s[i]); ++i) {
                anyDigit = true;
                if (overflowed) continue;  // digits beyond what fits add nothing measurable
                // frac holds the fraction's digits as an integer and scale is 10 to their count,
                // so "1.5h" gives whole 1, frac 5, scale 10.
                if (frac > (kLimit - 1) / 10) {
                    overflowed = true;
                    continue;
                }
                frac = frac * 10 + static_cast<uint64_t>(s[i] - '0');
                scale *= 10;
            }
        }
        if (!anyDigit) return invalid();
        s.remove_prefix(i);

        size_t u = 0;
        while (u < s.size() && s[u] != '.' && !isDigit(s[u])) ++u;
        const std::string_view unit = s.substr(0, u);
        s.remove_prefix(u);
        uint64_t perUnit = 0;
        if (unit == "ns")
            perUnit = 1;
        else if (unit == "us" || unit == "\u00b5s" || unit == "\u03bcs")
            perUnit = 1000;
        else if (unit == "ms")
            perUnit = 1000000;
        else if (unit == "s")
            perUnit = 1000000000;
        else if (unit == "m")
            perUnit = 60ULL * 1000000000;
        else if (unit == "h")
            perUnit = 3600ULL * 1000000000;
        else if (unit.empty())
            return Errorf("time: missing unit in duration {}", Quote(original));
        else
            return Errorf("time: unknown unit {} in duration {}", Quote(unit), Quote(original));

        if (whole > limit / perUnit) return invalid();
        uint64_t value = whole * perUnit;
        if (frac > 0) {
            // The fraction's share goes through double and is truncated: 5 * (3600000000000 / 10)
            // adds 1800000000000ns, making 1.5h equal 5400000000000ns.
            value += static_cast<uint64_t>(static_cast<double>(frac) * (static_cast<double>(perUnit) / scale));
            if (value > limit) return invalid();
        }
        total += value;
        if (total > limit) return invalid();
    }
    // Only a negative total can equal 2^63, which no int64_t negation can produce, hence the
    // literal minimum.
    if (negative) return Duration(total == kLimit ? INT64_MIN : -static_cast<int64_t>(total));
    return Duration(static_cast<int64_t>(total));
}

}  // namespace gvx
