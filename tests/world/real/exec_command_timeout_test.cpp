// Bounded program runs on the real host: a program past its time is ended with everything it
// started, and what it wrote before is kept.

#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include <gmock/gmock.h>

#include "runtime/cleanup.h"
#include "world/real/real_command.h"
#include "world/real/real_world.h"
#include "world/world.h"

namespace gvx::world {
namespace {

using namespace std::chrono_literals;

TEST(ExecCommandTimeout, EndsTheProgramAndItsChildrenKeepingTheOutput) {
    RealCmdExec exec;
    const auto start = std::chrono::steady_clock::now();
    // The background sleep holds the pipe open as well: it must be ended with its parent.
    auto out = exec.ExecWithCombinedOutputTimeout("/bin/sh", {"-c", "echo started; sleep 30 & sleep 30"}, 300ms);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(out.output, "started\n");
    ASSERT_FALSE(out.status);
    EXPECT_EQ(out.status.error().message(), "command timed out after 300ms");
    EXPECT_LT(took, 10s);  // not the 30 s of the program
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1) << "a child was left unreaped";
}

TEST(ExecCommandTimeout, ProgramsEndingInTimeBehaveAsUnbounded) {
    const struct {
        std::string name;
        std::vector<std::string> args;
        std::string output;
        std::string error;
    } cases[] = {
        {"/bin/sh", {"-c", "echo out; echo err >&2"}, "out\nerr\n", ""},
        {"/bin/sh", {"-c", "echo partial; exit 3"}, "partial\n", "exit status 3"},
        {"no-such-program-gvx", {}, "", "exec: \"no-such-program-gvx\": executable file not found in $PATH"},
    };
    for (const auto& c : cases) {
        // Through the host interface, as callers reach it.
        auto out = RealWorld()->ExecWithCombinedOutputTimeout(c.name, c.args, 10s);
        EXPECT_EQ(out.output, c.output) << c.name;
        if (c.error.empty()) {
            EXPECT_TRUE(out.status) << out.status.error().message();
        } else {
            ASSERT_FALSE(out.status) << c.name;
            EXPECT_EQ(out.status.error().message(), c.error);
        }
    }
}

// Every program run is bounded: without a time-out of the caller's, the host's default deadline
// (60 s in the program, shorter here) ends it and its group, and keeps what it printed.
TEST(ExecCommandTimeout, AnUnboundedCallHasTheDefaultDeadline) {
    EXPECT_EQ(RealCmdExec::kDefaultDeadline, 60s);
    RealCmdExec exec(300ms);
    auto out = exec.ExecWithCombinedOutput("/bin/sh", {"-c", "echo started; sleep 30 & sleep 30"});
    EXPECT_EQ(out.output, "started\n");
    ASSERT_FALSE(out.status);
    EXPECT_EQ(out.status.error().message(), "command timed out after 300ms");
    EXPECT_EQ(out.status.error().errnum(), ETIMEDOUT);
}

// An interrupted run ends every program it is waiting for, with what those started.
TEST(ExecCommandTimeout, ProgramsRunningWhenTheRunIsInterruptedAreEnded) {
    const std::string marker = std::filesystem::temp_directory_path() / ("gvx-started-" + std::to_string(::getpid()));
    std::filesystem::remove(marker);
    CommandOutput out;
    std::thread waiting([&] {
        out = RealWorld()->ExecWithCombinedOutput("/bin/sh",
                                                  {"-c", "echo started; touch '" + marker + "'; sleep 30 & sleep 30"});
    });
    auto until = std::chrono::steady_clock::now() + 60s;
    while (!std::filesystem::exists(marker) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(std::filesystem::exists(marker));

    runtime::Cleanups::Process().RunAll();
    waiting.join();
    std::filesystem::remove(marker);
    EXPECT_EQ(out.output, "started\n");
    ASSERT_FALSE(out.status);
    EXPECT_EQ(out.status.error().message(), "signal: killed");
}

}  // namespace
}  // namespace gvx::world
