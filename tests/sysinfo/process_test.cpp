/*
 * Checks the process listing and per-process facts against fixture host trees chosen through the
 * Hostfs option. Info reads stat, exe, cmdline and cwd below proc/<pid> and the boot time from
 * proc/stat. The tests pin the exact error text for each failing read and show that a successful
 * result is kept for later calls.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>

#include "base/json.h"
#include "sysinfo/providers/linux/linux_process.h"
#include "sysinfo/support/host_tree.h"
#include "sysinfo/sysinfo.h"

namespace gvx::sysinfo {
namespace {

using testing::FixtureRoot;
using testing::HostCopy;
using testing::ScopedTimeZone;

// Expected start times are written as offsets from this boot time.
const SysNanos kBoot{std::chrono::seconds(1700000000)};

// Indexes the listing by PID. On failure the test is marked failed and an empty map comes back.
std::map<int, std::shared_ptr<types::Process>> byPID(const std::string& hostfs) {
    auto processes = Processes({.Hostfs = hostfs});
    EXPECT_TRUE(processes) << processes.error().message();
    std::map<int, std::shared_ptr<types::Process>> m;
    if (processes) {
        for (auto& p : *processes) m[p->PID()] = p;
    }
    return m;
}

TEST(Processes, OneHandlePerNumericEntry) {
    auto processes = byPID(FixtureRoot("ubuntu-host"));
    std::vector<int> pids;
    for (const auto& [pid, p] : processes) pids.push_back(pid);
    // Only the numeric entries under proc become handles.
    EXPECT_EQ(pids, (std::vector<int>{1, 2, 1234}));  // not "sys", "net" or "stat"
}

TEST(Processes, ListingFailure) {
    auto processes = Processes({.Hostfs = "/nonexistent-root"});
    ASSERT_FALSE(processes);
    EXPECT_EQ(processes.error().message(),
              "error fetching all processes: open /nonexistent-root/proc: no such file or directory");
}

TEST(ProcessInfo, UserProcessAndKernelThread) {
    auto processes = byPID(FixtureRoot("ubuntu-host"));
    ASSERT_EQ(processes.count(1234), 1u);
    auto app = processes[1234]->Info();
    ASSERT_TRUE(app) << app.error().message();
    // The name keeps its inner parentheses. The arguments keep an empty element and a space inside
    // one element, since cmdline is split only at NUL bytes.
    types::ProcessInfo wantApp{"my (odd) app",
                               1234,
                               1,
                               "/srv/app",
                               "/usr/bin/app",
                               std::vector<std::string>{"/usr/bin/app", "--name=x y", "", "last"},
                               kBoot + std::chrono::milliseconds(123450)};
    EXPECT_EQ(*app, wantApp);

    auto kthread = processes[2]->Info();
    ASSERT_TRUE(kthread) << kthread.error().message();
    // The kernel thread has PPID 0, empty cwd and exe, and an empty but present argument list.
    types::ProcessInfo wantThread{
        "kthreadd", 2, 0, "", "", std::vector<std::string>{}, kBoot + std::chrono::milliseconds(30)};
    EXPECT_EQ(*kthread, wantThread);

    // 1700000000 s is 2023-11-14T22:13:20Z, so adding 30 ms at UTC+1 gives 23:13:20.03+01:00.
    ScopedTimeZone tz("XYZ-1");
    EXPECT_EQ(DumpJSONCompact(nlohmann::ordered_json(*kthread)),
              R"({"name":"kthreadd","pid":2,"ppid":0,"cwd":"","exe":"","args":[],)"
              R"("start_time":"2023-11-14T23:13:20.03+01:00"})");
}

// Each case breaks one file in a fresh copy of the fixture and expects the message that names the
// failing step.
TEST(ProcessInfo, EachFailureHasItsText) {
    struct Case {
        const char* what;
        std::function<void(const HostCopy&)> breakIt;
        std::function<std::string(const std::string& dir)> want;
    };
    const Case cases[] = {
        {"no stat", [](const HostCopy& h) { h.Remove("proc/1234/stat"); },
         [](const std::string& d) {
             return "error fetching process stats: open " + d + "/stat: no such file or directory";
         }},
        {"garbled stat", [](const HostCopy& h) { h.Write("proc/1234/stat", "1234 (app S 1\n"); },
         [](const std::string&) {
             return std::string("error fetching process stats: unexpected format of process stat \"1234 (app S 1\\n\"");
         }},
        {"short stat", [](const HostCopy& h) { h.Write("proc/1234/stat", "1234 (app) S 1 2 3\n"); },
         [](const std::string&) {
             return std::string(
                 "error fetching process stats: unexpected format of process stat \"1234 (app) S 1 2 3\\n\"");
         }},
        {"exe is no link", [](const HostCopy& h) { h.Remove("proc/1234/exe"), h.Write("proc/1234/exe", "x"); },
         [](const std::string& d) {
             return "error fetching process executable info: readlink " + d + "/exe: invalid argument";
         }},
        {"no cmdline", [](const HostCopy& h) { h.Remove("proc/1234/cmdline"); },
         [](const std::string& d) {
             return "error fetching process cmdline: open " + d + "/cmdline: no such file or directory";
         }},
        {"cwd is no link", [](const HostCopy& h) { h.Remove("proc/1234/cwd"), h.Mkdir("proc/1234/cwd"); },
         [](const std::string& d) { return "error fetching process CWD: readlink " + d + "/cwd: invalid argument"; }},
        {"no boot time", [](const HostCopy& h) { h.Write("proc/stat", "cpu  1 2 3 4\n"); },
         [](const std::string& d) {
             // d ends in "/proc/1234". Dropping its last five characters ("/1234") leaves the proc
             // directory, whose stat file lacks a btime line.
             return "error fetching boot time: no btime line in " + d.substr(0, d.size() - 5) + "/stat";
         }},
    };
    for (const auto& c : cases) {
        HostCopy host("ubuntu-host");
        c.breakIt(host);
        // Getting the handle still succeeds with broken files; the failures only show up in Info.
        auto process = Process(1234, {.Hostfs = host.root()});
        ASSERT_TRUE(process);
        auto info = (*process)->Info();
        ASSERT_FALSE(info) << c.what;
        EXPECT_EQ(info.error().message(), c.want(host.root() + "/proc/1234")) << c.what;
    }
}

// A failed Info is not kept. After the first success the result is returned again even when the
// process directory is gone.
TEST(ProcessInfo, KeptAfterTheFirstSuccessOnly) {
    HostCopy host("ubuntu-host");
    auto process = *Process(1234, {.Hostfs = host.root()});
    host.Remove("proc/1234/cmdline");
    EXPECT_FALSE(process->Info());

    // The explicit length keeps the terminating NUL, which a plain literal would cut off.
    host.Write("proc/1234/cmdline", std::string("first\0", 6));
    auto first = process->Info();
    ASSERT_TRUE(first) << first.error().message();
    EXPECT_EQ(first->Args, std::vector<std::string>{"first"});

    host.Remove("proc/1234");
    auto again = process->Info();
    ASSERT_TRUE(again) << again.error().message();
    EXPECT_EQ(*again, *first);
}

TEST(ProcessInfo, EmptyRecordJSON) {
    // An unset argument list is written as null, while the kernel thread's empty list above is [].
    EXPECT_EQ(DumpJSONCompact(nlohmann::ordered_json(types::ProcessInfo{})),
              R"({"name":"","pid":0,"ppid":0,"cwd":"","exe":"","args":null,"start_time":"0001-01-01T00:00:00Z"})");
}

// The name runs from the first '(' to the last ')', so parentheses inside it survive. The fields
// are counted after that: PPID 5 is the one after the state, and 4242 is the 22nd field, the start
// ticks.
TEST(ProcessStat, CommandNameEndsAtTheLastParenthesis) {
    auto stat =
        providers::linuxos::ParseProcessStat("77 (a) b) (c) R 5 77 77 0 -1 0 0 0 0 0 0 0 0 0 20 0 1 0 4242 0 0\n");
    ASSERT_TRUE(stat) << stat.error().message();
    EXPECT_EQ(stat->Name, "a) b) (c");
    EXPECT_EQ(stat->PPID, 5);
    EXPECT_EQ(stat->StartTicks, 4242u);
}

}  // namespace
}  // namespace gvx::sysinfo
