// The system logs collector: which host files it selects, where they land in the bundle, and
// what it skips and logs on the way.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "collectors/systemlogs/file_collector.h"
#include "collectors/systemlogs/support/collector_harness.h"
#include "testsupport/outcome_printer.h"
#include "testsupport/temp_dir.h"
#include "world/real/real_world.h"

namespace gvx::collectors::systemlogs {
namespace {

using namespace std::chrono_literals;
using testing::CollectorRun;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using testing::ScriptedHost;
using ::testing::UnorderedElementsAreArray;

// The line shows the cause as well as carrying it.
const Outcome kNoFiles =
    Outcome::Failed("failed to collect host logs: ✕ no GVX log files for host", Error("✕ no GVX log files for host"));

std::vector<std::string> names(const std::map<std::string, testing::BundleEntry>& entries) {
    std::vector<std::string> out;
    for (const auto& [name, entry] : entries) out.push_back(name);
    return out;
}

std::vector<std::string> withLevel(const std::vector<std::string>& records, const std::string& level) {
    std::vector<std::string> out;
    for (const auto& r : records) {
        if (r.rfind(level + "\t", 0) == 0) out.push_back(r);
    }
    return out;
}

// Every kind of host path the platform keeps, read from a storage folder on disk: the selected
// files land at their mapped names with their content, the rest stay out.
TEST(SystemLogs, StorageFolderLandsAtMappedNames) {
    const std::string home = std::string(GVX_FIXTURES) + "/systemlogs/storage";
    CollectorRun run(world::RealWorld());
    run.cfg.NorvaneFolder = home;
    run.cfg.OlderThan = std::chrono::hours(24 * 365 * 100);  // checkout times do not matter here

    EXPECT_EQ(FileCollector().Run(run.cfg), Outcome::Collected("collected host logs for GVX"));

    auto entries = run.Entries();
    EXPECT_THAT(names(entries), UnorderedElementsAreArray({
                                    "ossidex/c1/i0/logs/gc.log",
                                    "vistrel/c2/i0/logs/v.log",
                                    "vistrel-x/i1/logs/x.log",
                                    "services/proxy/logs/proxy.log",
                                    "services/proxy/logs/archive/proxy.1.log",
                                    "services/zookeeper/data/stunnel.conf",
                                    "services/zookeeper/data/replicated.cfg.dynamic",
                                    "services/client-forwarder/ensemble-state-file.json",
                                    "services/logs/install.log",
                                    "services/x.log",
                                }));
    EXPECT_EQ(entries["ossidex/c1/i0/logs/gc.log"].data, "gc line\n");
    EXPECT_EQ(entries["services/x.log"].data, "x line\n");

    auto records = run.LogRecords();
    EXPECT_EQ(records.front(), "INFO\tlogs\tCollecting GVX log files");
    EXPECT_THAT(records, Contains("INFO\tlogs\tSkipping 0 byte file: proxy/logs/empty.log"));
    EXPECT_THAT(records, Contains("INFO\tlogs\tAdding log file: ossidex/c1/i0/logs/gc.log"));
    EXPECT_THAT(records, Contains("INFO\tlogs\tAdding log file: zookeeper/data/stunnel.conf"));
    EXPECT_THAT(withLevel(records, "WARN"), ElementsAre("WARN\tlogs\tTHIS SHOULD NOT HAPPEN, " + home + "/logs/x.log"));
    EXPECT_THAT(withLevel(records, "ERROR"), IsEmpty());
}

// The mapping of selected host paths to bundle entries, one case per branch and per pitfall of
// the greedy expressions.
TEST(SystemLogs, MapsHostPathsToBundleEntries) {
    struct Case {
        std::string hostPath;
        std::string entry;
    } cases[] = {
        {"/mnt/data/norvane/10.0.0.1/services/allocator/containers/ossidex/c1/i0/logs/gc.log",
         "ossidex/c1/i0/logs/gc.log"},
        {"/mnt/data/norvane/10.0.0.1/services/allocator/containers/vistrel/c2/i0/logs/v.log",
         "vistrel/c2/i0/logs/v.log"},
        {"/mnt/data/norvane/10.0.0.1/services/proxy/logs/proxy.log", "services/proxy/logs/proxy.log"},
        {"/mnt/data/norvane/10.0.0.1/services/zookeeper/data/stunnel.conf", "services/zookeeper/data/stunnel.conf"},
        {"/mnt/data/norvane/bootstrap-logs/bootstrap.log", "services/bootstrap.log"},
        {"/mnt/data/norvane/logs/x.log", "services/x.log"},
        // Only the start of the product name counts.
        {"/mnt/data/norvane/a/services/allocator/containers/vistrel-x/logs/v.log", "vistrel-x/logs/v.log"},
        // The last "/services/" wins.
        {"/mnt/data/norvane/a/services/runner/services/beat/logs/b.log", "services/beat/logs/b.log"},
        // Neither product: a plain service file.
        {"/mnt/data/norvane/a/services/allocator/containers/other/logs/o.log",
         "services/allocator/containers/other/logs/o.log"},
    };
    auto host = ScriptedHost();
    CollectorRun run(host);
    run.cfg.NorvaneFolder = "/mnt/data/norvane";
    run.cfg.OlderThan = 72h;
    Files files;
    std::vector<std::string> expected;
    for (const auto& c : cases) {
        host->WriteFile(c.hostPath, "content of " + c.hostPath + "\n", run.cfg.StartTime - 1h);
        files.push_back({*host->Stat(c.hostPath), c.hostPath});
        expected.push_back(c.entry);
    }

    EXPECT_TRUE(addToTar(files, run.cfg, run.cfg.NewLogger("logs")));

    auto entries = run.Entries();
    EXPECT_THAT(names(entries), UnorderedElementsAreArray(expected));
    for (const auto& c : cases) EXPECT_EQ(entries[c.entry].data, "content of " + c.hostPath + "\n") << c.entry;
    EXPECT_THAT(withLevel(run.LogRecords(), "WARN"),
                ElementsAre("WARN\tlogs\tTHIS SHOULD NOT HAPPEN, /mnt/data/norvane/logs/x.log"));
}

// The age limit at the run's start is inclusive; older files are named in a warning with the
// limit, how much older they are, and their path below the home folder.
TEST(SystemLogs, AgeLimitIsInclusive) {
    struct Case {
        std::string name;
        Duration age;
        std::string warning;  // empty when the file is kept
    } cases[] = {
        {"exact.log", 72h, ""},
        {"newer-than-start.log", -1h, ""},
        {"one-ms-older.log", 72h + 1ms, "Ignoring file: 72h0m0s threshold, 1ms too old, /logs/one-ms-older.log"},
        {"much-older.log", 72h + 2h + 3min + 4500ms + 999us,
         "Ignoring file: 72h0m0s threshold, 2h3m4.5s too old, /logs/much-older.log"},
    };
    auto host = ScriptedHost();
    CollectorRun run(host);
    run.cfg.NorvaneFolder = "/home/n";
    run.cfg.OlderThan = 72h;
    for (const auto& c : cases) host->WriteFile("/home/n/logs/" + c.name, "x", run.cfg.StartTime - c.age);

    EXPECT_EQ(FileCollector().Run(run.cfg), Outcome::Collected("collected host logs for GVX"));

    auto entries = run.Entries();
    auto records = run.LogRecords();
    for (const auto& c : cases) {
        if (c.warning.empty()) {
            EXPECT_EQ(entries.count("services/" + c.name), 1u) << c.name;
        } else {
            EXPECT_EQ(entries.count("services/" + c.name), 0u) << c.name;
            EXPECT_THAT(records, Contains("WARN\tlogs\t" + c.warning));
        }
    }
}

// Nothing to add: no folder, an empty folder, or only empty and old files.
TEST(SystemLogs, NoFileAddedFails) {
    auto host = ScriptedHost();
    host->WriteFile("/empty/.keep", "x");  // selected by nothing
    host->WriteFile("/skipped/logs/zero.log", "");
    host->WriteFile("/skipped/services/proxy/logs/old.log", "x", std::chrono::system_clock::now() - 1000h);
    struct Case {
        std::string home;
        std::vector<std::string> records;  // expected among the log's records
    } cases[] = {
        {"/missing", {"ERROR\tlogs\tError stat /missing: no such file or directory"}},
        {"/empty", {}},
        {"/skipped", {"INFO\tlogs\tSkipping 0 byte file: zero.log"}},
    };
    for (const auto& c : cases) {
        CollectorRun run(host);
        run.cfg.NorvaneFolder = c.home;
        run.cfg.OlderThan = 72h;
        EXPECT_EQ(FileCollector().Run(run.cfg), kNoFiles) << c.home;
        EXPECT_THAT(run.Entries(), IsEmpty()) << c.home;
        auto records = run.LogRecords();
        for (const auto& r : c.records) EXPECT_THAT(records, Contains(r)) << c.home;
        EXPECT_THAT(records, Not(Contains(HasSubstr("Adding log file")))) << c.home;
    }
}

// A folder the user may not list is reported once and passed over; its siblings are still
// collected, also those that come after it.
TEST(SystemLogs, UnreadableFolderIsSkipped) {
    auto host = ScriptedHost();
    host->WriteFile("/n/services/a/logs/a.log", "a");
    host->WriteFile("/n/services/b/logs/b.log", "b");
    host->WriteFile("/n/services/c/logs/c.log", "c");
    ASSERT_TRUE(host->fs.Chmod("/n/services/b", 0300));
    host->fs.SetPermissionChecks(true);
    CollectorRun run(host);
    run.cfg.NorvaneFolder = "/n";
    run.cfg.OlderThan = 72h;

    EXPECT_EQ(FileCollector().Run(run.cfg), Outcome::Collected("collected host logs for GVX"));

    EXPECT_THAT(names(run.Entries()), ElementsAre("services/a/logs/a.log", "services/c/logs/c.log"));
    EXPECT_THAT(withLevel(run.LogRecords(), "WARN"),
                ElementsAre("WARN\tlogs\tPermission denied for dir /n/services/b"));
}

// Runs the collector over `home` as the user nobody; 0 when only the unreadable folder
// services/b was passed over, with its one warning.
int collectAsNobody(const std::string& home) {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) return 2;
    CollectorRun run(world::RealWorld());
    run.cfg.NorvaneFolder = home;
    run.cfg.OlderThan = 72h;
    const Outcome outcome = FileCollector().Run(run.cfg);
    auto entries = names(run.Entries());
    auto warnings = withLevel(run.LogRecords(), "WARN");
    bool ok = outcome == Outcome::Collected("collected host logs for GVX") &&
              entries == std::vector<std::string>{"services/a/logs/a.log", "services/c/logs/c.log"} &&
              warnings == std::vector<std::string>{"WARN\tlogs\tPermission denied for dir " + home + "/services/b"};
    if (!ok) {
        std::fprintf(stderr, "%s\n%s\n%s\n", ::testing::PrintToString(outcome).c_str(),
                     ::testing::PrintToString(entries).c_str(), ::testing::PrintToString(warnings).c_str());
    }
    return ok ? 0 : 1;
}

// The same on the real file system, as an unprivileged user (needs root to become one).
TEST(SystemLogs, UnreadableFolderOnDiskAsUnprivilegedUser) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to switch to an unprivileged user";
    testsupport::TempDir dir("gvx-systemlogs");
    const std::string home = dir.Path("norvane");
    dir.WriteFile("norvane/services/a/logs/a.log", "a");
    dir.WriteFile("norvane/services/b/logs/b.log", "b");
    dir.WriteFile("norvane/services/c/logs/c.log", "c");
    namespace fs = std::filesystem;
    for (const auto& entry : fs::recursive_directory_iterator(dir.path())) {
        fs::permissions(entry.path(), entry.is_directory() ? fs::perms(0755) : fs::perms(0644));
    }
    fs::permissions(dir.path(), fs::perms(0755));
    fs::permissions(home + "/services/b", fs::perms(0311));
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    EXPECT_EXIT(std::_Exit(collectAsNobody(home)), ::testing::ExitedWithCode(0), "");
}

// Links are followed: a link to a file is collected under the link's own path, and a link back
// to a folder above it costs one error record instead of a walk that repeats itself until the
// path is too long.
TEST(SystemLogs, FollowsLinksButNotLoops) {
    testsupport::TempDir dir("gvx-systemlogs");
    const std::string home = dir.Path("norvane");
    dir.WriteFile("norvane/services/proxy/logs/proxy.log", "proxy\n");
    dir.WriteFile("elsewhere/real.txt", "linked\n");
    namespace fs = std::filesystem;
    fs::create_symlink(home, home + "/services/proxy/logs/up");   // back to the home folder
    fs::create_symlink(".", home + "/services/proxy/logs/self");  // to its own folder
    fs::create_symlink(dir.Path("elsewhere/real.txt"), home + "/services/proxy/logs/linked.log");
    CollectorRun run(world::RealWorld());
    run.cfg.NorvaneFolder = home;
    run.cfg.OlderThan = 72h;

    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(FileCollector().Run(run.cfg), Outcome::Collected("collected host logs for GVX"));
    EXPECT_LT(std::chrono::steady_clock::now() - started, 30s);

    auto entries = run.Entries();
    EXPECT_THAT(names(entries), ElementsAre("services/proxy/logs/linked.log", "services/proxy/logs/proxy.log"));
    // The link leads out of the home folder: kept as a link, its target never read.
    EXPECT_EQ(entries["services/proxy/logs/linked.log"].data, "");
    EXPECT_EQ(entries["services/proxy/logs/linked.log"].linkTarget, dir.Path("elsewhere/real.txt"));
    auto errors = withLevel(run.LogRecords(), "ERROR");
    ASSERT_EQ(errors.size(), 2u) << ::testing::PrintToString(errors);
    EXPECT_THAT(errors[0], HasSubstr(home + "/services/proxy/logs/self"));
    EXPECT_THAT(errors[1], HasSubstr(home + "/services/proxy/logs/up"));
    for (const auto& e : errors) EXPECT_EQ(e.rfind("ERROR\tlogs\tError ", 0), 0u) << e;
}

}  // namespace
}  // namespace gvx::collectors::systemlogs
