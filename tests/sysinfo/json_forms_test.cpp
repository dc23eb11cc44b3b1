/*
 * Checks the JSON forms of the host and runtime records: member names and order, how unset
 * optional members are written, time stamps in the local zone and HTML-unsafe characters escaped.
 * The expected strings are exact, so any change of a key, of the order or of indentation fails
 * these tests.
 */
#include <gtest/gtest.h>

#include <sched.h>

#include "base/json.h"
#include "release/metadata.h"
#include "sysinfo/support/host_tree.h"
#include "sysinfo/sysinfo.h"

namespace gvx::sysinfo::types {
namespace {

TEST(HostInfoJSON, AllMembersInOrder) {
    // The zone rule "XYZ-1" puts local time one hour ahead of UTC. So 1709273702 s, which is
    // 2024-03-01T06:15:02Z, prints as 07:15:02+01:00, and the 450 ms shows as ".45" with its
    // trailing zero dropped.
    testing::ScopedTimeZone tz("XYZ-1");
    HostInfo info;
    info.Architecture = "x86_64";
    info.NativeArchitecture = "x86_64";
    info.BootTime = SysNanos(std::chrono::seconds(1709273702) + std::chrono::milliseconds(450));
    info.Containerized = false;
    info.Hostname = "node<1>";
    info.IPs = {"10.0.0.5/24", "fe80::1/64"};
    info.KernelVersion = "6.1.0";
    info.MACs = std::vector<std::string>{"52:54:00:12:34:56"};
    info.OS = OSInfo{"linux", "debian", "debian", "Debian", "12 (bookworm)", 12, 0, 0, "b1", "bookworm"};
    info.Timezone = "XYZ";
    info.TimezoneOffsetSec = 3600;
    info.UniqueID = "abc";
    // Some keys differ from the member names: Hostname is "name", IPs "ip", MACs "mac" and
    // UniqueID "id".
    EXPECT_EQ(DumpJSON(info),
              R"j({
  "architecture": "x86_64",
  "native_architecture": "x86_64",
  "boot_time": "2024-03-01T07:15:02.45+01:00",
  "containerized": false,
  "name": "node\u003c1\u003e",
  "ip": [
    "10.0.0.5/24",
    "fe80::1/64"
  ],
  "kernel_version": "6.1.0",
  "mac": [
    "52:54:00:12:34:56"
  ],
  "os": {
    "type": "linux",
    "family": "debian",
    "platform": "debian",
    "name": "Debian",
    "version": "12 (bookworm)",
    "major": 12,
    "minor": 0,
    "patch": 0,
    "build": "b1",
    "codename": "bookworm"
  },
  "timezone": "XYZ",
  "timezone_offset_sec": 3600,
  "id": "abc"
})j");
}

// With a default record, containerized, ip and id are left out entirely, while mac and os are
// written as null. The zero time prints in UTC as year 1.
TEST(HostInfoJSON, OptionalMembersLeftOutOrNull) {
    HostInfo info;
    EXPECT_EQ(DumpJSONCompact(info),
              R"({"architecture":"","native_architecture":"","boot_time":"0001-01-01T00:00:00Z","name":"",)"
              R"("kernel_version":"","mac":null,"os":null,"timezone":"","timezone_offset_sec":0})");
    // An empty but present list must give [] rather than null, so "set and empty" stays distinct
    // from "unset".
    info.MACs = std::vector<std::string>{};
    info.OS = OSInfo{"linux", "", "x", "", "", 0, 0, 0, "", ""};
    // Converting to ordered_json keeps the declared member order, which the key lookups and the
    // compact dumps rely on.
    nlohmann::ordered_json j = info;
    EXPECT_EQ(DumpJSONCompact(j["mac"]), "[]");
    EXPECT_EQ(DumpJSONCompact(j["os"]),
              R"({"type":"linux","family":"","platform":"x","name":"","version":"","major":0,"minor":0,"patch":0})");
}

// max_procs must equal the number of CPUs in the calling thread's affinity mask, not the machine's
// total. The arch and version come from the build metadata.
TEST(RuntimeInfo, BuildFactsAndProcessorCount) {
    RuntimeInfo info = GetRuntimeInfo();
    release::Metadata build = release::NewMetadata("", "", "", {});
    cpu_set_t set;
    CPU_ZERO(&set);
    ASSERT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
    EXPECT_EQ(DumpJSONCompact(info), fmt::format(R"({{"os":"linux","arch":"{}","max_procs":{},"version":"{}"}})",
                                                 build.Architecture, CPU_COUNT(&set), build.ToolchainVersion));
#if defined(__x86_64__)
    // On x86_64 builds the architecture is reported as "amd64", not as the kernel's name.
    EXPECT_EQ(info.Arch, "amd64");
#endif
}

}  // namespace
}  // namespace gvx::sysinfo::types
