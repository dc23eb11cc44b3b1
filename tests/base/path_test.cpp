/*
 * Checks the lexical path helpers: CleanPath, JoinPath, BaseName and DirName, including the empty,
 * root and dot-segment edge cases.
 */
#include "base/path.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace gvx {
namespace {

// An empty path cleans to ".", ".." above the root is dropped, and leading ".." segments of a
// relative path are kept. A name such as "..a" is not a dot segment.
TEST(PathTest, CleanResolvesDotSegmentsLexically) {
    struct Case {
        std::string in, out;
    };
    std::vector<Case> cases = {
        {"", "."},
        {"a/b/", "a/b"},
        {"a//b", "a/b"},
        {"./a/./b", "a/b"},
        {"a/../b", "b"},
        {"a/b/../../..", ".."},
        {"../a/../../b", "../../b"},
        {"/../a", "/a"},
        {"/", "/"},
        {"//a//", "/a"},
        {"a/..", "."},
        {"..a/b..", "..a/b.."},
    };
    for (const Case& c : cases) EXPECT_EQ(CleanPath(c.in), c.out) << '"' << c.in << '"';
}

// Empty elements are skipped before joining, and cleaning happens after the join, so ".." can
// climb out of earlier elements (base/gvx/../../etc/x gives etc/x). All-empty input gives ""
// rather than ".".
TEST(PathTest, JoinSkipsEmptyElementsAndCleans) {
    EXPECT_EQ(JoinPath({"base", "system", "x/../y.txt"}), "base/system/y.txt");
    EXPECT_EQ(JoinPath({"base/", "", "/services/", "a"}), "base/services/a");
    EXPECT_EQ(JoinPath({"base", "gvx", "../../etc/x"}), "etc/x");
    EXPECT_EQ(JoinPath({"", ""}), "");
    EXPECT_EQ(JoinPath({"", "a"}), "a");
}

// BaseName drops a trailing slash, and DirName of a bare name is ".".
TEST(PathTest, BaseAndDirName) {
    EXPECT_EQ(BaseName(""), ".");
    EXPECT_EQ(BaseName("/"), "/");
    EXPECT_EQ(BaseName("a/b/"), "b");
    EXPECT_EQ(DirName("a/b"), "a");
    EXPECT_EQ(DirName("b"), ".");
    EXPECT_EQ(DirName("/b"), "/");
}

}  // namespace
}  // namespace gvx
