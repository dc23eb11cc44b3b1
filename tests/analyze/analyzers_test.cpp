// Each built-in analyzer on small fixture bundles: a healthy case, a warn or fail case, and a
// bundle without its entries (skipped).

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "analyze/support/fixture_bundle.h"

namespace gvx::analyze {
namespace {

using testing::AnalyzeBytes;
using testing::BuildBundle;
using testing::Entries;
using testing::FindingsOf;
using ::testing::HasSubstr;

// One table-driven analyzer case: bundle entries to analyze and the finding expected from one
// analyzer.
struct Case {
    std::string name;
    std::string analyzer;
    Entries entries;
    Level level;           // expected level of the finding that matches `title`
    std::string title;     // a part of that finding's title
    std::string evidence;  // a part of its evidence text ("" when none is expected)
};

// Lets GoogleTest print a failing case by its name instead of as raw bytes.
std::ostream& operator<<(std::ostream& os, const Case& c) { return os << c.name; }

// The program's own log. The collection-health analyzer reads it, the disks cases take the storage
// folder from it, the unreachable engine case looks at it, and the service-logs analyzer leaves it
// out.
const std::string kLog = "gvx-diagnostics.log";

// One tab-separated record with a fixed time stamp; logRecord("ERROR", "system", "x") gives the
// time stamp, a tab, "ERROR", a tab, "system", a tab, "x" and a newline.
std::string logRecord(std::string_view level, std::string_view logger, std::string_view message) {
    return fmt::format("2025-03-05T02:06:11.123+0000\t{}\t{}\t{}\n", level, logger, message);
}

// Three INFO records with no problem in them. The first names the storage folder
// /mnt/data/norvane, which the disks cases expect on /mnt/data. The second is the evidence the
// unreachable engine case expects when there is no containers file.
const std::string kHealthyLog =
    logRecord("INFO", "init", "- Configuring GVX home folder: ✓ found /mnt/data/norvane for runner r1") +
    logRecord("INFO", "docker", "Collecting Docker information") +
    logRecord("INFO", "store.tar", "Finalizing /tmp/x.tar.gz");

// One NDJSON line describing a certificate read from a file; only Filename and NotAfter vary, and
// the trailing newline ends the record.
std::string certificate(std::string_view file, std::string_view notAfter) {
    return fmt::format(
               R"({{"Filename":"{}","Subject":"CN=node1","Issuer":"CN=ca","NotBefore":"2020-01-01 00:00:00 +0000 UTC","NotAfter":"{}","DNSNames":null}})",
               file, notAfter) +
           "\n";
}

// The header line of df output; each disks case appends its rows to it.
const std::string kDfHeader = "Filesystem      Size  Used Avail Use% Mounted on\n";

// One Docker container as a JSON object with a fixed Id; callers wrap one or more of these in
// "[...]".
std::string container(std::string_view name, std::string_view state, std::string_view status) {
    return fmt::format(R"({{"Id":"0123456789abcdef","Names":["{}"],"State":"{}","Status":"{}"}})", name, state, status);
}

// Thresholds the cases show: a certificate 20 days from expiry warns, 5 days fails; a disk at 88%
// warns, 97% fails; inodes at 99% fail; memory with 800 of 16000 MiB available is 5.0% and warns,
// 10500 of 16000 is 65.6% and passes; 250 outstanding ZooKeeper requests and 150.5 ms latency
// warn. Each analyzer also has a case with its entries absent, expecting a skipped finding whose
// title names the entry it looked for.
std::vector<Case> cases() {
    return {
        // Collection health.
        {"log without problems passes",
         "collection-health",
         {{kLog, kHealthyLog}},
         Level::pass,
         "no failed, timed-out or skipped step",
         ""},
        {"timed-out step fails",
         "collection-health",
         {{kLog, kHealthyLog + logRecord("ERROR", "gvx-api", "users.json, canceled by 30s timeout (took: 30.001s)")}},
         Level::fail,
         "gvx-api: a step timed out",
         "users.json, canceled by 30s timeout"},
        {"error records are counted per logger",
         "collection-health",
         {{kLog, kHealthyLog + logRecord("ERROR", "system", "command failed: a") +
                     logRecord("ERROR", "system", "command failed: b")}},
         Level::warn,
         "system: 2 ERROR records",
         "command failed: a"},
        {"warning records are counted per logger",
         "collection-health",
         {{kLog,
           kHealthyLog + logRecord("WARN", "certificates", "node:12443 does not support SSL certificate: refused")}},
         Level::warn,
         "certificates: 1 WARN record",
         "does not support SSL certificate"},
        {"skipped step warns",
         "collection-health",
         {{kLog, kHealthyLog + logRecord("INFO", "system", "Skipping command sar -d -p 1 5: sar is not available")}},
         Level::warn,
         "system: 1 collection step skipped",
         "sar is not available"},
        {"no log is skipped", "collection-health", {}, Level::skipped, "gvx-diagnostics.log", ""},

        // Certificates (now is 2025-03-05).
        {"valid certificate passes",
         "certificates",
         {{"system/certificates.ndjson", certificate("/a.pem", "2026-01-01 00:00:00 +0000 UTC")}},
         Level::pass,
         "1 certificate valid for 30 days or more",
         ""},
        {"expired certificate fails",
         "certificates",
         {{"system/certificates.ndjson", certificate("/a.pem", "2023-01-19 15:28:55 +0000 UTC")}},
         Level::fail,
         "certificate in /a.pem expired on 2023-01-19",
         "NotAfter=2023-01-19 15:28:55 +0000 UTC"},
        {"certificate within 30 days warns",
         "certificates",
         {{"system/certificates.ndjson", certificate("/a.pem", "2025-03-25 00:00:00 +0000 UTC")}},
         Level::warn,
         "expires on 2025-03-25, in 20 days",
         ""},
        {"certificate within 7 days fails",
         "certificates",
         {{"system/certificates.ndjson", certificate("/a.pem", "2025-03-10 00:00:00 +0000 UTC")}},
         Level::fail,
         "expires on 2025-03-10, in 5 days",
         ""},
        {"API endpoint certificate is named",
         "certificates",
         {{"system/certificates.ndjson",
           R"({"Hostname":"coord","Port":"12443","Subject":"CN=coord","Issuer":"CN=coord","NotBefore":"x","NotAfter":"2024-01-01 00:00:00 +0000 UTC","DNSNames":["coord"]})"
           "\n"}},
         Level::fail,
         "API endpoint certificate (coord:12443) expired",
         ""},
        {"no certificate records is skipped", "certificates", {}, Level::skipped, "system/certificates.ndjson", ""},

        // Disks.
        {"roomy disks pass and name the storage folder",
         "disks",
         {{"system/df.txt",
           kDfHeader + "/dev/sda1        50G   20G   30G  40% /\n/dev/sdb1       100G   10G   90G  10% /mnt/data\n"},
          {kLog, kHealthyLog}},
         Level::pass,
         "the storage folder /mnt/data/norvane is on /mnt/data, 10%",
         "/dev/sdb1"},
        {"disk above 85% warns",
         "disks",
         {{"system/df.txt", kDfHeader + "/dev/sda1        50G   44G   6G  88% /\n"}},
         Level::warn,
         "file system / has 88% of its space in use",
         "/dev/sda1"},
        {"storage disk above 95% fails and is named",
         "disks",
         {{"system/df.txt", kDfHeader + "/dev/sda1        50G   20G   30G  40% /\n/dev/mapper/very-long-volume-name\n  "
                                        "              100G   97G   3G  97% /mnt/data\n"},
          {kLog, kHealthyLog}},
         Level::fail,
         "file system /mnt/data has 97% of its space in use (it holds the storage folder /mnt/data/norvane)",
         "97%"},
        {"inodes above 95% fail",
         "disks",
         {{"system/df-inodes.txt",
           "Filesystem      Inodes  IUsed  IFree IUse% Mounted on\n/dev/sda1 100 99 1 99% /var/lib/docker\n"}},
         Level::fail,
         "file system /var/lib/docker has 99% of its inodes in use",
         ""},
        {"no df output is skipped", "disks", {{kLog, kHealthyLog}}, Level::skipped, "system/df.txt", ""},

        // Memory.
        {"plenty of memory passes",
         "memory",
         {{"system/top.txt",
           "top - 02:06:11 up 1 day\nMiB Mem :  16000.0 total,   1000.0 free,   5000.0 used,  10000.0 buff/cache\n"
           "MiB Swap:   2048.0 total,   2048.0 free,      0.0 used.  10500.0 avail Mem\n"}},
         Level::pass,
         "65.6% of memory available",
         ""},
        {"little memory available warns",
         "memory",
         {{"system/top.txt",
           "MiB Mem :  16000.0 total,   100.0 free,   15500.0 used,  400.0 buff/cache\n"
           "MiB Swap:   2048.0 total,   2048.0 free,      0.0 used.  800.0 avail Mem\n"}},
         Level::warn,
         "5.0% of memory available",
         "avail Mem"},
        {"swap in use warns",
         "memory",
         {{"system/top.txt",
           "MiB Mem :  16000.0 total,   100.0 free,   15500.0 used,  400.0 buff/cache\n"
           "MiB Swap:   2048.0 total,   1024.0 free,   1024.0 used.  8000.0 avail Mem\n"}},
         Level::warn,
         "swap in use: 1024 MiB",
         ""},
        {"oom kill fails",
         "memory",
         {{"system/dmesg.txt", "[Wed Mar  5 01:00:00 2025] Out of memory: Killed process 4242 (java) total-vm:1kB\n"}},
         Level::fail,
         "1 out-of-memory kill recorded by the kernel",
         "Killed process 4242"},
        {"no memory outputs is skipped", "memory", {}, Level::skipped, "system/top.txt", ""},

        // Docker.
        {"running containers pass",
         "docker",
         {{"system/docker-containers.json",
           "[" + container("/frc-runners-runner", "running", "Up 3 hours (healthy)") + "]"}},
         Level::pass,
         "1 container: none exited",
         ""},
        {"container exited with an error fails",
         "docker",
         {{"system/docker-containers.json",
           "[" + container("/frc-zookeeper", "exited", "Exited (137) 2 hours ago") + "]"}},
         Level::fail,
         "container /frc-zookeeper exited with status 137",
         "Status=Exited (137)"},
        {"restarting container fails",
         "docker",
         {{"system/docker-containers.json",
           "[" + container("/frc-proxy", "restarting", "Restarting (1) 5 seconds ago") + "]"}},
         Level::fail,
         "container /frc-proxy is restarting",
         ""},
        {"unhealthy container fails",
         "docker",
         {{"system/docker-containers.json", "[" + container("/frc-api", "running", "Up 5 minutes (unhealthy)") + "]"}},
         Level::fail,
         "container /frc-api is unhealthy",
         ""},
        {"unreachable engine fails",
         "docker",
         {{kLog, kHealthyLog}},
         Level::fail,
         "Docker Engine could not be reached",
         "Collecting Docker information"},
        {"no docker entries is skipped", "docker", {}, Level::skipped, "system/docker-containers.json", ""},

        // Platform.
        {"platform version is shown",
         "platform",
         {{"gvx/platform.json", R"({"version": "3.7.1"})"}},
         Level::pass,
         "platform version 3.7.1",
         "version=3.7.1"},
        {"unhealthy deployment fails",
         "platform",
         {{"gvx/deployments/d1/deployment.json", R"({"id": "d1", "name": "search", "healthy": false})"}},
         Level::fail,
         "deployment search (d1) is unhealthy",
         ""},
        {"healthy deployments pass",
         "platform",
         {{"gvx/deployments/d1/deployment.json", R"({"id": "d1", "name": "search", "healthy": true})"}},
         Level::pass,
         "1 deployment healthy",
         ""},
        {"expired licence fails",
         "platform",
         {{"gvx/license.json", R"({"license": {"expiry_date": "2025-01-01T00:00:00Z"}})"}},
         Level::fail,
         "the licence expired on 2025-01-01",
         ""},
        {"licence within 30 days warns",
         "platform",
         {{"gvx/license.json", R"({"expiry_date": 1742774400000})"}},
         Level::warn,
         "the licence expires on 2025-03-24, in 19 days",
         ""},
        {"unreachable coordinator fails",
         "platform",
         {{"system/clientforwarder-connectivity.json",
           R"([{"CoordinatorName":"c1","PortType":"client","Hostname":"10.0.0.1","Port":12181,"OpensslOutput":"connect:errno=111\nerror"},)"
           R"( {"CoordinatorName":"c1","PortType":"leader","Hostname":"10.0.0.1","Port":12888,"OpensslOutput":"CONNECTED(00000003)\n"}])"}},
         Level::fail,
         "coordinator c1 could not be reached on its forwarded client port 10.0.0.1:12181",
         "connect:errno=111"},
        {"no platform entries is skipped", "platform", {}, Level::skipped, "gvx/platform.json", ""},

        // ZooKeeper.
        {"leader passes",
         "zookeeper",
         {{"gvx/zookeeper-mntr.txt", "zk_version\t3.8\nzk_server_state\tleader\nzk_outstanding_requests\t0\n"}},
         Level::pass,
         "ZooKeeper server is leader",
         "zk_server_state leader"},
        {"server without a role fails",
         "zookeeper",
         {{"gvx/zookeeper-mntr.txt", "zk_server_state\tlooking\n"}},
         Level::fail,
         "ZooKeeper server is looking, neither leader nor follower",
         ""},
        {"many outstanding requests warn",
         "zookeeper",
         {{"gvx/zookeeper-mntr.txt", "zk_server_state\tfollower\nzk_outstanding_requests\t250\n"}},
         Level::warn,
         "ZooKeeper outstanding requests: 250",
         ""},
        {"high latency warns",
         "zookeeper",
         {{"gvx/zookeeper-mntr.txt", "zk_server_state\tfollower\nzk_avg_latency\t150.5\n"}},
         Level::warn,
         "ZooKeeper average latency: 150.5 ms",
         ""},
        {"no mntr is skipped", "zookeeper", {}, Level::skipped, "gvx/zookeeper-mntr.txt", ""},

        // Service logs.
        {"quiet logs pass",
         "service-logs",
         {{"services/zookeeper/logs/zookeeper.log", "2025-03-05 01:00:00 INFO started\n"}},
         Level::pass,
         "1 service without ERROR lines in 1 log entries",
         ""},
        {"error lines are counted per service",
         "service-logs",
         {{"services/proxy/logs/proxy.log",
           "2025-03-05 01:00:00 ERROR connection 17 to 10.0.0.4 lost\n2025-03-05 01:00:01 INFO ok\n2025-03-05 01:05:00 "
           "ERROR connection 42 to 10.0.0.5 lost\n"}},
         Level::warn,
         "service proxy: 2 ERROR lines in 1 log entry, first 2025-03-05 01:00:00, last 2025-03-05 01:05:00",
         "connection 17"},
        {"no service logs is skipped", "service-logs", {{kLog, kHealthyLog}}, Level::skipped, "services/*", ""},
    };
}

// Parameterized over cases(); each case runs as its own test.
class AnalyzerCases : public ::testing::TestWithParam<Case> {};

// Analyzes the case's bundle and checks that the named analyzer gave a finding with the expected
// title, level and evidence.
TEST_P(AnalyzerCases, GivesTheExpectedFinding) {
    const Case& c = GetParam();
    // Runs every analyzer on the bundle; only the named analyzer's findings are checked below.
    Report report = AnalyzeBytes(BuildBundle(c.entries));
    auto findings = FindingsOf(report, c.analyzer);
    // Every case expects at least one finding, skipped cases included.
    ASSERT_FALSE(findings.empty());
    const Finding* match = nullptr;
    // The loop does not stop at the first hit, so when several titles contain c.title, the last
    // one is checked.
    for (const auto& f : findings) {
        if (f.title.find(c.title) != std::string::npos) match = &f;
    }
    // One "level: title" line per finding, added to failure messages so a wrong or missing title
    // shows what was found instead.
    std::string all;
    for (const auto& f : findings) all += std::string(LevelName(f.level)) + ": " + f.title + "\n";
    ASSERT_NE(match, nullptr) << "no finding titled \"" << c.title << "\" among\n" << all;
    EXPECT_EQ(match->level, c.level) << all;
    // An empty evidence string skips the evidence check; otherwise the finding must carry evidence
    // containing it.
    if (!c.evidence.empty()) {
        ASSERT_TRUE(match->evidence.has_value());
        EXPECT_THAT(match->evidence->text, HasSubstr(c.evidence));
    }
    // For pass and skipped cases no other finding of the analyzer may fail either; warn and fail
    // cases do not check the others.
    if (c.level == Level::pass || c.level == Level::skipped) {
        for (const auto& f : findings) EXPECT_NE(f.level, Level::fail) << all;
    }
}

// Test names may hold only letters, digits and underscores, so every other character becomes '_':
// "timed-out step fails" becomes "timed_out_step_fails".
INSTANTIATE_TEST_SUITE_P(Builtin, AnalyzerCases, ::testing::ValuesIn(cases()), [](const auto& info) {
    std::string name;
    for (char ch : info.param.name) name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
    return name;
});

// 6 request lines, 4 disk lines and 5 lines of different kinds make 15 ERROR lines. Masking times,
// numbers and the id folds the request lines into one group of 6 and the disk lines into one of 4.
// The letters are not masked, so the five kinds remain five groups of 1 each. Only five detail
// lines are kept: the two large groups and three of the single ones, with kind a first among them.
TEST(ServiceLogs, ListsTheFiveMostFrequentMessagesWithNumbersIdsAndTimesMasked) {
    std::string log;
    for (int i = 0; i < 6; ++i)
        log += fmt::format("2025-03-05T01:00:0{}Z ERROR request {} for deployment 3f2a9c1b7e failed\n", i, 100 + i);
    for (int i = 0; i < 4; ++i) log += fmt::format("2025-03-05T02:00:0{}Z ERROR disk {} full\n", i, i);
    // Letters a to e give five different messages, each seen once.
    for (int i = 0; i < 5; ++i)
        log += fmt::format("2025-03-05T03:00:00Z ERROR message kind {}\n", std::string(1, static_cast<char>('a' + i)));
    Report report = AnalyzeBytes(BuildBundle({{"services/api/logs/api.log", log}}));
    auto findings = FindingsOf(report, "service-logs");
    ASSERT_EQ(findings.size(), 1u);
    const auto& f = findings[0];
    EXPECT_THAT(f.title, HasSubstr("service api: 15 ERROR lines"));
    EXPECT_THAT(f.title, HasSubstr("first 2025-03-05T01:00:00Z, last 2025-03-05T03:00:00Z"));
    ASSERT_EQ(f.details.size(), 5u);
    EXPECT_EQ(f.details[0], "6x <time> ERROR request <n> for deployment <id> failed");
    EXPECT_EQ(f.details[1], "4x <time> ERROR disk <n> full");
    EXPECT_EQ(f.details[2], "1x <time> ERROR message kind a");
}

// "ERRORS=0" and "no_ERROR" do not count because ERROR is joined to other word characters;
// "[ERROR]" counts because brackets are not. The trailing space in "1 ERROR line " keeps the check
// from matching "1 ERROR lines".
TEST(ServiceLogs, ErrorMustBeAWordOfItsOwn) {
    Report report =
        AnalyzeBytes(BuildBundle({{"services/api/logs/api.log", "INFO ERRORS=0\nINFO no_ERROR here\n[ERROR] real\n"}}));
    auto findings = FindingsOf(report, "service-logs");
    ASSERT_EQ(findings.size(), 1u);
    EXPECT_THAT(findings[0].title, HasSubstr("1 ERROR line "));
}

// An ERROR record in the program's own log must not turn into a service finding; the analyzer
// gives only its skipped finding.
TEST(ServiceLogs, TheProgramsOwnLogIsNotAServiceLog) {
    Report report = AnalyzeBytes(BuildBundle({{kLog, logRecord("ERROR", "system", "command failed")}}));
    auto findings = FindingsOf(report, "service-logs");
    ASSERT_EQ(findings.size(), 1u);
    EXPECT_EQ(findings[0].level, Level::skipped);
}

// The value assigned in the environment variable on the ERROR line must appear neither in the
// evidence nor in any detail line.
TEST(ServiceLogs, QuotedLinesAreRedacted) {
    Report report = AnalyzeBytes(
        BuildBundle({{"services/runner/logs/runner.log",
                      "2025-03-05 01:00:00 ERROR bad env TORVE_ZK_READWRITE=admin:s3cr3t in container\n"}}));
    auto findings = FindingsOf(report, "service-logs");
    ASSERT_EQ(findings.size(), 1u);
    ASSERT_TRUE(findings[0].evidence.has_value());
    EXPECT_THAT(findings[0].evidence->text, ::testing::Not(HasSubstr("s3cr3t")));
    for (const auto& d : findings[0].details) EXPECT_THAT(d, ::testing::Not(HasSubstr("s3cr3t")));
}

// 60 exited containers give 60 fail findings. The list is cut to kMaxFindingsPerAnalyzer, and its
// last entry reports the 36 not listed, so 24 are listed and kMaxFindingsPerAnalyzer is 25. The
// summary entry is checked to be at the fail level too.
TEST(Findings, ManyFindingsOfOneAnalyzerAreCappedWithTheWorstKept) {
    std::string containers = "[";
    // A comma goes before every object but the first, giving a valid JSON array.
    for (int i = 0; i < 60; ++i)
        containers += (i ? "," : "") + container(fmt::format("/c{}", i), "exited", "Exited (1) now");
    containers += "]";
    Report report = AnalyzeBytes(BuildBundle({{"system/docker-containers.json", containers}}));
    auto findings = FindingsOf(report, "docker");
    ASSERT_EQ(findings.size(), kMaxFindingsPerAnalyzer);
    EXPECT_THAT(findings.back().title, HasSubstr("36 more findings not listed"));
    for (const auto& f : findings) EXPECT_EQ(f.level, Level::fail);
}

}  // namespace
}  // namespace gvx::analyze
