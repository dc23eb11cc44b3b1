// Running programs on the real host: output capture, exit statuses, start failures, and the
// descriptor and child-process hygiene that concurrent callers depend on.

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "world/real_command.h"
#include "world/world.h"

namespace gvx::world {
namespace {

using namespace std::chrono_literals;

// One row of the table: the title is shown through SCOPED_TRACE, then the program name and its
// arguments, the exact combined output expected, and the exact error message expected when the
// call should fail.
struct ExecCase {
    const char* title;
    std::string name;
    std::vector<std::string> args;
    std::string output;
    std::string error;  // empty: the call succeeds
};

// Each test gets its own realCmdExec. TearDown checks that the test process has no child left, so
// a call that forgets to reap its child fails the test even when its own assertions pass.
class ExecCommandTest : public ::testing::Test {
protected:
    void TearDown() override {
        // Every child has been reaped: no zombie and nothing left running.
        errno = 0;
        // waitpid with -1 and WNOHANG returns 0 while a child still runs, a pid while a zombie
        // waits, and -1 with ECHILD only when there is no child at all. errno is cleared first so
        // that a stale ECHILD cannot satisfy the second check.
        EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
        EXPECT_EQ(errno, ECHILD);
    }
    realCmdExec exec;
};

// Output is compared on every row, including the rows where the program never starts; those must
// produce no bytes at all.
TEST_F(ExecCommandTest, OutputAndOutcome) {
    const std::vector<ExecCase> cases = {
        {"stdout then stderr, then a failing status", "sh", {"-c", "echo a; echo b >&2; exit 3"}, "a\nb\n",
         "exit status 3"},
        {"success without trailing newline", "sh", {"-c", "printf x"}, "x", ""},
        {"arguments reach the program unchanged, no shell", "printf", {"%s|", "a b", "$HOME", "*", "", "'q'"},
         "a b|$HOME|*||'q'|", ""},
        {"standard input is the null device", "sh", {"-c", "cat; echo done"}, "done\n", ""},
        {"killed by a signal", "sh", {"-c", "echo before; kill -KILL $$"}, "before\n", "signal: killed"},
        {"bare name not on PATH", "gvx-no-such-program", {}, "",
         "exec: \"gvx-no-such-program\": executable file not found in $PATH"},
        {"path that does not exist", "/nonexistent/gvx/prog", {}, "",
         "fork/exec /nonexistent/gvx/prog: no such file or directory"},
        {"folder is not a program", "/", {}, "", "fork/exec /: permission denied"},
    };
    for (const auto& c : cases) {
        // Attaches the row's title to every failure raised in this iteration, so a failure points
        // to its row.
        SCOPED_TRACE(c.title);
        auto got = exec.ExecWithCombinedOutput(c.name, c.args);
        EXPECT_EQ(got.output, c.output);
        if (c.error.empty()) {
            // gtest streams the message only when the assertion fails, so error() is read only on
            // a status that really holds an error.
            EXPECT_TRUE(got.status) << got.status.error().message();
        } else {
            // An ASSERT inside the loop returns from the whole test, so the remaining rows are
            // skipped once one row succeeds unexpectedly.
            ASSERT_FALSE(got.status);
            EXPECT_EQ(got.status.error().message(), c.error);
        }
    }
}

TEST_F(ExecCommandTest, RealWorldRunsCommandsOnTheHost) {
    // Same command as the first table row, sent through RealWorld(), so the world object must give
    // the same merged output and status text.
    auto got = RealWorld()->ExecWithCombinedOutput("sh", {"-c", "echo a; echo b >&2; exit 3"});
    EXPECT_EQ(got.output, "a\nb\n");
    ASSERT_FALSE(got.status);
    EXPECT_EQ(got.status.error().message(), "exit status 3");
}

TEST_F(ExecCommandTest, ProgramWithoutExecutePermissionIsNotStarted) {
    // mkstemp overwrites the XXXXXX in path with a unique suffix, so path names the created file
    // from then on.
    char path[] = "/tmp/gvx-exec-XXXXXX";
    int fd = ::mkstemp(path);
    ASSERT_GE(fd, 0);
    // The marker name is derived from the unique temporary name, so separate runs never share a
    // marker.
    const std::string marker = std::string(path) + ".ran";
    const std::string script = "#!/bin/sh\ntouch " + marker + "\n";
    ASSERT_EQ(::write(fd, script.data(), script.size()), static_cast<ssize_t>(script.size()));
    ::close(fd);
    ::chmod(path, 0644);

    // The script is left at mode 0644, without any execute bit, so starting it must fail before
    // the interpreter ever runs.
    auto got = exec.ExecWithCombinedOutput(path, {});
    EXPECT_EQ(got.output, "");
    ASSERT_FALSE(got.status);
    EXPECT_EQ(got.status.error().message(), std::string("fork/exec ") + path + ": permission denied");
    // access returns 0 when the marker exists, which would mean the script ran despite its mode.
    EXPECT_NE(::access(marker.c_str(), F_OK), 0) << "the script ran";
    ::unlink(path);
}

TEST_F(ExecCommandTest, InterleavesBothStreamsInTheOrderWritten) {
    // 300 strictly alternating pairs. Exact equality holds only if both streams are merged in the
    // order they were written, not collected separately and joined afterwards.
    auto got = exec.ExecWithCombinedOutput(
        "sh", {"-c", "i=0; while [ $i -lt 300 ]; do echo out$i; echo err$i >&2; i=$((i+1)); done"});
    ASSERT_TRUE(got.status) << got.status.error().message();
    std::string want;
    // For i = 0 this appends "out0\nerr0\n"; for i = 299 it appends "out299\nerr299\n".
    for (int i = 0; i < 300; ++i) want += "out" + std::to_string(i) + "\nerr" + std::to_string(i) + "\n";
    EXPECT_EQ(got.output, want);
}

TEST_F(ExecCommandTest, LargeOutputOnBothStreamsDoesNotDeadlock) {
    // Far more than a pipe holds, so the reader must drain while the child writes.
    auto got = exec.ExecWithCombinedOutput("sh", {"-c", "head -c 3000000 /dev/zero; head -c 2000000 /dev/zero >&2"});
    ASSERT_TRUE(got.status) << got.status.error().message();
    // 3000000 bytes on stdout plus 2000000 on stderr make 5000000; only the size is compared,
    // since every byte is zero.
    EXPECT_EQ(got.output.size(), 5000000u);
}

TEST_F(ExecCommandTest, InheritsEnvironmentAndWorkingFolder) {
    ASSERT_EQ(::setenv("GVX_EXEC_TEST_VALUE", "from parent", 1), 0);
    char cwd[4096];
    ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
    // pwd -P prints the physical path, so the expected folder is passed through realpath;
    // otherwise a working folder reached through a symlink would differ.
    auto got = exec.ExecWithCombinedOutput("sh", {"-c", "printf '%s\\n' \"$GVX_EXEC_TEST_VALUE\"; pwd -P"});
    ::unsetenv("GVX_EXEC_TEST_VALUE");
    ASSERT_TRUE(got.status) << got.status.error().message();
    char real[4096];
    ASSERT_NE(::realpath(cwd, real), nullptr);
    EXPECT_EQ(got.output, std::string("from parent\n") + real + "\n");
}

TEST_F(ExecCommandTest, NoDescriptorOfTheCallerReachesTheProgram) {
    // Opened without close-on-exec on purpose: the runner must close it in the child anyway.
    int fd = ::open("/dev/null", O_RDONLY);
    // A number above 2 ensures the probe is not one of the standard streams that the child is
    // meant to have.
    ASSERT_GT(fd, 2);
    const std::string probe = "if [ -e /proc/self/fd/" + std::to_string(fd) + " ]; then echo leaked; else echo closed; fi";
    auto got = exec.ExecWithCombinedOutput("sh", {"-c", probe});
    ::close(fd);
    ASSERT_TRUE(got.status) << got.status.error().message();
    EXPECT_EQ(got.output, "closed\n");
}

TEST_F(ExecCommandTest, ConcurrentCallsKeepTheirOwnOutputAndDoNotWaitForEachOther) {
    // Slow programs keep starting while quick calls run. If a quick call's pipe leaked into a
    // slow program, the quick call would wait for that program's end (1.5 s instead of a few ms).
    std::atomic<bool> quickRunning{true};
    std::atomic<int> slowFailures{0};
    std::vector<std::thread> slow;
    for (int i = 0; i < 4; ++i) {
        slow.emplace_back([&, i] {
            // Starts are staggered by 0, 300, 600 and 900 ms, so slow programs keep being launched
            // at different moments while the quick calls run.
            std::this_thread::sleep_for(i * 300ms);
            while (quickRunning) {
                // Each slow thread starts another 1.5 s sleep until the quick threads are done.
                if (!exec.ExecWithCombinedOutput("sleep", {"1.5"}).status) ++slowFailures;
            }
        });
    }
    std::atomic<int> wrongOutput{0};
    std::atomic<int> tooSlow{0};
    std::vector<std::thread> quick;
    for (int t = 0; t < 4; ++t) {
        quick.emplace_back([&, t] {
            const auto until = std::chrono::steady_clock::now() + 1500ms;
            for (int i = 0; std::chrono::steady_clock::now() < until; ++i) {
                // The tag "t-i", for example "2-17", is passed as $0, so the expected output is
                // "2-17\n2-17\n" and differs for every call.
                const std::string tag = std::to_string(t) + "-" + std::to_string(i);
                const auto start = std::chrono::steady_clock::now();
                auto got = exec.ExecWithCombinedOutput("sh", {"-c", "echo $0; echo $0 >&2", tag});
                // One second is far above a normal quick call and below the 1.5 s that waiting on
                // a leaked pipe would add.
                if (std::chrono::steady_clock::now() - start > 1s) ++tooSlow;
                if (!got.status || got.output != tag + "\n" + tag + "\n") ++wrongOutput;
            }
        });
    }
    for (auto& th : quick) th.join();
    // Set only after every quick thread has joined. Each slow join may still wait for the end of
    // the sleep that is running.
    quickRunning = false;
    for (auto& th : slow) th.join();
    EXPECT_EQ(wrongOutput, 0);
    EXPECT_EQ(tooSlow, 0);
    EXPECT_EQ(slowFailures, 0);
}

}  // namespace
}  // namespace gvx::world
