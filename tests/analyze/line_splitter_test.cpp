/*
 * Checks that LineSplitter turns text fed in arbitrary chunks into numbered lines. Feed passes
 * each complete line to the callback with a number starting at 1. Finish passes on a last
 * unterminated line and restarts the numbering. A line longer than the limit is cut to it, the
 * rest up to the newline is dropped, and "\r\n" counts as one break.
 */
#include <gtest/gtest.h>

#include "analyze/line_splitter.h"

namespace gvx::analyze {
namespace {

// Records each line as "number:text" so number and content are compared together.
std::vector<std::string> split(const std::vector<std::string>& chunks, std::size_t maxLine = kMaxLineBytes) {
    std::vector<std::string> lines;
    LineSplitter s([&](std::string_view line,
                       std::size_t number) { lines.push_back(std::to_string(number) + ":" + std::string(line)); },
                   maxLine);
    for (const auto& c : chunks) s.Feed(c);
    s.Finish();
    return lines;
}

TEST(LineSplitter, JoinsLinesAcrossChunksAndNumbersThem) {
    EXPECT_EQ(split({"ab", "c\nde", "f\n", "\ng"}), (std::vector<std::string>{"1:abc", "2:def", "3:", "4:g"}));
    EXPECT_EQ(split({"crlf\r\n"}), (std::vector<std::string>{"1:crlf"}));
    // Empty input yields no line at all, not one empty line.
    EXPECT_TRUE(split({""}).empty());
}

TEST(LineSplitter, CutsLongLinesAndDropsTheirRest) {
    EXPECT_EQ(split({"abcdefgh\nxy\n"}, 4), (std::vector<std::string>{"1:abcd", "2:xy"}));
    EXPECT_EQ(split({"ab", "cdef", "gh", "\nxy"}, 4), (std::vector<std::string>{"1:abcd", "2:xy"}));
    // A line exactly at the limit is kept whole, and the newline after it adds no extra line.
    EXPECT_EQ(split({"abcd", "\n"}, 4), (std::vector<std::string>{"1:abcd"}));
}

TEST(LineSplitter, StartsEachEntryAtLineOne) {
    std::vector<std::size_t> numbers;
    LineSplitter s([&](std::string_view, std::size_t n) { numbers.push_back(n); });
    s.Feed("a\nb\n");
    s.Finish();
    s.Feed("c\n");
    s.Finish();
    EXPECT_EQ(numbers, (std::vector<std::size_t>{1, 2, 1}));
}

}  // namespace
}  // namespace gvx::analyze
