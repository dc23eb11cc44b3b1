/*
 * Tests isBelow on pairs of base folder and path, expecting true only when the path lies strictly
 * inside the base.
 */
#include "store/tar/internal/entry_path.h"

#include <gtest/gtest.h>

namespace gvx::store::tar::internal {
namespace {

TEST(EntryPath, BelowMeansStrictlyInsideTheFolder) {
    struct Case {
        std::string base, path;
        bool below;
    };
    // A shared name prefix is not enough, as basement shows; an empty base accepts relative paths
    // but not .. or absolute ones.
    std::vector<Case> cases = {
        {"base", "base/a", true}, {"base", "base", false}, {"base", "basement/a", false}, {"base", "etc/x", false},
        {"base", "../x", false},  {"a/b", "a/b/c", true},  {"a/b", "a/c", false},         {"", "x", true},
        {"", "..", false},        {"", "../x", false},     {"", "/etc/x", false},         {".", ".", false},
        {"/", "/x", true},        {"/", "/", false},
    };
    for (const Case& c : cases) EXPECT_EQ(isBelow(c.base, c.path), c.below) << c.base << " | " << c.path;
}

}  // namespace
}  // namespace gvx::store::tar::internal
