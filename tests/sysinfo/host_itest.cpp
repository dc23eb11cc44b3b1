// The provider's facts about the machine the tests run on, against the host's own tools.

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <fstream>

#include "base/json.h"
#include "sysinfo/support/shell.h"
#include "sysinfo/sysinfo.h"

namespace gvx::sysinfo {
namespace {

using testing::Shell;

// A value of /etc/os-release as the shell reads it (quotes and escapes resolved).
std::string osReleaseValue(const std::string& key) {
    // Sourcing the file in sh resolves quoting and escapes as the shell does, and printf '%s' adds
    // no trailing newline.
    return Shell(". /etc/os-release && printf '%s' \"$" + key + "\"");
}

// A fact error is reported but does not stop the comparisons, since the host is still returned
// with the facts it could read.
TEST(RealHost, FactsAgreeWithTheHostTools) {
    auto result = Host();
    ASSERT_TRUE(result.host) << (result.error ? result.error->message() : "");
    if (result.error) ADD_FAILURE() << "facts failed on this host: " << result.error->message();
    types::HostInfo info = result.host->Info();

    EXPECT_EQ(info.Architecture, Shell("uname -m"));
    EXPECT_EQ(info.KernelVersion, Shell("uname -r"));
    EXPECT_EQ(info.Hostname, Shell("uname -n"));

    // btime is boot time in whole seconds since the epoch, compared with BootTime truncated to
    // seconds.
    std::string btime = Shell("awk '$1 == \"btime\" {print $2}' /proc/stat");
    ASSERT_FALSE(btime.empty());
    ASSERT_TRUE(info.BootTime);
    EXPECT_EQ(std::chrono::duration_cast<std::chrono::seconds>(info.BootTime->time_since_epoch()).count(),
              std::stoll(btime));

    if (access("/proc/sys/kernel/arch", F_OK) == 0) {
        EXPECT_EQ(info.NativeArchitecture, Shell("cat /proc/sys/kernel/arch"));
    }
    // The machine id is taken from the first of the two files that can be read.
    EXPECT_EQ(info.UniqueID, Shell("cat /etc/machine-id 2>/dev/null || cat /var/lib/dbus/machine-id 2>/dev/null"));
    EXPECT_EQ(info.Timezone, Shell("date +%Z"));

    ASSERT_TRUE(info.MACs);
    // All-zero addresses are filtered out, so the host must omit them too; both lists are sorted,
    // so order does not matter.
    std::string macs = Shell("cat /sys/class/net/*/address 2>/dev/null | grep -v '^00:00:00:00:00:00$' | sort");
    std::vector<std::string> sorted = *info.MACs;
    std::sort(sorted.begin(), sorted.end());
    std::string joined;
    for (const auto& m : sorted) joined += (joined.empty() ? "" : "\n") + m;
    EXPECT_EQ(joined, macs);
    if (Shell("cat /sys/class/net/lo/operstate 2>/dev/null") != "") {
        EXPECT_NE(std::find(info.IPs.begin(), info.IPs.end(), "127.0.0.1/8"), info.IPs.end());
    }

    if (access("/etc/os-release", R_OK) == 0) {
        ASSERT_TRUE(info.OS);
        EXPECT_EQ(info.OS->Type, "linux");
        EXPECT_EQ(info.OS->Platform, osReleaseValue("ID"));
        EXPECT_EQ(info.OS->Name, osReleaseValue("NAME"));
        std::string version = osReleaseValue("VERSION");
        if (!version.empty()) {
            EXPECT_EQ(info.OS->Version, version);
        }
        std::string codename = osReleaseValue("VERSION_CODENAME");
        if (!codename.empty()) {
            EXPECT_EQ(info.OS->Codename, codename);
        }
        std::string versionID = osReleaseValue("VERSION_ID");
        // Major is compared with VERSION_ID's leading number (22 for 22.04) everywhere except in
        // the redhat family.
        if (!versionID.empty() && info.OS->Family != "redhat") {
            EXPECT_EQ(std::to_string(info.OS->Major), versionID.substr(0, versionID.find('.')));
        }
    }

    // The JSON starts with architecture and ends with id, or with timezone_offset_sec when the id
    // is empty and left out.
    nlohmann::ordered_json j = info;
    EXPECT_EQ(j.begin().key(), "architecture");
    EXPECT_EQ(std::prev(j.end()).key(), info.UniqueID.empty() ? "timezone_offset_sec" : "id");
}

// Four concurrent Host calls must agree on the OS JSON; a thread whose call fails leaves its slot
// empty, which then fails the comparison unless every call failed.
TEST(RealHost, SeveralReadersAtOnce) {
    std::vector<std::thread> threads;
    std::vector<std::string> names(4);
    for (size_t i = 0; i < names.size(); ++i) {
        threads.emplace_back([&, i] {
            auto r = Host();
            if (r.host) names[i] = DumpJSON(r.host->Info().OS ? nlohmann::ordered_json(*r.host->Info().OS) : nullptr);
        });
    }
    for (auto& t : threads) t.join();
    for (const auto& n : names) EXPECT_EQ(n, names.front());
}

}  // namespace
}  // namespace gvx::sysinfo
