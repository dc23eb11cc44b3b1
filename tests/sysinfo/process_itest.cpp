// Process facts of the live process table.

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <set>
#include <sstream>

#include "sysinfo/support/shell.h"
#include "sysinfo/sysinfo.h"

extern char** environ;

namespace gvx::sysinfo {
namespace {

// A child that runs throughout the test, ended and reaped when the object goes.
class Child {
public:
    explicit Child(std::vector<std::string> argv) : argv_(std::move(argv)) {
        std::vector<char*> args;
        for (auto& a : argv_) args.push_back(a.data());
        args.push_back(nullptr);
        if (posix_spawnp(&pid_, args[0], nullptr, nullptr, args.data(), environ) != 0) pid_ = -1;
    }
    ~Child() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    pid_t pid() const { return pid_; }

private:
    std::vector<std::string> argv_;
    pid_t pid_ = -1;
};

std::string resolved(const std::string& path) {
    char buf[PATH_MAX];
    return realpath(path.c_str(), buf) != nullptr ? buf : "";
}

TEST(RealProcesses, ChildIsListedWithItsFacts) {
    auto before = std::chrono::system_clock::now();
    Child child({"sleep", "300", "0.5"});  // sleep adds up its arguments
    ASSERT_GT(child.pid(), 0);
    // The spawn returns while the kernel still sets up the new image; its command line shows
    // once that is done.
    std::string sleepPath = resolved(testing::Shell("command -v sleep"));
    std::string cmdline = "/proc/" + std::to_string(child.pid()) + "/cmdline";
    for (int i = 0; i < 500 && testing::Shell("cat " + cmdline + " | tr -d '\\0'").empty(); ++i) usleep(10000);

    auto processes = Processes();
    ASSERT_TRUE(processes) << processes.error().message();
    std::shared_ptr<types::Process> found;
    for (const auto& p : *processes) {
        if (p->PID() == child.pid()) found = p;
    }
    ASSERT_TRUE(found) << "child " << child.pid() << " not listed";

    auto info = found->Info();
    ASSERT_TRUE(info) << info.error().message();
    EXPECT_EQ(info->PID, child.pid());
    EXPECT_EQ(info->PPID, getpid());
    EXPECT_EQ(info->Name, "sleep");
    EXPECT_EQ(info->Exe, sleepPath);
    EXPECT_EQ(info->Args, (std::vector<std::string>{"sleep", "300", "0.5"}));
    char cwd[PATH_MAX];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    EXPECT_EQ(info->CWD, cwd);
    ASSERT_TRUE(info->StartTime);
    // Boot time has whole seconds and start times 10 ms steps: allow a little either way.
    auto after = std::chrono::system_clock::now();
    EXPECT_GE(*info->StartTime, before - std::chrono::seconds(2));
    EXPECT_LE(*info->StartTime, after + std::chrono::seconds(2));
}

std::set<int> numericProcEntries() {
    std::set<int> pids;
    std::istringstream names(testing::Shell("ls /proc | grep -E '^[0-9]+$'"));
    for (std::string name; std::getline(names, name);) pids.insert(std::stoi(name));
    return pids;
}

TEST(RealProcesses, ListingMatchesProc) {
    auto before = numericProcEntries();
    auto processes = Processes();
    auto after = numericProcEntries();
    ASSERT_TRUE(processes) << processes.error().message();
    std::set<int> listed;
    for (const auto& p : *processes) listed.insert(p->PID());
    EXPECT_EQ(listed.count(getpid()), 1u);
    // Every process that lived throughout the listing is in it.
    for (int pid : before) {
        if (after.count(pid) != 0) {
            EXPECT_EQ(listed.count(pid), 1u) << pid;
        }
    }
}

TEST(RealProcesses, SelfAndAKernelThread) {
    auto self = Self();
    ASSERT_TRUE(self);
    auto mine = (*self)->Info();
    ASSERT_TRUE(mine) << mine.error().message();
    EXPECT_EQ(mine->PID, getpid());
    EXPECT_EQ(mine->PPID, getppid());
    EXPECT_EQ(mine->Exe, resolved("/proc/self/exe"));

    // kthreadd is process 2 when the tests see the host's own process table.
    if (testing::Shell("cat /proc/2/comm 2>/dev/null") != "kthreadd") GTEST_SKIP() << "no kernel threads visible";
    auto thread = Process(2);
    ASSERT_TRUE(thread);
    auto info = (*thread)->Info();
    ASSERT_TRUE(info) << info.error().message();
    EXPECT_EQ(info->Name, "kthreadd");
    EXPECT_EQ(info->Exe, "");
    EXPECT_EQ(info->Args, std::vector<std::string>{});
}

}  // namespace
}  // namespace gvx::sysinfo
