/*
 * Checks RFC 3339 formatting and parsing of SysNanos values, all built from one fixed instant by
 * the helper at. FormatRFC3339 trims trailing fraction zeros, while FormatRFC3339Nano always
 * prints nine digits. The local-time test changes the process TZ and restores it, and parsing is
 * checked on valid offsets and case forms as well as a list of near-miss strings that must fail.
 */
#include "base/time_format.h"

#include <cstdlib>
#include <ctime>
#include <optional>

#include <gtest/gtest.h>

namespace gvx {
namespace {

using namespace std::chrono;

// 2025-03-05T02:06:11Z plus the given fraction.
SysNanos at(nanoseconds fraction = 0ns) { return SysNanos(sys_days{2025y / 3 / 5} + 2h + 6min + 11s + fraction); }

// A zero fraction drops the dot entirely, and a time just before 1970 must still format a positive
// fraction (.5).
TEST(TimeFormatTest, FormatsRFC3339InUTC) {
    struct Case {
        SysNanos t;
        const char* rfc;
        const char* nano;
    };
    const Case cases[] = {
        {at(), "2025-03-05T02:06:11Z", "2025-03-05T02:06:11.000000000Z"},
        {at(500ms), "2025-03-05T02:06:11.5Z", "2025-03-05T02:06:11.500000000Z"},
        {at(123456789ns), "2025-03-05T02:06:11.123456789Z", "2025-03-05T02:06:11.123456789Z"},
        {at(10us), "2025-03-05T02:06:11.00001Z", "2025-03-05T02:06:11.000010000Z"},
        {SysNanos(sys_days{1969y / 12 / 31} + 23h + 59min + 59s + 500ms), "1969-12-31T23:59:59.5Z",
         "1969-12-31T23:59:59.500000000Z"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FormatRFC3339(c.t), c.rfc);
        EXPECT_EQ(FormatRFC3339Nano(c.t), c.nano);
    }
}

// Each case sets a POSIX TZ string and calls tzset so local-time conversion sees it. A zero offset
// prints Z, and in "<-0330>3:30" the POSIX sign runs the other way, which gives -03:30.
TEST(TimeFormatTest, FormatsLocalTimeWithOffset) {
    std::optional<std::string> saved;
    if (const char* tz = std::getenv("TZ")) saved = tz;
    struct Case {
        const char* tz;
        const char* want;
    };
    const Case cases[] = {
        {"UTC0", "2025-03-05T02:06:11.25Z"},
        {"CET-1", "2025-03-05T03:06:11.25+01:00"},
        {"<-0330>3:30", "2025-03-04T22:36:11.25-03:30"},
    };
    // The loop uses only EXPECT, so it always reaches the restore below, and later tests see the
    // original TZ.
    for (const auto& c : cases) {
        setenv("TZ", c.tz, 1);
        tzset();
        EXPECT_EQ(FormatRFC3339Local(at(250ms)), c.want) << c.tz;
    }
    if (saved)
        setenv("TZ", saved->c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

// Offsets are converted to UTC, fraction digits past nine are truncated, and a lowercase t and z
// are accepted.
TEST(TimeFormatTest, ParsesRFC3339) {
    struct Case {
        const char* text;
        SysNanos want;
    };
    const Case cases[] = {
        {"2025-03-05T02:06:11Z", at()},
        {"2025-03-05T02:06:11.5Z", at(500ms)},
        {"2025-03-05T03:06:11.5+01:00", at(500ms)},
        {"2025-03-04T22:36:11-03:30", at()},
        {"2025-03-05T02:06:11.1234567891Z", at(123456789ns)},
        {"2025-03-05t02:06:11z", at()},
    };
    for (const auto& c : cases) {
        auto t = ParseRFC3339(c.text);
        ASSERT_TRUE(t.has_value()) << c.text;
        EXPECT_EQ(*t, c.want) << c.text;
    }
    EXPECT_EQ(ParseRFC3339(FormatRFC3339(at(123ms))), at(123ms));
}

// Each string breaks one rule: a missing part, wrong separator or width, an out-of-range date or
// time field, an empty fraction, an offset without a colon or out of range, or trailing text.
TEST(TimeFormatTest, RejectsMalformedTimes) {
    for (const char* text : {
             "",
             "2025-03-05",
             "2025-03-05T02:06:11",
             "2025-03-05 02:06:11Z",
             "2025-3-05T02:06:11Z",
             "+025-03-05T02:06:11Z",
             "2025-03-05T-1:06:11Z",
             "2025-03-05T 2:06:11Z",
             "2025-02-30T02:06:11Z",
             "2025-13-05T02:06:11Z",
             "2025-03-05T24:00:00Z",
             "2025-03-05T02:60:11Z",
             "2025-03-05T02:06:61Z",
             "2025-03-05T02:06:11.Z",
             "2025-03-05T02:06:11+0100",
             "2025-03-05T02:06:11+01:00 ",
             "2025-03-05T02:06:11+25:00",
             "2025-03-05T02:06:11Zjunk",
         }) {
        EXPECT_FALSE(ParseRFC3339(text).has_value()) << text;
    }
}

}  // namespace
}  // namespace gvx
