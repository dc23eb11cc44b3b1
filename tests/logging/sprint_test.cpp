/*
 * Checks that Sprint puts a blank between two adjacent arguments only when neither is a string:
 * char pointers, std::string and string_view join directly, while numbers, bools and Error values
 * are spaced.
 */
#include "logging/sprint.h"

#include <gtest/gtest.h>

#include "base/result.h"

namespace gvx::logging {
namespace {

TEST(SprintTest, BlankOnlyBetweenTwoNonStrings) {
    const std::string s = "str";
    EXPECT_EQ(Sprint("took ", 3, "s"), "took 3s");
    EXPECT_EQ(Sprint(1, 2, "x", 3, 4.5), "1 2x3 4.5");
    EXPECT_EQ(Sprint("a", "b", s, std::string_view("c")), "abstrc");
    EXPECT_EQ(Sprint(true, false), "true false");
    EXPECT_EQ(Sprint("Error ", Error("disk full"), 7), "Error disk full 7");
    EXPECT_EQ(Sprint(), "");
    EXPECT_EQ(Sprint(42), "42");
}

}  // namespace
}  // namespace gvx::logging
