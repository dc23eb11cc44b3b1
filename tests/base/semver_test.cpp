/*
 * Checks semantic version parsing, precedence, pre-release stripping, constraint matching and
 * LessThanVersion against tables of cases. Parsing pads a missing minor or patch with zeros and
 * accepts a leading v. Constraints join comparisons with commas for AND and || for OR, and any
 * text that cannot be parsed makes the match false rather than an error. LessThanVersion is the
 * one helper here that reports a parse error, with the same message as ParseVersion.
 */
#include "base/semver.h"

#include <gtest/gtest.h>

namespace gvx {
namespace {

// Rejected forms include a fourth number, an empty identifier, a bare trailing - or +, a leading
// space or sign, and a number too large to hold.
TEST(SemverTest, ParsesVersions) {
    struct Case {
        const char* text;
        const char* want;  // String() of the parsed version; nullptr for a parse error
    };
    const Case cases[] = {
        {"2.3.9", "2.3.9"},
        {"v3.1", "3.1.0"},
        {"7", "7.0.0"},
        {"4.0.0-SNAPSHOT", "4.0.0-SNAPSHOT"},
        {"4.0.0-alpha.1+build.7", "4.0.0-alpha.1+build.7"},
        {"1.2.3-rc-1", "1.2.3-rc-1"},
        {"", nullptr},
        {"v", nullptr},
        {"latest", nullptr},
        {"1.2.3.4", nullptr},
        {"1..3", nullptr},
        {"1.2.x", nullptr},
        {"1.2.3-", nullptr},
        {"1.2.3-a..b", nullptr},
        {"1.2.3+", nullptr},
        {" 1.2.3", nullptr},
        {"-1.2.3", nullptr},
        {"99999999999999999999.0.0", nullptr},
    };
    for (const auto& c : cases) {
        auto v = ParseVersion(c.text);
        if (c.want) {
            ASSERT_TRUE(v.has_value()) << c.text << ": " << v.error().message();
            EXPECT_EQ(v->String(), c.want) << c.text;
        } else {
            EXPECT_FALSE(v.has_value()) << c.text;
        }
    }
    EXPECT_EQ(ParseVersion("latest").error().message(), "invalid semantic version \"latest\"");
}

// A pre-release comes before its release, numeric identifiers compare as numbers (beta.2 <
// beta.11), a numeric identifier comes before an alphanumeric one (alpha.1 < alpha.beta), and a
// shorter identifier list comes first.
TEST(SemverTest, PrecedenceOrder) {
    // Each version is earlier than the next one.
    const char* ordered[] = {"1.0.0-alpha",  "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta",
                             "1.0.0-beta.2", "1.0.0-beta.11", "1.0.0-rc.1",       "1.0.0",
                             "1.0.1",        "1.2.0",         "1.10.0",           "2.0.0",
                             "10.0.0"};
    // Each adjacent pair is compared in both directions, so the order must hold both ways.
    for (size_t i = 0; i + 1 < std::size(ordered); ++i) {
        auto a = ParseVersion(ordered[i]);
        auto b = ParseVersion(ordered[i + 1]);
        ASSERT_TRUE(a && b);
        EXPECT_LT(CompareVersions(*a, *b), 0) << ordered[i] << " < " << ordered[i + 1];
        EXPECT_GT(CompareVersions(*b, *a), 0) << ordered[i + 1] << " > " << ordered[i];
    }
    // Build metadata is ignored, and v1.2 pads to 1.2.0, so the two compare equal.
    EXPECT_EQ(CompareVersions(*ParseVersion("v1.2"), *ParseVersion("1.2.0+build")), 0);
}

// A pre-release is removed only if it has no dot. Hyphens do not count, so 1.2.3-a-b loses its
// suffix, and a bare trailing hyphen is dropped too.
TEST(SemverTest, StripsOnlyATrailingPreReleaseWithoutDot) {
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"4.0.0-SNAPSHOT", "4.0.0"}, {"2.13.0-rc1", "2.13.0"},
        {"3.7.0-latest", "3.7.0"},   {"4.0.0-alpha.1", "4.0.0-alpha.1"},
        {"1.2.3-a-b", "1.2.3"},      {"2.4.0", "2.4.0"},
        {"1.0.0-", "1.0.0"},
    };
    for (const auto& c : cases) EXPECT_EQ(StripPreReleaseSuffix(c.in), c.out) << c.in;
}

// Spaces around operators are optional, a bare version means "=", and partial versions pad with
// zeros (> 2.4 is > 2.4.0).
TEST(SemverTest, SatisfiesConstraint) {
    struct Case {
        const char* version;
        const char* constraint;
        bool want;
    };
    const Case cases[] = {
        {"2.3.9", ">= 2.0.0, < 2.4.0", true},
        {"2.3.9", ">= 2.4.0", false},
        {"2.4.0", ">= 2.0.0, < 2.4.0", false},
        {"2.4.0", ">= 2.4.0", true},
        {"1.9.9", ">= 2.0.0, < 2.4.0", false},
        {"2.0.0", ">=2.0.0,<2.4.0", true},
        {"3.0.0", "< 2.0 || >= 3", true},
        {"2.5.0", "< 2.0 || >= 3", false},
        {"2.4.0", "> 2.4.0", false},
        {"2.4.1", "> 2.4", true},
        {"2.4.0", "<= v2.4", true},
        {"2.4.0", "= 2.4.0", true},
        {"2.4.0", "2.4", true},
        {"2.4.0", "!= 2.4.0", false},
        {"2.4.1", "!= 2.4.0", true},
        // A remaining pre-release only meets comparisons that carry one themselves.
        {"4.0.0-alpha.1", ">= 2.4.0", false},
        {"4.0.0-alpha.1", ">= 4.0.0-alpha", true},
        {"4.0.0-alpha.1", "< 4.0.0-beta", true},
        {"2.4.0", "< 2.4.0-rc.1", false},
        {"2.4.0", "> 2.4.0-rc.1", true},
        // Unparsable input never satisfies.
        {"latest", ">= 2.4.0", false},
        {"2.4.0", ">= two", false},
        {"2.4.0", "", false},
        {"2.4.0", ">=", false},
        {"2.4.0", ">= 2.0.0,", false},
        {"2.4.0", "|| >= 2.0.0", false},
        {"2.4.0", "~> 2.0", false},
        {"2.4.0", ">= 2.0.0 < 3.0.0", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SatisfiesConstraint(c.version, c.constraint), c.want) << c.version << " vs " << c.constraint;
    }
}

// A pre-release on either side takes part in the comparison (3.0.0-rc.1 < 3.0.0), and minor
// versions compare as numbers (3.10.0 is not below 3.9.0).
TEST(SemverTest, LessThanVersion) {
    struct Case {
        const char* a;
        const char* b;
        bool want;
    };
    const Case cases[] = {
        {"2.9.9", "3.0.0", true},
        {"3.0.0", "3.0.0", false},
        {"3.7.0-latest", "3.0.0", false},
        {"v3.1", "3.0.0", false},
        {"3.0.0-rc.1", "3.0.0", true},
        {"3.10.0", "3.9.0", false},
        {"2", "3.0.0", true},
        {"3.0.0-alpha.1", "3.0.0-alpha.2", true},
    };
    for (const auto& c : cases) {
        auto less = LessThanVersion(c.a, c.b);
        ASSERT_TRUE(less.has_value()) << c.a << " " << c.b;
        EXPECT_EQ(*less, c.want) << c.a << " < " << c.b;
    }
    // An unparsable version on either side gives an error instead of a bool.
    auto bad = LessThanVersion("latest", "3.0.0");
    ASSERT_FALSE(bad.has_value());
    EXPECT_EQ(bad.error().message(), "invalid semantic version \"latest\"");
    EXPECT_FALSE(LessThanVersion("3.0.0", "nightly").has_value());
}

}  // namespace
}  // namespace gvx
