/*
 * Checks the compact duration text from FormatDuration and FormatElapsed, and the parser
 * ParseDuration, against tables of cases that reach both int64 nanosecond limits. On a mismatch,
 * each loop prints the raw count or input text. Rejected input is checked by exact error message,
 * and a last test parses formatted text back to the same count.
 */
#include "base/duration.h"

#include <cstdint>
#include <limits>

#include <gtest/gtest.h>

namespace gvx {
namespace {

using namespace std::chrono_literals;

// Units run from largest to smallest, inner zero units stay (3m0s), fractional seconds lose
// trailing zeros, and spans under a second switch to ms, µs or ns. The int64 minimum must format
// without overflowing on negation.
TEST(DurationTest, FormatsInCompactForm) {
    struct Case {
        Duration d;
        const char* want;
    };
    const Case cases[] = {
        {0s, "0s"},
        {3min, "3m0s"},
        {1min + 2345ms, "1m2.345s"},
        {30s, "30s"},
        {250ms, "250ms"},
        {1h, "1h0m0s"},
        {100h + 1s, "100h0m1s"},
        {1500ns, "1.5µs"},
        {999ns, "999ns"},
        {1ns, "1ns"},
        {1001ms, "1.001s"},
        {1s + 1ns, "1.000000001s"},
        {-1500ms, "-1.5s"},
        {Duration(std::numeric_limits<int64_t>::min()), "-2562047h47m16.854775808s"},
        {Duration(std::numeric_limits<int64_t>::max()), "2562047h47m16.854775807s"},
    };
    for (const auto& c : cases) EXPECT_EQ(FormatDuration(c.d), c.want) << c.d.count();
}

// Anything below a millisecond is dropped before formatting, so 1999999us gives 1.999s rather than
// 2s, and 999999ns gives 0s.
TEST(DurationTest, ElapsedIsTruncatedToMilliseconds) {
    struct Case {
        Duration d;
        const char* want;
    };
    const Case cases[] = {
        {12345600us, "12.345s"}, {999999ns, "0s"}, {1200ms, "1.2s"}, {180s, "3m0s"}, {1999999us, "1.999s"},
    };
    for (const auto& c : cases) EXPECT_EQ(FormatElapsed(c.d), c.want) << c.d.count();
}

// Fraction digits beyond nanoseconds are truncated: 1.0000000019s gives 1000000001ns. Both micro
// sign spellings are accepted, and 2562047h is the largest whole-hour count that fits in int64
// nanoseconds.
TEST(DurationTest, ParsesDurations) {
    struct Case {
        const char* text;
        Duration want;
    };
    const Case cases[] = {
        {"72h", 72h},
        {"1h30m", 90min},
        {"1.5h", 90min},
        {"300ms", 300ms},
        {"2us", 2us},
        {"2µs", 2us},
        {"2μs", 2us},
        {"15ns", 15ns},
        {"0", 0s},
        {"-0", 0s},
        {"+5s", 5s},
        {"-1.5s", -1500ms},
        {".5s", 500ms},
        {"1.s", 1s},
        {"1h1m1s1ms1us1ns", 1h + 1min + 1s + 1ms + 1us + 1ns},
        {"0.000000001s", 1ns},
        {"1.0000000019s", 1000000001ns},
        {"9223372036854775807ns", Duration(std::numeric_limits<int64_t>::max())},
        {"-9223372036854775808ns", Duration(std::numeric_limits<int64_t>::min())},
        {"2562047h", 2562047h},
    };
    for (const auto& c : cases) {
        auto d = ParseDuration(c.text);
        // ASSERT stops the case before the value is dereferenced on an error.
        ASSERT_TRUE(d.has_value()) << c.text << ": " << d.error().message();
        EXPECT_EQ(d->count(), c.want.count()) << c.text;
    }
}

// A sign is allowed only at the start, so in 1h-2m the text h- is read as a unit. 2562048h and
// 9223372036854775808ns both pass the int64 limit.
TEST(DurationTest, RejectsMalformedDurations) {
    struct Case {
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        {"", "time: invalid duration \"\""},
        {"h", "time: invalid duration \"h\""},
        {"3d", "time: unknown unit \"d\" in duration \"3d\""},
        {"10", "time: missing unit in duration \"10\""},
        {"-", "time: invalid duration \"-\""},
        {".s", "time: invalid duration \".s\""},
        {"1h-2m", "time: unknown unit \"h-\" in duration \"1h-2m\""},
        {"9223372036854775808ns", "time: invalid duration \"9223372036854775808ns\""},
        {"2562048h", "time: invalid duration \"2562048h\""},
        {"99999999999999999999s", "time: invalid duration \"99999999999999999999s\""},
    };
    for (const auto& c : cases) {
        auto d = ParseDuration(c.text);
        ASSERT_FALSE(d.has_value()) << c.text;
        EXPECT_EQ(d.error().message(), c.message);
    }
}

// Each formatted value must parse back to exactly its nanosecond count, negative values included.
TEST(DurationTest, FormatAndParseRoundTrip) {
    for (Duration d : {Duration(1h + 2min + 3s + 4ms), Duration(-75s), Duration(1500us), Duration(7ns)}) {
        auto back = ParseDuration(FormatDuration(d));
        ASSERT_TRUE(back.has_value()) << FormatDuration(d);
        EXPECT_EQ(back->count(), d.count());
    }
}

}  // namespace
}  // namespace gvx
