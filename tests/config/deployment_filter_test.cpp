/*
 * Tests DeploymentFilterFromArgument and DefaultDeploymentFilter. A table of arguments is run
 * against an in-memory file system whose reads return at most 1000 bytes. Each resulting filter is
 * then asked about IDs that must and must not be chosen. Open errors must come back unchanged. The
 * default filter must choose only the first ten unhealthy deployments, both when asked in sequence
 * and when asked from four threads at once.
 */
#include "config/deployment_filter.h"

#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "testsupport/memory_files.h"

namespace gvx::config {
namespace {

using testsupport::MemoryFiles;

struct FilterCase {
    const char* label;
    std::string arg;
    std::string fileContent;  // used when arg starts with "file:"
    std::vector<std::string> chosen;
    std::vector<std::string> notChosen;
};

TEST(DeploymentFilterTest, SetFilterFromArgumentOrFile) {
    // 65536 bytes is the longest line that is kept; a line of one byte more stops the reading.
    const std::string longID(65536, 'x');
    const std::string tooLong(65537, 'y');
    // A comma list is split as it stands, keeping empty pieces and untrimmed spaces, while file
    // lines are trimmed and lose a trailing CR; a file stops at the first line over the limit,
    // keeping only the lines before it.
    const std::vector<FilterCase> cases = {
        {"plain list", "a,b,c", "", {"a", "b", "c"}, {"d", "", "a,b"}},
        {"empty text holds the empty ID only", "", "", {""}, {"a", " "}},
        {"pieces are not trimmed", "a, b", "", {"a", " b"}, {"b"}},
        {"doubled comma", "a,,b", "", {"a", "", "b"}, {","}},
        {"file with empty line and no final newline", "file:ids.txt", "a\n\nb", {"a", "", "b"}, {"c"}},
        {"file lines are trimmed, CR dropped", "file:ids.txt", "  a \r\n\tb\t\r\nc\r", {"a", "b", "c"}, {" a", "b\t"}},
        {"file: prefix is case-sensitive", "FILE:ids.txt", "a\n", {"FILE:ids.txt"}, {"a"}},
        {"line of exactly the limit is kept", "file:ids.txt", "a\n" + longID + "\nb\n", {"a", longID, "b"}, {}},
        {"reading stops at an over-long line", "file:ids.txt", "a\n" + tooLong + "\nb\n", {"a"}, {"b", tooLong}},
        {"over-long last line without newline", "file:ids.txt", "a\n" + tooLong, {"a"}, {tooLong}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        MemoryFiles fs;
        fs.readChunk = 1000;  // lines cross read boundaries
        fs.files["ids.txt"] = c.fileContent;
        auto filter = DeploymentFilterFromArgument(fs, c.arg);
        ASSERT_TRUE(filter.has_value()) << filter.error().message();
        for (const auto& id : c.chosen) {
            // An ID in the list is chosen whether the deployment is healthy or not.
            EXPECT_TRUE((*filter)->AppliesTo(id, true)) << id.substr(0, 20);
            EXPECT_TRUE((*filter)->AppliesTo(id, false)) << id.substr(0, 20);
        }
        for (const auto& id : c.notChosen) EXPECT_FALSE((*filter)->AppliesTo(id, false)) << id.substr(0, 20);
        // Any file that was opened must be closed again, including when reading stopped early at
        // an over-long line.
        if (fs.lastOpened) {
            EXPECT_TRUE(fs.lastOpened->closed);
        }
    }
}

TEST(DeploymentFilterTest, OpenErrorIsReturnedUnchanged) {
    for (const std::string arg : {"file:", "file:missing.txt"}) {
        MemoryFiles fs;
        auto filter = DeploymentFilterFromArgument(fs, arg);
        ASSERT_FALSE(filter.has_value()) << arg;
        // For "file:" the name after the five-character prefix is empty, so the expected message
        // is "open : no such file or directory".
        EXPECT_EQ(filter.error().message(), "open " + arg.substr(5) + ": no such file or directory");
        EXPECT_TRUE(filter.error().IsNotExist());
    }
}

TEST(DeploymentFilterTest, DefaultChoosesTheFirstTenUnhealthyDeployments) {
    auto filter = DefaultDeploymentFilter();
    std::vector<bool> answers;
    for (int i = 0; i < 11; ++i) {
        if (i == 5) {
            // The default filter refuses a healthy deployment, and that answer does not count
            // towards the ten.
            EXPECT_FALSE(filter->AppliesTo("healthy", true));  // does not use up a place
        }
        answers.push_back(filter->AppliesTo("d" + std::to_string(i), false));
    }
    std::vector<bool> want(11, true);
    // Calls 0 to 9 use up the ten places, so the eleventh unhealthy question, index 10, is
    // refused.
    want[10] = false;
    EXPECT_EQ(answers, want);
    // The counter goes on down; it never comes back to choosing.
    for (int i = 0; i < 5; ++i) EXPECT_FALSE(filter->AppliesTo("late", false));
    EXPECT_FALSE(filter->AppliesTo("late-healthy", true));
}

TEST(DeploymentFilterTest, ConcurrentQuestionsNeverChooseMoreThanTen) {
    auto filter = DefaultDeploymentFilter();
    std::atomic<int> chosen{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            // Four threads ask 50 times each, 200 questions in all; exactly ten yeses shows that
            // no place is handed out twice or lost.
            for (int i = 0; i < 50; ++i) {
                if (filter->AppliesTo("d", false)) chosen.fetch_add(1);
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(chosen.load(), DefaultUnhealthyFilterN);
}

}  // namespace
}  // namespace gvx::config
