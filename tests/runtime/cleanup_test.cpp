/*
 * Tests the Cleanups registry. Make runs a creating action and registers its cleanup only if that
 * action succeeds. Add registers a cleanup directly and returns a handle that Forget can drop.
 * RunAll runs what is still registered, newest first and once each. After RunAll, Make refuses
 * without running its creator.
 */
#include "runtime/cleanup.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace gvx::runtime {
namespace {

TEST(Cleanups, RunAllRunsWhatIsStillRegisteredNewestFirstAndThenRefusesNewThings) {
    Cleanups cleanups;
    std::vector<std::string> ran;
    bool madeFirst = false;
    auto first = cleanups.Make(
        [&] {
            madeFirst = true;
            return Ok();
        },
        [&] { ran.push_back("first"); });
    ASSERT_TRUE(first);
    EXPECT_TRUE(madeFirst);
    auto forgotten = cleanups.Add([&] { ran.push_back("forgotten"); });
    cleanups.Add([&] { ran.push_back("second"); });
    cleanups.Forget(forgotten);
    // A failed Make returns the creator's error, and its cleanup is never registered, so "failed"
    // never runs.
    auto failed = cleanups.Make([] { return Status(Error("cannot make")); }, [&] { ran.push_back("failed"); });
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message(), "cannot make");

    cleanups.RunAll();
    // "forgotten" was dropped and "failed" never registered; the rest run newest first.
    EXPECT_EQ(ran, (std::vector<std::string>{"second", "first"}));

    bool madeLate = false;
    auto late = cleanups.Make(
        [&] {
            madeLate = true;
            return Ok();
        },
        [] {});
    EXPECT_FALSE(late);
    EXPECT_FALSE(madeLate) << "nothing is made once the run is being stopped";
    cleanups.RunAll();
    EXPECT_EQ(ran.size(), 2u) << "each action runs once";
}

}  // namespace
}  // namespace gvx::runtime
