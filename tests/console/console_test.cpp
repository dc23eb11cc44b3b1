/*
 * Checks the console logger that NewConsoleLogger builds over a captured stream. Headers print
 * with a dash, and other lines print indented under them with a mark. Kept lines reach a
 * diagnostic log only once a logger is attached, and lines written from several threads at once
 * stay whole. Log text is read back from MemoryFiles and filtered to the records of logger "init".
 */
#include "console/console.h"

#include <cstdio>
#include <regex>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testsupport/captured_stream.h"

#include "testsupport/memory_files.h"

namespace gvx::console {
namespace {

using testsupport::MemoryFiles;

using testsupport::CapturedStream;

// The messages of the records in a diagnostic log text (fourth field), for logger "init".
std::vector<std::string> initMessages(const std::string& log) {
    std::vector<std::string> out;
    // A record is a first field without tab or newline, then INFO, then init, then the message up
    // to the newline. Only the message is captured, so "x\tINFO\tinit\tLog file: a\n" yields "Log
    // file: a", and other levels or loggers are passed over.
    static const std::regex record(R"([^\t\n]+\tINFO\tinit\t([^\n]*)\n)");
    for (std::sregex_iterator it(log.begin(), log.end(), record), end; it != end; ++it) out.push_back((*it)[1]);
    return out;
}

TEST(ConsoleTest, PrintsHeadersAndIndentedSubLines) {
    CapturedStream err;
    auto console = NewConsoleLogger(err.get());
    console->LogHeader("Configuring GVX home folder");
    console->LogSuccess("found {} for runner {}", "/mnt/data/norvane", "myrunner");
    console->LogHeader("Checking '{}' command", "sar");
    console->LogWarning("not installed");
    console->LogFailure("{}", "broken");
    // A trailing newline ends in an empty piece, so this text gives three indented lines: first,
    // second and an empty one. The empty argument below adds a fourth.
    console->LogInfo("first\nsecond\n");
    console->LogInfo("{}", "");
    EXPECT_EQ(err.Text(),
              "- Configuring GVX home folder\n"
              "    ✓ found /mnt/data/norvane for runner myrunner\n"
              "- Checking 'sar' command\n"
              "    ⚠ not installed\n"
              "    ✕ broken\n"
              "    first\n"
              "    second\n"
              "    \n"
              "    \n");
}

TEST(ConsoleTest, KeptLinesReachTheLogWhenItIsAttached) {
    CapturedStream err;
    MemoryFiles fs;
    auto log = logging::Logging::New(fs, "/tmp/diag.log");
    ASSERT_TRUE(log.has_value());
    auto console = NewConsoleLogger(err.get());

    console->LogSuccess("before any header");
    console->LogHeader("Configuring GVX home folder");
    console->LogSuccess("found /mnt/data/norvane for runner myrunner");
    console->LogInfo("information\nlines");
    console->LogHeader("Log file: {}", "/tmp/diag.log");
    EXPECT_EQ(fs.written["/tmp/diag.log"]->Content(), "") << "nothing is logged before a logger is attached";

    console->SetLogger((*log)->NewLogger("init"));
    console->LogFailure("written through");
    console->LogInfo("not logged");

    // Lines kept before the logger was attached are written too. Headers go as they are; success
    // and failure lines go as "header: mark text", with an empty header before the first one. Info
    // lines are never written.
    EXPECT_THAT(initMessages(fs.written["/tmp/diag.log"]->Content()),
                ::testing::ElementsAre(": ✓ before any header", "Configuring GVX home folder",
                                       "Configuring GVX home folder: ✓ found /mnt/data/norvane for runner myrunner",
                                       "Log file: /tmp/diag.log", "Log file: /tmp/diag.log: ✕ written through"));
}

TEST(ConsoleTest, ConcurrentLinesNeverMix) {
    CapturedStream err;
    auto console = NewConsoleLogger(err.get());
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&console, t] {
            // Each line carries 200 x, so a line split by another thread's write fails the match;
            // four threads of 100 lines make 400.
            for (int i = 0; i < 100; ++i) console->LogInfo("thread {} line {} {}", t, i, std::string(200, 'x'));
        });
    }
    for (auto& t : threads) t.join();
    const std::string text = err.Text();
    static const std::regex line(R"(    thread \d line \d+ x{200})");
    size_t count = 0;
    for (size_t start = 0, nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1, ++count) {
        ASSERT_TRUE(std::regex_match(text.substr(start, nl - start), line)) << text.substr(start, nl - start);
    }
    EXPECT_EQ(count, 400u);
    // The output ends on a newline, so no piece of a line follows the last counted one.
    EXPECT_EQ(text.back(), '\n');
}

}  // namespace
}  // namespace gvx::console
