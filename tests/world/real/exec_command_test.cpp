// Running programs on the real host: output capture, exit statuses, start failures, and the
// descriptor and child-process hygiene that concurrent callers depend on.

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "world/real/real_command.h"
#include "world/real/real_world.h"
#include "world/world.h"

namespace gvx::world {
namespace {

using namespace std::chrono_literals;

struct ExecCase {
    const char* title;
    std::string name;
    std::vector<std::string> args;
    std::string output;
    std::string error;  // empty: the call succeeds
};

class ExecCommandTest : public ::testing::Test {
protected:
    void TearDown() override {
        // Every child has been reaped: no zombie and nothing left running.
        errno = 0;
        EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
        EXPECT_EQ(errno, ECHILD);
    }
    RealCmdExec exec;
};

TEST_F(ExecCommandTest, OutputAndOutcome) {
    const std::vector<ExecCase> cases = {
        {"stdout then stderr, then a failing status",
         "sh",
         {"-c", "echo a; echo b >&2; exit 3"},
         "a\nb\n",
         "exit status 3"},
        {"success without trailing newline", "sh", {"-c", "printf x"}, "x", ""},
        {"arguments reach the program unchanged, no shell",
         "printf",
         {"%s|", "a b", "$HOME", "*", "", "'q'"},
         "a b|$HOME|*||'q'|",
         ""},
        {"standard input is the null device", "sh", {"-c", "cat; echo done"}, "done\n", ""},
        {"killed by a signal", "sh", {"-c", "echo before; kill -KILL $$"}, "before\n", "signal: killed"},
        {"bare name not on PATH",
         "gvx-no-such-program",
         {},
         "",
         "exec: \"gvx-no-such-program\": executable file not found in $PATH"},
        {"path that does not exist",
         "/nonexistent/gvx/prog",
         {},
         "",
         "fork/exec /nonexistent/gvx/prog: no such file or directory"},
        {"folder is not a program", "/", {}, "", "fork/exec /: permission denied"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        auto got = exec.ExecWithCombinedOutput(c.name, c.args);
        EXPECT_EQ(got.output, c.output);
        if (c.error.empty()) {
            EXPECT_TRUE(got.status) << got.status.error().message();
        } else {
            ASSERT_FALSE(got.status);
            EXPECT_EQ(got.status.error().message(), c.error);
        }
    }
}

TEST_F(ExecCommandTest, RealWorldRunsCommandsOnTheHost) {
    auto got = RealWorld()->ExecWithCombinedOutput("sh", {"-c", "echo a; echo b >&2; exit 3"});
    EXPECT_EQ(got.output, "a\nb\n");
    ASSERT_FALSE(got.status);
    EXPECT_EQ(got.status.error().message(), "exit status 3");
}

TEST_F(ExecCommandTest, ProgramWithoutExecutePermissionIsNotStarted) {
    char path[] = "/tmp/gvx-exec-XXXXXX";
    int fd = ::mkstemp(path);
    ASSERT_GE(fd, 0);
    const std::string marker = std::string(path) + ".ran";
    const std::string script = "#!/bin/sh\ntouch " + marker + "\n";
    ASSERT_EQ(::write(fd, script.data(), script.size()), static_cast<ssize_t>(script.size()));
    ::close(fd);
    ::chmod(path, 0644);

    auto got = exec.ExecWithCombinedOutput(path, {});
    EXPECT_EQ(got.output, "");
    ASSERT_FALSE(got.status);
    EXPECT_EQ(got.status.error().message(), std::string("fork/exec ") + path + ": permission denied");
    EXPECT_NE(::access(marker.c_str(), F_OK), 0) << "the script ran";
    ::unlink(path);
}

TEST_F(ExecCommandTest, InterleavesBothStreamsInTheOrderWritten) {
    auto got = exec.ExecWithCombinedOutput(
        "sh", {"-c", "i=0; while [ $i -lt 300 ]; do echo out$i; echo err$i >&2; i=$((i+1)); done"});
    ASSERT_TRUE(got.status) << got.status.error().message();
    std::string want;
    for (int i = 0; i < 300; ++i) want += "out" + std::to_string(i) + "\nerr" + std::to_string(i) + "\n";
    EXPECT_EQ(got.output, want);
}

TEST_F(ExecCommandTest, LargeOutputOnBothStreamsDoesNotDeadlock) {
    // Far more than a pipe holds, so the reader must drain while the child writes.
    auto got = exec.ExecWithCombinedOutput("sh", {"-c", "head -c 3000000 /dev/zero; head -c 2000000 /dev/zero >&2"});
    ASSERT_TRUE(got.status) << got.status.error().message();
    EXPECT_EQ(got.output.size(), 5000000u);
}

TEST_F(ExecCommandTest, InheritsEnvironmentAndWorkingFolder) {
    ASSERT_EQ(::setenv("GVX_EXEC_TEST_VALUE", "from parent", 1), 0);
    char cwd[4096];
    ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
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
    ASSERT_GT(fd, 2);
    const std::string probe =
        "if [ -e /proc/self/fd/" + std::to_string(fd) + " ]; then echo leaked; else echo closed; fi";
    auto got = exec.ExecWithCombinedOutput("sh", {"-c", probe});
    ::close(fd);
    ASSERT_TRUE(got.status) << got.status.error().message();
    EXPECT_EQ(got.output, "closed\n");
}

TEST_F(ExecCommandTest, ConcurrentCallsKeepTheirOwnOutputAndDoNotWaitForEachOther) {
    // Slow programs start one after another while quick calls run, and each runs until the test
    // opens a gate. If a quick call's pipe leaked into a slow program, that quick call could not
    // end before the gate opens; the gate opens only once every quick call has ended, so no
    // clock decides the outcome (the bound below only keeps a broken runner from hanging).
    char dirTemplate[] = "/tmp/gvx-exec-gate-XXXXXX";
    ASSERT_NE(::mkdtemp(dirTemplate), nullptr);
    const std::string dir = dirTemplate;
    const std::string gate = dir + "/gate";
    constexpr int kSlow = 4;
    constexpr int kQuick = 4;
    std::atomic<int> quickCalls{0};
    std::atomic<int> slowStarted{0};
    std::atomic<int> slowFailures{0};
    std::atomic<bool> stop{false};  // set when the bound passed: every thread ends
    std::vector<std::thread> slow;
    for (int i = 0; i < kSlow; ++i) {
        slow.emplace_back([&, i] {
            // Staggered: each starts after some more quick calls, so forks overlap them.
            while (quickCalls.load() < 5 * (i + 1)) {
                if (stop) return;
                std::this_thread::yield();
            }
            ++slowStarted;
            auto got = exec.ExecWithCombinedOutput("sh", {"-c", "while [ ! -e \"$0\" ]; do sleep 0.05; done", gate});
            if (!got.status) ++slowFailures;
        });
    }
    std::atomic<int> wrongOutput{0};
    std::atomic<int> quickDone{0};
    std::vector<std::thread> quick;
    for (int t = 0; t < kQuick; ++t) {
        quick.emplace_back([&, t] {
            // Until every slow program has been started, and ten calls more.
            int after = 0;
            for (int i = 0; after < 10 && !stop; ++i) {
                if (slowStarted.load() == kSlow) ++after;
                const std::string tag = std::to_string(t) + "-" + std::to_string(i);
                auto got = exec.ExecWithCombinedOutput("sh", {"-c", "echo $0; echo $0 >&2", tag});
                if (!got.status || got.output != tag + "\n" + tag + "\n") ++wrongOutput;
                ++quickCalls;
            }
            ++quickDone;
        });
    }
    const auto bound = std::chrono::steady_clock::now() + 120s;
    while (quickDone.load() < kQuick && std::chrono::steady_clock::now() < bound) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(quickDone.load(), kQuick) << "quick calls were still waiting while the slow programs ran";
    stop = true;
    { std::ofstream(gate).put('x'); }
    for (auto& th : quick) th.join();
    for (auto& th : slow) th.join();
    std::filesystem::remove_all(dir);
    EXPECT_EQ(wrongOutput, 0);
    EXPECT_EQ(slowFailures, 0);
}

}  // namespace
}  // namespace gvx::world
