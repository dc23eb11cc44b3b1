/*
 * Checks ByteCountBinary's binary-unit text and Quote's escaping against tables of cases,
 * including the long long limits and malformed UTF-8.
 */
#include "base/text.h"

#include <limits>

#include <gtest/gtest.h>

namespace gvx {
namespace {

// 1048575 is under one MiB, so KiB is chosen, and 1023.999 then rounds to 1024.0. Negative counts,
// the minimum included, stay in plain bytes.
TEST(TextTest, ByteCountBinary) {
    struct Case {
        long long count;
        const char* want;
    };
    const Case cases[] = {
        {0, "0 B"},
        {512, "512 B"},
        {1023, "1023 B"},
        {1024, "1.0 KiB"},
        {1536, "1.5 KiB"},
        {1048575, "1024.0 KiB"},  // unit chosen on whole units, rounding afterwards
        {1048576, "1.0 MiB"},
        {5LL << 30, "5.0 GiB"},
        {3LL << 40, "3.0 TiB"},
        {1LL << 50, "1.0 PiB"},
        {std::numeric_limits<long long>::max(), "8.0 EiB"},
        {-5, "-5 B"},
        {std::numeric_limits<long long>::min(), "-9223372036854775808 B"},
    };
    for (const auto& c : cases) EXPECT_EQ(ByteCountBinary(c.count), c.want) << c.count;
}

TEST(TextTest, QuoteEscapesLikeADoubleQuotedLiteral) {
    struct Case {
        std::string in;
        const char* want;
    };
    const Case cases[] = {
        {"plain", R"("plain")"},
        {"", R"("")"},
        {"say \"hi\"\\", R"("say \"hi\"\\")"},
        {"a\nb\tc\rd", R"("a\nb\tc\rd")"},
        {std::string("\a\b\f\v", 4), R"("\a\b\f\v")"},
        {std::string("nul\0x", 5), R"("nul\x00x")"},
        {"\x01\x1f\x7f", R"("\x01\x1f\x7f")"},
        {"héllo ✓ 日本", R"("héllo ✓ 日本")"},
        {"bad \xff byte", R"("bad \xff byte")"},
        {"cut \xe2\x9c", R"("cut \xe2\x9c")"},
        {"overlong \xc0\x80", R"("overlong \xc0\x80")"},
        {"surrogate \xed\xa0\x80", R"("surrogate \xed\xa0\x80")"},
        {"c1 \xc2\x85 nbsp \xc2\xa0", R"("c1 \u0085 nbsp \u00a0")"},
        {"line\xe2\x80\xa8sep", R"("line\u2028sep")"},
    };
    for (const auto& c : cases) EXPECT_EQ(Quote(c.in), c.want) << c.in;
}

}  // namespace
}  // namespace gvx
