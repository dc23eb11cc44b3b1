/*
 * Checks the Linux host provider on fixture roots: Host with Hostfs set to a fixture tree or to a
 * writable copy of one, and the single fact readers Containerized, NativeArchitecture, MachineID
 * and BootTime on temporary roots. A Host result can carry both a host and an error: failed facts
 * are joined into that error in reader order while their fields stay empty, and a missing
 * /proc/stat leaves no host at all. BootTime keeps its first success for a root, so later reads,
 * including those made through Host, return that value.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "base/json.h"
#include "sysinfo/providers/linux/boot_time.h"
#include "sysinfo/providers/linux/host_facts.h"
#include "sysinfo/support/host_tree.h"
#include "sysinfo/sysinfo.h"
#include "sysinfo/types/errors.h"
#include "testsupport/temp_dir.h"

namespace gvx::sysinfo {
namespace {

using testing::FixtureRoot;
using testing::HostCopy;
using testing::ScopedTimeZone;

// Member names in their stored order, which ordered_json keeps as inserted.
std::vector<std::string> memberNames(const nlohmann::ordered_json& j) {
    std::vector<std::string> names;
    for (const auto& item : j.items()) names.push_back(item.key());
    return names;
}

TEST(Host, ReadsEveryFactOfAFixtureHost) {
    // XYZ-1 is a POSIX TZ string: zone XYZ, one hour east of UTC, hence the offset of 3600 and the
    // +01:00 in the boot time.
    ScopedTimeZone tz("XYZ-1");
    auto result = Host({.Hostfs = FixtureRoot("ubuntu-host")});
    ASSERT_TRUE(result.host);
    EXPECT_FALSE(result.error) << result.error->message();
    types::HostInfo info = result.host->Info();

    EXPECT_EQ(info.NativeArchitecture, "x86_64");
    // The fixture's btime is 1700000000 seconds.
    EXPECT_EQ(info.BootTime, SysNanos(std::chrono::seconds(1700000000)));
    EXPECT_EQ(info.Containerized, std::optional<bool>(false));
    ASSERT_TRUE(info.OS);
    EXPECT_EQ(info.OS->Platform, "ubuntu");
    EXPECT_EQ(info.Timezone, "XYZ");
    EXPECT_EQ(info.TimezoneOffsetSec, 3600);
    EXPECT_EQ(info.UniqueID, "4c4c4544004b3510804cb4c04f4d3732");
    // Facts from system calls are there whatever the root.
    EXPECT_FALSE(info.Architecture.empty());
    EXPECT_FALSE(info.KernelVersion.empty());
    EXPECT_FALSE(info.Hostname.empty());
    EXPECT_TRUE(info.MACs.has_value());

    nlohmann::ordered_json j = info;
    // The order of the members is fixed; ip appears only when the host has addresses, and those
    // come from the real machine.
    std::vector<std::string> names = {"architecture", "native_architecture", "boot_time", "containerized", "name"};
    if (!info.IPs.empty()) names.push_back("ip");
    for (const char* n : {"kernel_version", "mac", "os", "timezone", "timezone_offset_sec", "id"}) names.push_back(n);
    EXPECT_EQ(memberNames(j), names);
    // Boot time is rendered in local time with the zone's offset.
    EXPECT_EQ(j["boot_time"], "2023-11-14T23:13:20+01:00");
    EXPECT_EQ(DumpJSONCompact(j["os"]),
              R"({"type":"linux","family":"debian","platform":"ubuntu","name":"Ubuntu",)"
              R"j("version":"22.04.3 LTS (Jammy Jellyfish)","major":22,"minor":4,"patch":3,"codename":"jammy"})j");
}

TEST(Host, ContainerHostWithoutMachineIDOrArchFile) {
    // With no arch file, amd64 is derived from the version banner, and with no machine id UniqueID
    // is empty, so the id member is left out.
    auto result = Host({.Hostfs = FixtureRoot("centos7-host")});
    ASSERT_TRUE(result.host);
    EXPECT_FALSE(result.error) << result.error->message();
    types::HostInfo info = result.host->Info();
    EXPECT_EQ(info.NativeArchitecture, "amd64");
    EXPECT_EQ(info.Containerized, std::optional<bool>(true));
    EXPECT_EQ(info.UniqueID, "");
    ASSERT_TRUE(info.OS);
    EXPECT_EQ(info.OS->Minor, 9);
    nlohmann::ordered_json j = info;
    EXPECT_FALSE(j.contains("id"));
    EXPECT_EQ(j["containerized"], true);
}

TEST(Host, FailedFactsAreJoinedAndLeaveTheirFieldsEmpty) {
    // Each case damages a fresh copy of the fixture, builds the exact joined error for that copy's
    // root, and checks which fields were left empty.
    struct Case {
        const char* what;
        std::function<void(const HostCopy&)> breakIt;
        std::function<std::string(const std::string& root)> wantError;
        std::function<void(const types::HostInfo&, const nlohmann::ordered_json&)> check;
    };
    const Case cases[] = {
        {"unreadable cgroups", [](const HostCopy& h) { h.Remove("proc/1/cgroup"), h.Mkdir("proc/1/cgroup"); },
         [](const std::string& r) {
             return "failed to read process cgroups: read " + r + "/proc/1/cgroup: is a directory";
         },
         [](const types::HostInfo& info, const nlohmann::ordered_json& j) {
             // An unknown containerized state is an empty optional, and it is left out of the
             // JSON.
             EXPECT_FALSE(info.Containerized);
             EXPECT_FALSE(j.contains("containerized"));
             EXPECT_TRUE(info.OS);  // the other facts are still read
             EXPECT_FALSE(info.UniqueID.empty());
         }},
        {"unreadable arch file",
         [](const HostCopy& h) { h.Remove("proc/sys/kernel/arch"), h.Mkdir("proc/sys/kernel/arch"); },
         [](const std::string& r) {
             return "failed to read kernel arch: read " + r + "/proc/sys/kernel/arch: is a directory";
         },
         [](const types::HostInfo& info, const nlohmann::ordered_json& j) {
             // The empty native architecture is still written to the JSON as an empty string, not
             // left out.
             EXPECT_EQ(info.NativeArchitecture, "");
             EXPECT_EQ(j["native_architecture"], "");
         }},
        {"no arch file and an unreadable version banner",
         [](const HostCopy& h) { h.Remove("proc/sys/kernel/arch"), h.Mkdir("proc/version"); },
         [](const std::string& r) {
             // With the arch file missing, the version banner is read, so its failure is the one
             // reported.
             return "failed to read kernel version: read " + r + "/proc/version: is a directory";
         },
         [](const types::HostInfo& info, const nlohmann::ordered_json&) { EXPECT_EQ(info.NativeArchitecture, ""); }},
        {"unreadable machine id", [](const HostCopy& h) { h.Remove("etc/machine-id"), h.Mkdir("etc/machine-id"); },
         [](const std::string& r) {
             return "failed to read " + r + "/etc/machine-id: read " + r + "/etc/machine-id: is a directory";
         },
         [](const types::HostInfo&, const nlohmann::ordered_json& j) { EXPECT_FALSE(j.contains("id")); }},
        {"redhat family without a release file",
         [](const HostCopy& h) { h.Write("etc/os-release", "ID=centos\nNAME=CentOS\nVERSION=7\n"); },
         [](const std::string& r) {
             return "no valid /etc/<distrib>-release file found: no release file in " + r + "/etc";
         },
         [](const types::HostInfo& info, const nlohmann::ordered_json& j) {
             EXPECT_FALSE(info.OS);
             EXPECT_TRUE(j.contains("os"));
             EXPECT_TRUE(j["os"].is_null());
         }},
        {"no btime line", [](const HostCopy& h) { h.Write("proc/stat", "cpu  1 2 3 4\n"); },
         [](const std::string& r) { return "no btime line in " + r + "/proc/stat"; },
         [](const types::HostInfo& info, const nlohmann::ordered_json& j) {
             EXPECT_FALSE(info.BootTime);
             EXPECT_EQ(j["boot_time"], "0001-01-01T00:00:00Z");
         }},
        {"two failures, in reader order",
         [](const HostCopy& h) {
             h.Remove("etc/machine-id"), h.Mkdir("etc/machine-id");
             h.Remove("proc/1/cgroup"), h.Mkdir("proc/1/cgroup");
         },
         [](const std::string& r) {
             // Errors are joined with a newline in the order the readers run: cgroups before
             // machine id.
             return "failed to read process cgroups: read " + r + "/proc/1/cgroup: is a directory\nfailed to read " +
                    r + "/etc/machine-id: read " + r + "/etc/machine-id: is a directory";
         },
         [](const types::HostInfo&, const nlohmann::ordered_json&) {}},
    };
    for (const auto& c : cases) {
        // A fresh copy per case keeps one case's damage from reaching the next.
        HostCopy host("ubuntu-host");
        c.breakIt(host);
        auto result = Host({.Hostfs = host.root()});
        ASSERT_TRUE(result.host) << c.what;
        ASSERT_TRUE(result.error) << c.what;
        EXPECT_EQ(result.error->message(), c.wantError(host.root())) << c.what;
        types::HostInfo info = result.host->Info();
        c.check(info, nlohmann::ordered_json(info));
    }
}

TEST(Host, NoHostWithoutProcStat) {
    testsupport::TempDir root("gvx-host");
    root.WriteFile("etc/os-release", "ID=debian\n");
    auto result = Host({.Hostfs = root.path()});
    // Without /proc/stat there is no host at all, rather than a host with empty facts.
    EXPECT_FALSE(result.host);
    ASSERT_TRUE(result.error);
    EXPECT_EQ(result.error->message(),
              "failed to read proc stat: open " + root.path() + "/proc/stat: no such file or directory");
}

TEST(HostFacts, Containerized) {
    // Pairs of PID 1's cgroup content (or no file) and the expected answer: no file, the root and
    // init.scope give false, while session, docker, lxc and kubepods paths give true.
    const std::pair<std::optional<std::string>, bool> cases[] = {
        {std::nullopt, false},
        {"0::/init.scope\n", false},
        {"0::/\n", false},
        {"0::/user.slice/user-1000.slice/session-2.scope\n", true},
        {"12:pids:/docker/3f2a\n0::/\n", true},
        {"1:name=systemd:/lxc/web01\n", true},
        {"0::/kubepods/burstable/pod1234/abcd", true},
    };
    for (const auto& [content, want] : cases) {
        testsupport::TempDir root("gvx-cg");
        root.Mkdir("proc");
        // Without content the file is absent, and that gives false, not an error.
        if (content) root.WriteFile("proc/1/cgroup", *content);
        auto got = providers::linuxos::Containerized(root.Path("proc"));
        ASSERT_TRUE(got) << got.error().message();
        EXPECT_EQ(*got, want) << content.value_or("(absent)");
    }
}

TEST(HostFacts, NativeArchitecture) {
    struct Case {
        std::optional<std::string> arch, version;
        std::string want;
    };
    // A trimmed arch file takes precedence over the banner. Otherwise an x86_64 or amd64 in the
    // banner gives amd64, aarch64 or arm64 gives aarch64, and any other banner, or none, gives an
    // empty string.
    const Case cases[] = {
        {"aarch64\n\n", "Linux version 6.1 x86_64", "aarch64"},
        {"x86_64", std::nullopt, "x86_64"},
        {std::nullopt, "Linux version 5.15.0-91-generic (buildd@amd64-builder)", "amd64"},
        {std::nullopt, "Linux version 4.18.0-477.el8.x86_64", "amd64"},
        {std::nullopt, "Linux version 6.8.0-1008-raspi aarch64", "aarch64"},
        {std::nullopt, "Linux version 6.1.0-arm64", "aarch64"},
        {std::nullopt, "Linux version 6.5.0 ppc64le", ""},
        {std::nullopt, std::nullopt, ""},
    };
    for (const auto& c : cases) {
        testsupport::TempDir root("gvx-arch");
        root.Mkdir("proc");
        if (c.arch) root.WriteFile("proc/sys/kernel/arch", *c.arch);
        if (c.version) root.WriteFile("proc/version", *c.version);
        auto got = providers::linuxos::NativeArchitecture(root.Path("proc"));
        // A missing file is not an error here; the result is just empty.
        ASSERT_TRUE(got) << got.error().message();
        EXPECT_EQ(*got, c.want) << c.arch.value_or("-") << " / " << c.version.value_or("-");
    }
}

TEST(HostFacts, MachineIDTakesTheFirstFileThatExists) {
    testsupport::TempDir root("gvx-id");
    // No file at all is a not-implemented error, not an empty id.
    auto none = providers::linuxos::MachineID(root.path());
    ASSERT_FALSE(none);
    EXPECT_TRUE(types::IsNotImplemented(none.error()));

    // Files are added from the lowest priority up, each new one taking over; surrounding
    // whitespace is trimmed, so a tab and spaces around second are dropped.
    root.WriteFile("var/db/dbus/machine-id", "third\n");
    EXPECT_EQ(providers::linuxos::MachineID(root.path()).value_or(""), "third");
    root.WriteFile("var/lib/dbus/machine-id", "\tsecond \n");
    EXPECT_EQ(providers::linuxos::MachineID(root.path()).value_or(""), "second");
    root.WriteFile("etc/machine-id", "first\n");
    EXPECT_EQ(providers::linuxos::MachineID(root.path()).value_or(""), "first");
}

TEST(BootTime, FirstSuccessIsKeptFailuresAreNot) {
    HostCopy host("ubuntu-host");
    const std::string proc = host.root() + "/proc";
    host.Write("proc/stat", "cpu  1 2 3 4\n");
    // A failure keeps nothing, so a later good file is still read.
    EXPECT_FALSE(providers::linuxos::BootTime(proc));

    host.Write("proc/stat", "cpu  1 2 3 4\nbtime 1234567890\n");
    auto first = providers::linuxos::BootTime(proc);
    ASSERT_TRUE(first) << first.error().message();
    EXPECT_EQ(*first, SysNanos(std::chrono::seconds(1234567890)));

    // Once kept, the first value survives both a changed and a removed file.
    host.Write("proc/stat", "cpu  1 2 3 4\nbtime 1000\n");
    EXPECT_EQ(providers::linuxos::BootTime(proc).value_or(SysNanos{}), *first);
    host.Remove("proc/stat");
    EXPECT_EQ(providers::linuxos::BootTime(proc).value_or(SysNanos{}), *first);
    // The host reads /proc/stat itself, but its boot time is the kept one.
    host.Write("proc/stat", "cpu  1 2 3 4\nbtime 1000\n");
    auto result = Host({.Hostfs = host.root()});
    ASSERT_TRUE(result.host);
    EXPECT_EQ(result.host->Info().BootTime, *first);
}

// Eight threads read the same fresh copy at once and must all see the fixture's 1700000000
// seconds.
TEST(BootTime, SafeFromSeveralTasks) {
    HostCopy host("ubuntu-host");
    std::vector<std::thread> threads;
    std::vector<SysNanos> seen(8);
    for (size_t i = 0; i < seen.size(); ++i) {
        threads.emplace_back(
            [&, i] { seen[i] = providers::linuxos::BootTime(host.root() + "/proc").value_or(SysNanos{}); });
    }
    for (auto& t : threads) t.join();
    for (const auto& s : seen) EXPECT_EQ(s, SysNanos(std::chrono::seconds(1700000000)));
}

}  // namespace
}  // namespace gvx::sysinfo
