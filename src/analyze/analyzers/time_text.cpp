/*
 * Parses the bundle's date and date-time texts into system-clock points, and turns points back
 * into whole-day counts and date texts. The two cursor helpers consume the front of a string_view
 * only when they match, so ParseTimeText reads its fields left to right and returns none at the
 * first mismatch.
 */
#include "analyze/analyzers/time_text.h"

#include <string>

#include <fmt/format.h>

namespace gvx::analyze {

namespace {

// Reads exactly `width` digits.
bool digits(std::string_view& s, int width, int& value) {
    // Fails on a short view or any non-digit; the view advances only on success, though value may
    // already hold part of the digits.
    if (s.size() < static_cast<std::size_t>(width)) return false;
    value = 0;
    for (int i = 0; i < width; ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
        value = value * 10 + (s[i] - '0');
    }
    s.remove_prefix(width);
    return true;
}

bool literal(std::string_view& s, char c) {
    if (s.empty() || s[0] != c) return false;
    s.remove_prefix(1);
    return true;
}

}  // namespace

std::optional<TimePoint> ParseTimeText(std::string_view s) {
    using namespace std::chrono;
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, sec = 0;
    if (!digits(s, 4, y) || !literal(s, '-') || !digits(s, 2, mo) || !literal(s, '-') || !digits(s, 2, d))
        return std::nullopt;
    year_month_day date{year{y}, month{static_cast<unsigned>(mo)}, day{static_cast<unsigned>(d)}};
    // Rejects dates that do not exist, such as 2023-02-30 or month 13.
    if (!date.ok()) return std::nullopt;
    TimePoint t = sys_days(date);
    // A bare date stands for midnight UTC.
    if (s.empty()) return t;
    if (!literal(s, ' ') && !literal(s, 'T')) return std::nullopt;
    if (!digits(s, 2, h) || !literal(s, ':') || !digits(s, 2, mi) || !literal(s, ':') || !digits(s, 2, sec))
        return std::nullopt;
    // A second of 60 is let through for a leap second.
    if (h > 23 || mi > 59 || sec > 60) return std::nullopt;
    t += hours(h) + minutes(mi) + seconds(sec);
    if (literal(s, '.')) {
        while (!s.empty() && s[0] >= '0' && s[0] <= '9') s.remove_prefix(1);  // below a second: not needed
    }
    (void)literal(s, ' ');
    if (s.empty() || literal(s, 'Z')) return t;
    bool east = s[0] == '+';
    if (s[0] != '+' && s[0] != '-') return std::nullopt;
    s.remove_prefix(1);
    int oh = 0, om = 0;
    if (!digits(s, 2, oh)) return std::nullopt;
    (void)literal(s, ':');
    if (!digits(s, 2, om)) return std::nullopt;
    auto offset = hours(oh) + minutes(om);
    // An eastern offset is subtracted to reach UTC: "15:28:55+01:00" gives 14:28:55 UTC, while
    // "-02:00" adds two hours.
    return east ? t - offset : t + offset;
}

// Floors, so a licence that ended one hour ago gives -1, and 6 days 20 hours ahead gives 6.
long long DaysUntil(TimePoint then, TimePoint now) { return std::chrono::floor<std::chrono::days>(then - now).count(); }

std::string DateText(TimePoint t) {
    std::chrono::year_month_day date{std::chrono::floor<std::chrono::days>(t)};
    return fmt::format("{:04}-{:02}-{:02}", static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                       static_cast<unsigned>(date.day()));
}

}  // namespace gvx::analyze
