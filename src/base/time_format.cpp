/*
 * Converts between nanosecond system time points and RFC 3339 text. The three public formatters
 * all go through format, which shifts the time by a zone offset in seconds and splits it into a
 * calendar date and a time of day. It then appends a fraction from fraction and a zone suffix.
 * FormatRFC3339Local first asks the C library for the local offset. ParseRFC3339 reads the
 * fixed-width date and time, an optional fraction and a required zone, and returns nullopt on any
 * deviation.
 */
#include "base/time_format.h"

#include <ctime>

#include <fmt/format.h>

namespace gvx {

namespace {

// With trim, a whole second yields an empty string and trailing zeros are dropped, so 500000000 ns
// becomes ".5". Without trim, all nine digits stay, as in ".000000000".
std::string fraction(int64_t nanos, bool trim) {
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
    auto day = floor<days>(local);
    year_month_day ymd{day};
    // Because floor rounds toward negative infinity, local - day is never negative, so times
    // before the epoch still give hours 0 to 23.
    hh_mm_ss hms{local - day};
    std::string zone = "Z";
    if (offsetSeconds != 0) {
        int off = offsetSeconds < 0 ? -offsetSeconds : offsetSeconds;
        // The offset's magnitude is split into hours and leftover minutes, so -19800 seconds gives
        // "-05:30". Any leftover seconds in the offset do not appear in the suffix.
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
    std::time_t secs =
        std::chrono::system_clock::to_time_t(std::chrono::time_point_cast<std::chrono::system_clock::duration>(t));
    std::tm local{};
    localtime_r(&secs, &local);
    // tm_gmtoff is the zone's offset east of UTC in effect at that instant, so daylight saving is
    // applied per time point. A zero offset still prints as Z.
    return format(t, static_cast<int>(local.tm_gmtoff), true);
}

std::optional<SysNanos> ParseRFC3339(const std::string& text) {
    using namespace std::chrono;
    // Fixed positions, digits only: no signs, blanks or short fields slip through.
    auto digits = [&](size_t at, size_t n, int& out) {
        if (at + n > text.size()) return false;
        out = 0;
        for (size_t k = at; k < at + n; ++k) {
            if (text[k] < '0' || text[k] > '9') return false;
            out = out * 10 + (text[k] - '0');
        }
        return true;
    };
    // A b of 0 means only a is accepted at that position.
    auto is = [&](size_t at, char a, char b = 0) {
        return at < text.size() && (text[at] == a || (b && text[at] == b));
    };
    int y, mo, d, h, mi, s;
    if (!digits(0, 4, y) || !is(4, '-') || !digits(5, 2, mo) || !is(7, '-') || !digits(8, 2, d) || !is(10, 'T', 't') ||
        !digits(11, 2, h) || !is(13, ':') || !digits(14, 2, mi) || !is(16, ':') || !digits(17, 2, s)) {
        return std::nullopt;
    }
    // The fixed prefix "YYYY-MM-DDThh:mm:ss" is exactly 19 characters long, so the optional parts
    // start at index 19.
    size_t i = 19;
    int64_t nanos = 0;
    if (is(i, '.')) {
        ++i;
        int count = 0;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
            // Digits past the ninth are consumed but ignored, which truncates to nanoseconds
            // rather than rounding.
            if (count < 9) {
                nanos = nanos * 10 + (text[i] - '0');
                ++count;
            }
            ++i;
        }
        if (count == 0) return std::nullopt;
        // A short fraction is scaled up to nanoseconds: ".5" is read as 5 with count 1 and becomes
        // 500000000.
        for (; count < 9; ++count) nanos *= 10;
    }
    int offset = 0;
    if (is(i, 'Z', 'z')) {
        ++i;
    } else if (is(i, '+', '-')) {
        int oh = 0, om = 0;
        // A numeric offset must be exactly sign, two hour digits, a colon and two minute digits,
        // within 23:59.
        if (!digits(i + 1, 2, oh) || !is(i + 3, ':') || !digits(i + 4, 2, om) || oh > 23 || om > 59)
            return std::nullopt;
        // The offset is subtracted at the end to reach UTC: "+01:00" gives 3600, so 02:06:11+01:00
        // becomes 01:06:11Z.
        offset = (oh * 3600 + om * 60) * (text[i] == '-' ? -1 : 1);
        i += 6;
    } else {
        return std::nullopt;
    }
    // Any trailing characters after the zone reject the whole text.
    if (i != text.size()) return std::nullopt;
    year_month_day ymd{year(y), month(static_cast<unsigned>(mo)), day(static_cast<unsigned>(d))};
    // ymd.ok() rejects impossible dates such as February 30 or month 0, and a leap second written
    // as 60 is rejected too.
    if (!ymd.ok() || h > 23 || mi > 59 || s > 59) return std::nullopt;
    return SysNanos(sys_days(ymd)) + hours(h) + minutes(mi) + seconds(s) + nanoseconds(nanos) - seconds(offset);
}

}  // namespace gvx
