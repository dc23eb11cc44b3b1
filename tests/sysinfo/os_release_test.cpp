/*
 * Checks the parsing of os-release style KEY=value text and the unquoting of each value.
 */
#include <gtest/gtest.h>

#include <string>

#include "sysinfo/providers/linux/os_release.h"

namespace gvx::sysinfo::providers::linuxos {
namespace {

TEST(UnquoteLiteral, AcceptsTheThreeQuoteFormsAndRejectsEverythingElse) {
    struct Case {
        std::string literal;
        std::optional<std::string> want;
    };
    const Case cases[] = {
        {R"("Ubuntu 22.04")", "Ubuntu 22.04"},
        {R"("")", ""},
        {R"("tab\there \"quoted\" back\\slash")", "tab\there \"quoted\" back\\slash"},
        {R"("\x41\101\u00e9\U0001F600")", "AA\xc3\xa9\xf0\x9f\x98\x80"},
        {R"("\xff")", std::string("\xff")},
        {"`raw \\n text`", "raw \\n text"},
        {"'x'", "x"},
        {"'\\n'", "\n"},
        {"'\xc3\xa9'", "\xc3\xa9"},
        // Not valid literals: left as written by the caller.
        {R"("unterminated)", std::nullopt},
        {R"("inner " quote")", std::nullopt},
        {R"("bad \q escape")", std::nullopt},
        {R"("\'")", std::nullopt},
        {R"("\ud800")", std::nullopt},
        {R"("\400")", std::nullopt},
        {"'xy'", std::nullopt},
        {"''", std::nullopt},
        {"`a`b`", std::nullopt},
        {"\"", std::nullopt},
        {"plain", std::nullopt},
        {"'mixed\"", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(UnquoteLiteral(c.literal), c.want) << c.literal;
    }
}

// Key and value are trimmed, including a trailing "\r", and the line is split at the first '='. A
// value that is not a valid literal is kept raw, as PRETTY shows. Lines without '=' are dropped,
// and the second ID replaces the first.
TEST(ParseOSRelease, TrimsUnquotesSkipsCommentsAndLetsLaterKeysWin) {
    auto fields = ParseOSRelease(
        "# a comment\n"
        "   # an indented comment\n"
        "\n"
        "ID=first\n"
        "  NAME  =  \" Spaced Name \"  \r\n"
        "VERSION='7'\n"
        "PRETTY=\"unterminated\n"
        "EQUALS=a=b=c\n"
        "no equals sign here\n"
        "EMPTY=\n"
        "ID=second\n"
        "LAST=no line feed");
    ASSERT_TRUE(fields) << fields.error().message();
    const std::map<std::string, std::string> want = {
        {"ID", "second"},    {"NAME", "Spaced Name"}, {"VERSION", "7"},         {"PRETTY", "\"unterminated"},
        {"EQUALS", "a=b=c"}, {"EMPTY", ""},           {"LAST", "no line feed"},
    };
    EXPECT_EQ(*fields, want);
}

TEST(ParseOSRelease, FailsOnALineOfSixtyFourKiB) {
    // "NAME=" plus kMaxReleaseLine-6 letters is kMaxReleaseLine-1 characters, which is exactly the
    // limit once the line feed is counted, so it parses. The second line is kMaxReleaseLine+5
    // characters and fails.
    EXPECT_TRUE(ParseOSRelease("ID=x\nNAME=" + std::string(kMaxReleaseLine - 6, 'a') + "\n"));
    EXPECT_FALSE(ParseOSRelease("ID=x\nNAME=" + std::string(kMaxReleaseLine, 'a') + "\n"));
}

}  // namespace
}  // namespace gvx::sysinfo::providers::linuxos
