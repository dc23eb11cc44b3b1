#pragma once
// Replays the inputs kept for a fuzz target: scripts/fuzz.sh copies every input that made a
// target crash, hang or leak into tests/fixtures/fuzz_regressions/<target>/, next to the
// hand-picked inputs placed there, and a unit test per library replays them through the same
// property check the target runs.
//
// A missing or empty folder fails the test: a replay that reads nothing would pass whatever the
// code does.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

namespace gvx::testsupport {

inline std::filesystem::path FuzzRegressionsRoot() { return std::filesystem::path(GVX_FIXTURES) / "fuzz_regressions"; }

// Runs `check` (input bytes -> empty string, or the broken property) on every file kept for
// `target`; returns how many inputs it replayed.
template <typename Check>
int ReplayFuzzRegressions(const std::string& target, Check check) {
    namespace fs = std::filesystem;
    fs::path dir = FuzzRegressionsRoot() / target;
    if (!fs::is_directory(dir)) {
        ADD_FAILURE() << "no regression folder " << dir;
        return 0;
    }
    int replayed = 0;
    for (const auto& entry : fs::directory_iterator(dir)) {
        if (!entry.is_regular_file()) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::string input((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_TRUE(in.good() || in.eof()) << "cannot read " << entry.path();
        std::string problem = check(std::string_view(input));
        EXPECT_EQ(problem, "") << entry.path();
        ++replayed;
    }
    EXPECT_GT(replayed, 0) << "regression folder " << dir << " holds no input";
    return replayed;
}

}  // namespace gvx::testsupport
