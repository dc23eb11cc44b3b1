/*
 * Checks that EscapePathSegment keeps unreserved characters, percent-encodes anything that could
 * change the resource, including the dot segments "." and "..", and refuses an empty id.
 */
#include "collectors/path_segment.h"

#include <gtest/gtest.h>

namespace gvx::collectors {
namespace {

TEST(EscapePathSegment, IdCannotChangeTheResource) {
    struct Case {
        const char* id;
        const char* escaped;
    } cases[] = {
        {"abc-123_x.y~", "abc-123_x.y~"}, {"a/b", "a%2Fb"}, {"a?b#c", "a%3Fb%23c"}, {"..", "%2E%2E"}, {".", "%2E"},
        {"a b+c%", "a%20b%2Bc%25"},
    };
    for (const auto& c : cases) EXPECT_EQ(*EscapePathSegment(c.id), c.escaped) << c.id;
    EXPECT_FALSE(EscapePathSegment(""));
}

}  // namespace
}  // namespace gvx::collectors
