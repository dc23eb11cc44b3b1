/*
 * Tests the ZooKeeper statistics collector on an in-memory file system, with a fake Docker Engine
 * whose started containers act as the statistics tool and write their result files through their
 * mounts. Each test builds the ZkstatRun fixture: two ZooKeeper data folders under the storage
 * folder, a fake engine listing one unrelated image and the platform image, and a Config whose
 * bundle and log lie in /tmp. The tests run the collector, then check the bundle entries, the
 * order of Docker calls, each container's command and mounts, the log, and that /tmp/zk-stats is
 * gone. The parameterized cases break one thing each and check how the run ends.
 */
#include "collectors/zkstat/zkstat.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testsupport/outcome_printer.h"
#include "world/simulated/mem_fs.h"
#include "zkstat_fakes.h"

namespace gvx::collectors::zkstat {
namespace {

using ::testing::ElementsAre;
using testing::FakeDockerClient;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// The platform image every tool container is expected to run; replacing it with an image of
// another repository makes the run skip (no_platform_image).
const std::string kImage = "docker.example/norvane-gvx/gvx:3.7.0";
const std::string kStorage = "/mnt/data/gvx";
// Results of kR1 are expected under zk-stats/0 and those of kR2 under zk-stats/1.
const std::string kR1 = kStorage + "/r1/services/zookeeper/data";
const std::string kR2 = kStorage + "/r2/services/zookeeper/data";

class ZkstatRun : public ::testing::Test {
protected:
    // /tmp must exist before MakeConfig, which creates the bundle and the log there; the data
    // folders get a version-2 subfolder.
    ZkstatRun() {
        EXPECT_TRUE(mem.MkdirAll("/tmp", 01777));
        for (const auto& d : {kR1, kR2}) EXPECT_TRUE(mem.MkdirAll(d + "/version-2", 0755));
        host->docker->images = {FakeDockerClient::Image({"busybox:1.36"}), FakeDockerClient::Image({kImage})};
        cfg = testing::MakeConfig(host, "/tmp/bundle.tar.gz", "/tmp/diag.log");
        cfg.Basepath = "/tmp";
        cfg.NorvaneFolder = kStorage;
    }

    // A fresh collector on each call, so a test can run twice on the same cfg.
    Outcome Run() { return ZkstatCollector().Run(cfg); }
    // BundleEntries closes the bundle, so this belongs after the last Run of a test.
    std::map<std::string, std::string> Entries() { return testing::BundleEntries(cfg, "/tmp/bundle.tar.gz"); }
    // Sync comes first so the log file holds every line written so far; a missing log reads as "".
    std::string Log() {
        cfg.Sync();
        return world::ReadFile(mem, "/tmp/diag.log").value_or("");
    }

    // mem is declared before host because host is initialized from it, and members are initialized
    // in declaration order.
    world::MemMapFs mem;
    std::shared_ptr<testing::FakeHost> host = testing::ToolHost(mem);
    config::Config cfg;
};

// The fake tool writes "<command> of <input>", and nodetype-stats-csv appends its input's content,
// so the CSV entry nests the node-stats result; that intermediate zk-stats.csv never enters the
// bundle.
TEST_F(ZkstatRun, RunsTheToolThreeTimesPerDataFolderAndStoresTwoResults) {
    EXPECT_EQ(Run(), Outcome::Collected("collected ZooKeeper stats"));

    auto entries = Entries();
    std::map<std::string, std::string> expected = {
        {"diag/gvx/zk-stats/0/zk-nodetype-stats.csv",
         "nodetype-stats-csv of /tmp/zk-stats/0/zk-stats.csv <node-stats of " + kR1 + ">"},
        {"diag/gvx/zk-stats/0/translog.ndjson", "logs-stats of " + kR1},
        {"diag/gvx/zk-stats/1/zk-nodetype-stats.csv",
         "nodetype-stats-csv of /tmp/zk-stats/1/zk-stats.csv <node-stats of " + kR2 + ">"},
        {"diag/gvx/zk-stats/1/translog.ndjson", "logs-stats of " + kR2},
    };
    EXPECT_EQ(entries, expected);

    // Each container: made, waited for until removed, then started.
    const auto& d = *host->docker;
    // Two data folders times three tool commands gives 6 containers.
    ASSERT_EQ(d.created.size(), 6u);
    // One image listing, then create, wait and start for each container: 1 + 18 = 19 calls.
    ASSERT_EQ(d.calls.size(), 1 + 6 * 3u);
    EXPECT_EQ(d.calls[0], "images");
    for (size_t i = 0; i < 6; ++i) {
        const std::string id = "id" + std::to_string(i + 1);
        // The fake names containers id1, id2 and so on in creation order; the wait is set before
        // the start because AutoRemove may take an exited container away before a later wait could
        // find it.
        EXPECT_THAT(d.calls[1 + 3 * i], StartsWith("create zkstat_"));
        EXPECT_EQ(d.calls[2 + 3 * i], "wait " + id + " removed");
        EXPECT_EQ(d.calls[3 + 3 * i], "start " + id);
    }
    // cmd prepends the tool invocation to a command's arguments.
    const std::vector<std::string> tool = {"java", "-jar", "/norvane_cloud_apps/tools/zkstat.jar"};
    auto cmd = [&](std::vector<std::string> args) {
        auto c = tool;
        c.insert(c.end(), args.begin(), args.end());
        return c;
    };
    // /zk_data is the data folder and /diagnostics_output is /tmp, so the host file
    // /tmp/zk-stats/0/zk-stats.csv is /diagnostics_output/zk-stats/0/zk-stats.csv inside the
    // container.
    EXPECT_EQ(d.created[0].config.Cmd, cmd({"node-stats", "/zk_data", "/diagnostics_output/zk-stats/0/zk-stats.csv"}));
    EXPECT_EQ(d.created[1].config.Cmd, cmd({"nodetype-stats-csv", "/diagnostics_output/zk-stats/0/zk-stats.csv",
                                            "/diagnostics_output/zk-stats/0/zk-nodetype-stats.csv"}));
    EXPECT_EQ(d.created[2].config.Cmd,
              cmd({"logs-stats", "/zk_data", "/diagnostics_output/zk-stats/0/translog.ndjson"}));
    EXPECT_EQ(d.created[5].config.Cmd,
              cmd({"logs-stats", "/zk_data", "/diagnostics_output/zk-stats/1/translog.ndjson"}));
    for (size_t i = 0; i < 6; ++i) {
        const auto& c = d.created[i];
        // The three containers of folder 0 are all made before any of folder 1.
        const std::string& data = i < 3 ? kR1 : kR2;
        EXPECT_THAT(c.name, ::testing::MatchesRegex("zkstat_[0-9]+"));
        EXPECT_EQ(c.config.Image, kImage);
        EXPECT_TRUE(c.config.Entrypoint.empty());
        EXPECT_TRUE(c.config.Volumes.empty());
        // Containers remove themselves on exit, which is why the collector removes none after a
        // normal run.
        EXPECT_TRUE(c.hostConfig.AutoRemove);
        EXPECT_TRUE(c.hostConfig.Binds.empty());
        ASSERT_EQ(c.hostConfig.Mounts.size(), 2u);
        EXPECT_EQ(c.hostConfig.Mounts[0].Source, "/tmp");
        EXPECT_EQ(c.hostConfig.Mounts[0].Target, "/diagnostics_output");
        EXPECT_EQ(c.hostConfig.Mounts[1].Source, data);
        EXPECT_EQ(c.hostConfig.Mounts[1].Target, "/zk_data");
        for (const auto& m : c.hostConfig.Mounts) {
            EXPECT_EQ(m.Type, "bind");
            EXPECT_FALSE(m.ReadOnly);
        }
    }
    // The host is asked for a v1.24 client and then a v1.30 one, in that order.
    EXPECT_THAT(testing::ClientVersions(*host), ElementsAre("v1.24", "v1.30"));

    // Nothing stays behind in the temporary folder.
    EXPECT_FALSE(mem.Stat("/tmp/zk-stats").has_value());
    auto log = Log();
    // Log lines are tab-separated; the INFO line carries the logger name "zkstat logger".
    EXPECT_THAT(log, HasSubstr("\tINFO\tzkstat logger\tCollecting ZooKeeper statistics\n"));
    EXPECT_THAT(log, HasSubstr("\tCollecting ZooKeeper nodes stats from [" + kR1 + "]\n"));
    EXPECT_THAT(log, HasSubstr("\tCollecting ZooKeeper translog from [" + kR2 + "]\n"));
}

// Every container exits with status 1, yet the fake tool has already written its file, so the run
// still counts as collected.
TEST_F(ZkstatRun, ToolFailureStatusDoesNotMatterWhenItLeftItsFile) {
    host->docker->exitStatus = 1;
    EXPECT_EQ(Run(), Outcome::Collected("collected ZooKeeper stats"));
    EXPECT_EQ(Entries().at("diag/gvx/zk-stats/1/translog.ndjson"), "logs-stats of " + kR2);
}

// A wait that fails with ENOENT is taken as the container already being gone, so all four entries
// are still stored; a wait error of any other kind fails the run (wait_fails).
TEST_F(ZkstatRun, EngineVanishedContainerCountsAsRemoved) {
    host->docker->waitError = Error("Error response from the Docker Engine: no such container", ENOENT);
    EXPECT_EQ(Run(), Outcome::Collected("collected ZooKeeper stats"));
    EXPECT_EQ(Entries().size(), 4u);
}

// Only id1 is started before the failure; it is force-removed after that start, and no other
// container is removed.
TEST_F(ZkstatRun, ContainerThatFailedToStartIsRemovedAndOnlyThatOne) {
    host->docker->startError = Error("no such image");
    EXPECT_EQ(Run(), Outcome::Failed(Error("no such image")));
    const auto& calls = host->docker->calls;
    auto started = std::find(calls.begin(), calls.end(), "start id1");
    ASSERT_NE(started, calls.end());
    EXPECT_EQ(std::count_if(calls.begin(), calls.end(), [](const std::string& c) { return c.starts_with("remove"); }),
              1);
    EXPECT_NE(std::find(started, calls.end(), "remove id1 force"), calls.end());

    // Containers that ran remove themselves on exit: none is removed by the collector then.
    host->docker->startError.reset();
    host->docker->calls.clear();
    EXPECT_EQ(Run(), Outcome::Collected("collected ZooKeeper stats"));
    for (const auto& call : host->docker->calls) EXPECT_FALSE(call.starts_with("remove")) << call;
}

// How the run ends when something is missing or fails; `setup` breaks one thing.
struct OutcomeCase {
    // Also names the test instance through the name generator at the end of
    // INSTANTIATE_TEST_SUITE_P.
    const char* what;
    std::function<void(testing::FakeHost&, world::MemMapFs&)> setup;
    Outcome::Status status;
    std::string text;                  // a skip's summary, or the beginning of a failure's cause
    // Counted over the whole run; a failure in create leaves 0.
    size_t containers;                 // containers created
    // Names relative to that prefix, in the bundle map's sorted order.
    std::vector<std::string> entries;  // under diag/gvx/zk-stats/
};

class ZkstatOutcome : public ZkstatRun, public ::testing::WithParamInterface<OutcomeCase> {};

// Every case, skipped or failed, must still leave no /tmp/zk-stats behind.
TEST_P(ZkstatOutcome, EndsAsExpectedAndLeavesNoHostFolder) {
    GetParam().setup(*host, mem);
    const Outcome outcome = Run();
    EXPECT_EQ(outcome.status, GetParam().status);
    if (GetParam().status == Outcome::Status::Skipped) {
        EXPECT_EQ(outcome.summary, GetParam().text);
    } else {
        // The cause alone: it is shown as the collector's failure.
        EXPECT_EQ(outcome.summary, "");
        EXPECT_THAT(outcome.cause.message(), StartsWith(GetParam().text));
    }
    EXPECT_EQ(host->docker->created.size(), GetParam().containers);
    // The bundle lies in /tmp too, and is published by a rename there once it is closed.
    mem.SetPermissionChecks(false);
    std::vector<std::string> entries;
    for (const auto& [name, _] : Entries()) entries.push_back(name.substr(std::string("diag/gvx/zk-stats/").size()));
    EXPECT_EQ(entries, GetParam().entries);
    EXPECT_FALSE(mem.Stat("/tmp/zk-stats").has_value());
}

// Listing, image and client failures end the run before any container is made; tag_not_a_version
// fails even though kImage is still listed. In tool_leaves_no_translog the tool writes nothing for
// logs-stats, so folder 0's third container leaves no translog: the run fails on the stat after
// storing folder 0's CSV, having made 3 containers.
INSTANTIATE_TEST_SUITE_P(
    Cases, ZkstatOutcome,
    ::testing::Values(
        OutcomeCase{"no_data_folder",
                    [](auto&, auto& fs) { ASSERT_TRUE(fs.RemoveAll(kStorage)); },
                    Outcome::Status::Skipped,
                    "this host doesn't contain ZooKeeper data to analyze",
                    0,
                    {}},
        OutcomeCase{"image_list_fails",
                    [](auto& h, auto&) { h.docker->imageError = Error("connection refused"); },
                    Outcome::Status::Skipped,
                    "can NOT get a list of available docker images, skipping zkstat collection: connection refused",
                    0,
                    {}},
        OutcomeCase{
            "no_platform_image",
            [](auto& h, auto&) { h.docker->images = {FakeDockerClient::Image({"docker.example/other:3.7.0"})}; },
            Outcome::Status::Skipped,
            "an available GVX 3.0+ image is required for the `zkstats` to be collected in a host",
            0,
            {}},
        OutcomeCase{
            "tag_not_a_version",
            [](auto& h, auto&) { h.docker->images.push_back(FakeDockerClient::Image({"x/norvane-gvx:latest"})); },
            Outcome::Status::Failed,
            "invalid semantic version",
            0,
            {}},
        OutcomeCase{"no_docker_client",
                    [](auto& h, auto&) { h.dockerError = Error("bad endpoint"); },
                    Outcome::Status::Failed,
                    "bad endpoint",
                    0,
                    {}},
        OutcomeCase{"create_fails",
                    [](auto& h, auto&) { h.docker->createError = Error("name conflict"); },
                    Outcome::Status::Failed,
                    "name conflict",
                    0,
                    {}},
        OutcomeCase{"start_fails",
                    [](auto& h, auto&) { h.docker->startError = Error("no such image"); },
                    Outcome::Status::Failed,
                    "no such image",
                    1,
                    {}},
        OutcomeCase{"wait_fails",
                    [](auto& h, auto&) { h.docker->waitError = Error("engine went away"); },
                    Outcome::Status::Failed,
                    "engine went away",
                    1,
                    {}},
        OutcomeCase{"tool_leaves_no_translog",
                    [](auto& h, auto& fs) { h.docker->onStart = testing::StatisticsTool(fs, {"logs-stats"}); },
                    Outcome::Status::Failed,
                    "stat /tmp/zk-stats/0/translog.ndjson",
                    3,
                    {"0/zk-nodetype-stats.csv"}},
        OutcomeCase{"host_folder_cannot_be_made",
                    [](auto&, auto& fs) {
                        // With /tmp at 0555 and permission checks on, making /tmp/zk-stats is
                        // denied before any container is created.
                        ASSERT_TRUE(fs.Chmod("/tmp", 0555));
                        fs.SetPermissionChecks(true);
                    },
                    Outcome::Status::Failed,
                    "mkdir /tmp/zk-stats: permission denied",
                    0,
                    {}}),
    [](const auto& info) { return std::string(info.param.what); });

}  // namespace
}  // namespace gvx::collectors::zkstat
