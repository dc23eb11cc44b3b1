/*
 * Formats nanosecond time points as RFC 3339 text in UTC or local time, and parses such text back.
 * format shifts the instant by an offset and splits it into a calendar date and a time of day; the
 * parser undoes that shift to return UTC.
 */
#include "helpers/time_format.h"

#include <ctime>

#include <fmt/format.h>

namespace gvx {

namespace {

std::string fraction(int64_t nanos, bool trim) {
    // With trim the fraction keeps only its significant digits: 500000000 gives ".5" and zero
    // gives nothing; without trim it is always nine digits.
    if (nanos == 0 && trim) return {};
    std::string digits = fmt::format("{:09d}", nanos);
    if (trim) {
        while (!digits.empty() && digits.back() == '0') digits.pop_back();
    }
    return "." + digits;
}

std::string format(SysNanos t, int offsetSeconds, bool trim) {
    using namespace std::chrono;
    auto local = t + seconds(offsetSeconds);
    // floor, not truncation, so instants before 1970 still land on the right day with a
    // non-negative time of day.
    auto day = floor<days>(local);
    year_month_day ymd{day};
    hh_mm_ss hms{local - day};
    std::string zone = "Z";
    if (offsetSeconds != 0) {
        int off = offsetSeconds < 0 ? -offsetSeconds : offsetSeconds;
        // An offset of -19800 seconds gives "-05:30"; zero is written as "Z".
        zone = fmt::format("{}{:02d}:{:02d}", offsetSeconds < 0 ? '-' : '+', off / 3600, (off / 60) % 60);
    }
    return fmt::format("{:04d}-{:02d}-{:02d}T{:02d}:{:02d}:{:02d}{}{}", static_cast<int>(ymd.year()),
                       static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()), hms.hours().count(),
                       hms.minutes().count(), hms.seconds().count(), fraction(hms.subseconds().count(), trim), zone);
}

}  // namespace

std::string FormatRFC3339(SysNanos t) { return format(t, 0, true); }

std::string FormatRFC3339Nano(SysNanos t) { return format(t, 0, false); }

std::string FormatRFC3339Local(SysNanos t) {
    std::time_t secs = std::chrono::system_clock::to_time_t(
        std::chrono::time_point_cast<std::chrono::system_clock::duration>(t));
    std::tm local{};
    localtime_r(&secs, &local);
    // tm_gmtoff is the local offset at that very instant, daylight saving included.
    return format(t, static_cast<int>(local.tm_gmtoff), true);
}

std::optional<SysNanos> ParseRFC3339(const std::string& text) {
    using namespace std::chrono;
    int y, mo, d, h, mi, s;
    int consumed = 0;
    if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%n", &y, &mo, &d, &h, &mi, &s, &consumed) != 6 ||
        consumed != 19) {
        return std::nullopt;
    }
    size_t i = 19;
    int64_t nanos = 0;
    if (i < text.size() && text[i] == '.') {
        ++i;
        int digits = 0;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
            // Digits past the ninth are read but dropped; shorter fractions are padded, so ".5"
            // becomes 500000000 ns.
            if (digits < 9) {
                nanos = nanos * 10 + (text[i] - '0');
                ++digits;
            }
            ++i;
        }
        if (digits == 0) return std::nullopt;
        for (; digits < 9; ++digits) nanos *= 10;
    }
    int offset = 0;
    if (i < text.size() && (text[i] == 'Z' || text[i] == 'z')) {
        ++i;
    } else if (i + 6 == text.size() && (text[i] == '+' || text[i] == '-') && text[i + 3] == ':') {
        int oh = 0, om = 0;
        if (std::sscanf(text.c_str() + i + 1, "%2d:%2d", &oh, &om) != 2) return std::nullopt;
        offset = (oh * 3600 + om * 60) * (text[i] == '-' ? -1 : 1);
        i += 6;
    } else {
        return std::nullopt;
    }
    if (i != text.size()) return std::nullopt;
    year_month_day ymd{year(y), month(static_cast<unsigned>(mo)), day(static_cast<unsigned>(d))};
    if (!ymd.ok() || h > 23 || mi > 59 || s > 60) return std::nullopt;
    // A second of 60 rolls into the next minute here, and subtracting the offset yields UTC:
    // "01:00:00+01:00" becomes midnight.
    return SysNanos(sys_days(ymd)) + hours(h) + minutes(mi) + seconds(s) + nanoseconds(nanos) - seconds(offset);
}

}  // namespace gvx
