// Every fuzz target has a folder of kept inputs that a unit test replays, and every such folder
// belongs to a target: a target renamed, or a folder misspelt, would otherwise be replayed by
// nothing.

#include <gmock/gmock.h>

#include <filesystem>
#include <set>
#include <string>

#include "testsupport/fuzz_regressions.h"

namespace gvx {
namespace {

TEST(FuzzTargets, EachHasAReplayedRegressionFolder) {
    namespace fs = std::filesystem;
    const std::string suffix = "_fuzzer.cpp";
    std::set<std::string> targets;
    for (const auto& entry : fs::directory_iterator(fs::path(GVX_FIXTURES) / ".." / ".." / "fuzz")) {
        std::string name = entry.path().filename().string();
        if (name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
            targets.insert(name.substr(0, name.size() - 4));
        }
    }
    std::set<std::string> folders;
    ASSERT_TRUE(fs::is_directory(testsupport::FuzzRegressionsRoot()));
    for (const auto& entry : fs::directory_iterator(testsupport::FuzzRegressionsRoot())) {
        if (entry.is_directory()) folders.insert(entry.path().filename().string());
    }
    EXPECT_THAT(targets, ::testing::Contains("redact_fields_fuzzer"));
    EXPECT_EQ(folders, targets);
}

}  // namespace
}  // namespace gvx
