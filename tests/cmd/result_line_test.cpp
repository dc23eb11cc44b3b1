#include "cmd/result_line.h"

#include <gtest/gtest.h>

#include <chrono>

namespace gvx::cmd {
namespace {

using namespace std::chrono_literals;
using collectors::Outcome;
using collectors::Report;

TEST(ResultLine, DrawsEachOutcomeAsTheConsoleShowsIt) {
    struct Case {
        Report report;
        std::string line;
    } cases[] = {
        {{"docker", Outcome::Collected("collected Docker info and logs"), 12345678us},
         "✓ collected Docker info and logs (took: 12.345s)"},
        {{"metrics", Outcome::Skipped("skipping collection of GVX gaugelet data"), 0ms},
         "⚠ skipping collection of GVX gaugelet data (took: 0s)"},
        // A skip's cause is for the log; the line is the summary.
        {{"zkstat", Outcome::Skipped("can NOT get a list: refused", Error("refused")), 250ms},
         "⚠ can NOT get a list: refused (took: 250ms)"},
        // A failure with a summary of its own keeps its cause off the line (or in it, as written).
        {{"metrics", Outcome::Failed("failed to collect GVX gaugelet data", Error("API endpoint is blank")), 3ms},
         "✕ failed to collect GVX gaugelet data (took: 3ms)"},
        // A failure that is all cause reads like the step's unexpected failure.
        {{"docker", Outcome::Failed(Error("some text")), 1200ms}, "✕ docker failed with error: some text (took: 1.2s)"},
        {{"docker", Outcome::Failed("docker, canceled by 3m0s timeout", Error("canceled by 3m0s timeout")), 180s},
         "✕ docker, canceled by 3m0s timeout (took: 3m0s)"},
    };
    for (const auto& c : cases) EXPECT_EQ(resultLine(c.report), c.line);
}

}  // namespace
}  // namespace gvx::cmd
