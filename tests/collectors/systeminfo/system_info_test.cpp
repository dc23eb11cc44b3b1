// The system information collector on a scripted host: which commands run, what is stored for
// each outcome, the file rows, and the JSON documents of the real host's facts.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include <nlohmann/json.hpp>

#include "collectors/systeminfo/system_info.h"
#include "collectors/systemlogs/support/collector_harness.h"
#include "testsupport/outcome_printer.h"

namespace gvx::collectors::systeminfo {
namespace {

using testing::CollectorRun;
using ::testing::Contains;
using ::testing::Each;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using testing::ScriptedHost;
using ::testing::StartsWith;

const std::vector<std::string> kSarFiles = {
    "sar-devices.txt",        "sar-cpu-cores.txt",    "sar-load-average-sampled.txt",
    "sar-memory-sampled.txt", "sar-swap-sampled.txt", "sar-network.txt"};
const std::vector<std::string> kSarCommands = {"sar -d -p 1 5", "sar -P ALL 1 5", "sar -q 1 1",
                                               "sar -r 1 5",    "sar -S 1 1",     "sar -n DEV"};

std::string joined(const std::vector<std::string>& argv) {
    std::string s;
    for (const auto& a : argv) s += (s.empty() ? "" : " ") + a;
    return s;
}

// Every program prints what it was asked; sudo is refused when `sudoWorks` is false (as for an
// unprivileged user); "df" and "iptables" (also through sudo) fail after printing something.
testsupport::FakeHost::Script hostCommands(bool sudoWorks) {
    return [sudoWorks](const std::string& name, const std::vector<std::string>& args) -> world::CommandOutput {
        std::vector<std::string> argv{name};
        argv.insert(argv.end(), args.begin(), args.end());
        if (name == "sudo" && !sudoWorks) return {"sudo: a password is required\n", Error("exit status 1")};
        if (name == "df" || std::find(argv.begin(), argv.end(), "iptables") != argv.end()) {
            return {"partial output\n", Error("exit status 4")};
        }
        return {"output of " + joined(argv) + "\n", Ok()};
    };
}

// Whole runs, with and without sar and sudo: what is started, stored and logged per row, and
// the five documents after the rows.
TEST(SystemInfo, RunsEveryRowAndStoresOnlySuccesses) {
    struct Case {
        bool hasSar;
        bool sudoWorks;
    } cases[] = {{false, false}, {true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "hasSar=" << c.hasSar << " sudoWorks=" << c.sudoWorks);
        auto host = ScriptedHost(hostCommands(c.sudoWorks));
        CollectorRun run(host);
        run.cfg.NorvaneFolder = "/mnt/data/my storage";
        run.cfg.HasSar = c.hasSar;

        EXPECT_EQ(SystemInfo().Run(run.cfg), Outcome::Collected("collected system information"));

        auto entries = run.Entries();
        auto records = run.LogRecords();
        auto started = host->Started();

        // Without sar and sudo: 27 rows, the six sudo rows twice each. With both: 33 rows, only
        // iptables twice (its sudo attempt fails too).
        EXPECT_EQ(started.size(), c.sudoWorks ? 34u : 33u);

        // The storage folder stays one argument.
        EXPECT_THAT(started, Contains(std::vector<std::string>{"ls", "-la", "/mnt/data/my storage"}));
        EXPECT_THAT(started, Contains(std::vector<std::string>{"xfs_info", "/mnt/data/my storage"}));
        EXPECT_EQ(entries["system/fs-permissions-storage-path.txt"].data, "output of ls -la /mnt/data/my storage\n");

        for (size_t i = 0; i < kSarFiles.size(); ++i) {
            if (c.hasSar) {
                EXPECT_EQ(entries["system/" + kSarFiles[i]].data, "output of " + kSarCommands[i] + "\n");
            } else {
                EXPECT_EQ(entries.count("system/" + kSarFiles[i]), 0u) << kSarFiles[i];
                EXPECT_THAT(records,
                            Contains("INFO\tsystem\tSkipping command " + kSarCommands[i] + ": sar is not available"));
            }
        }
        if (!c.hasSar) {
            for (const auto& argv : started) EXPECT_NE(argv.front(), "sar");
        }

        // A failing command stores nothing, even when it printed something.
        EXPECT_EQ(entries.count("system/df.txt"), 0u);
        EXPECT_THAT(records, Contains("ERROR\tsystem\tcommand failed: df.txt, `df -h`, exit status 4"));
        EXPECT_EQ(entries.count("system/iptables.txt"), 0u);

        if (c.sudoWorks) {
            EXPECT_EQ(entries["system/netstat-all.txt"].data, "output of sudo -n netstat -anp\n");
            EXPECT_THAT(records,
                        Contains("INFO\tsystem\tcommand completed: \"sudo -n netstat -anp\" -> netstat-all.txt"));
            EXPECT_THAT(started, Not(Contains(std::vector<std::string>{"netstat", "-anp"})));
        } else {
            EXPECT_EQ(entries["system/netstat-all.txt"].data, "output of netstat -anp\n");
            EXPECT_THAT(records, Contains("ERROR\tsystem\tcommand failed: netstat-all.txt, `sudo -n netstat -anp`, "
                                          "exit status 1"));
            EXPECT_THAT(records, Contains("INFO\tsystem\tcommand completed: \"netstat -anp\" -> netstat-all.txt"));
        }
        // Both attempts failed: two records, no file.
        EXPECT_THAT(records,
                    Contains("ERROR\tsystem\tcommand failed: iptables.txt, `sudo -n iptables -L -v -n`, exit status " +
                             std::string(c.sudoWorks ? "4" : "1")));
        EXPECT_THAT(records,
                    Contains("ERROR\tsystem\tcommand failed: iptables.txt, `iptables -L -v -n`, exit status 4"));
        EXPECT_EQ(entries["system/uname.txt"].data, "output of uname -a\n");

        // The facts documents, read from the real host.
        for (const char* name : {"runtime-sys-info.txt", "runtime-host-info.txt", "runtime-proc-info.txt",
                                 "runtime-cpu-info.txt", "runtime-cpu-time-stat.txt"}) {
            ASSERT_EQ(entries.count(std::string("system/") + name), 1u) << name;
            const std::string& text = entries[std::string("system/") + name].data;
            EXPECT_TRUE(nlohmann::json::accept(text)) << name;
            EXPECT_NE(text.back(), '\n') << name;
        }
        auto procs = nlohmann::json::parse(entries["system/runtime-proc-info.txt"].data);
        ASSERT_TRUE(procs.is_array());
        EXPECT_FALSE(procs.empty());
        EXPECT_THAT(entries["system/runtime-proc-info.txt"].data, StartsWith("[\n  {"));
        EXPECT_TRUE(nlohmann::json::parse(entries["system/runtime-host-info.txt"].data).is_object());
        auto cpus = nlohmann::json::parse(entries["system/runtime-cpu-info.txt"].data);
        ASSERT_TRUE(cpus.is_array());
        EXPECT_FALSE(cpus.empty());
        auto times = nlohmann::json::parse(entries["system/runtime-cpu-time-stat.txt"].data);
        ASSERT_EQ(times.size(), 1u);
        EXPECT_EQ(times[0]["cpu"], "cpu-total");
        EXPECT_THAT(nlohmann::json::parse(entries["system/runtime-sys-info.txt"].data).dump(), HasSubstr("linux"));
    }
}

// File rows: one match is copied as it is, several are combined with a header line each, none
// is logged and leaves the file out.
TEST(SystemInfo, FileRowsCopyOrCombine) {
    struct Case {
        std::vector<std::pair<std::string, std::string>> files;
        std::string expected;  // empty: no entry
        std::string record;
    } cases[] = {
        {{{"/etc/os-release", "NAME=Debian\n"}},
         "NAME=Debian\n",
         "INFO\tsystem\tcollected /etc/os-release as linux-release.txt"},
        {{{"/etc/os-release", "NAME=Ubuntu\n"}, {"/etc/lsb-release", "DISTRIB_ID=Ubuntu\n"}},
         "==> /etc/lsb-release <==\nDISTRIB_ID=Ubuntu\n\n==> /etc/os-release <==\nNAME=Ubuntu\n\n",
         "INFO\tsystem\tcombined contents of [/etc/lsb-release /etc/os-release] into linux-release.txt"},
        {{{"/etc/fstab", "x"}}, "", "ERROR\tsystem\tno files found for pattern /etc/*-release"},
    };
    for (const auto& c : cases) {
        auto host = ScriptedHost();
        for (const auto& [path, content] : c.files) host->WriteFile(path, content);
        CollectorRun run(host);
        auto logger = run.cfg.NewLogger("system");
        processFile({"linux-release.txt", "/etc/*-release"}, run.cfg, logger);
        auto entries = run.Entries();
        if (c.expected.empty()) {
            EXPECT_THAT(entries, IsEmpty());
        } else {
            EXPECT_EQ(entries["system/linux-release.txt"].data, c.expected);
        }
        EXPECT_THAT(run.LogRecords(), Contains(c.record));
    }
}

// A missing file named without a pattern logs the same way; present files keep their status.
TEST(SystemInfo, PlainFileRows) {
    auto host = ScriptedHost();
    auto mtime = std::chrono::system_clock::from_time_t(1700000000);
    host->WriteFile("/etc/fstab", "UUID=1 / ext4 defaults 0 1\n", mtime);
    CollectorRun run(host);
    auto logger = run.cfg.NewLogger("system");
    for (const auto& row : NewSystemFileTasks()) {
        if (row.Filename != "linux-release.txt") processFile(row, run.cfg, logger);
    }
    auto entries = run.Entries();
    EXPECT_EQ(entries["system/fstab.txt"].data, "UUID=1 / ext4 defaults 0 1\n");
    EXPECT_EQ(entries["system/fstab.txt"].mtime, 1700000000);
    EXPECT_EQ(entries.count("system/limits.txt"), 0u);
    auto records = run.LogRecords();
    EXPECT_THAT(records, Contains("ERROR\tsystem\tno files found for pattern /etc/security/limits.conf"));
    EXPECT_THAT(records, Contains("INFO\tsystem\tcollected /etc/fstab as fstab.txt"));
}

}  // namespace
}  // namespace gvx::collectors::systeminfo
