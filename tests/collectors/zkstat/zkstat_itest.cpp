// The collector against a real Docker-API engine (scripts/services/podman.sh exports
// GVX_TEST_DOCKER_SOCKET and GVX_TEST_DOCKER_IMAGE). The platform image is played by an image
// made here from the small test image, whose `java` is a shell script writing the result files
// its arguments name.

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "collectors/zkstat/zkstat.h"
#include "testsupport/docker_test_engine.h"
#include "testsupport/outcome_printer.h"
#include "testsupport/temp_dir.h"
#include "world/real/os_fs.h"
#include "world/real/real_world.h"
#include "zkstat_fakes.h"

namespace gvx::collectors::zkstat {
namespace {

using namespace std::chrono_literals;

// java -jar <jar> <command> <input> <output>; the last run fails after writing its file.
constexpr const char* kToolScript = R"(#!/bin/sh
[ "$1 $2" = "-jar /norvane_cloud_apps/tools/zkstat.jar" ] || exit 2
case "$3" in
node-stats) ls "$4" > "$5" ;;
nodetype-stats-csv) { echo "type,count"; sed 's/$/,1/' "$4"; } > "$5" ;;
logs-stats) for f in $(ls "$4"); do echo "{\"file\":\"$f\"}"; done > "$5"; exit 3 ;;
*) exit 2 ;;
esac
)";

class ZkstatIT : public ::testing::Test {
protected:
    void SetUp() override {
        socket_ = testsupport::TestDockerSocket();
        if (socket_.empty()) {
            GVX_SKIP_WITHOUT_PEER(testsupport::kNoTestDockerEngine);
        }
        auto client = world::RealWorld()->NewClientWithOpts({"v1.24", "unix://" + socket_});
        ASSERT_TRUE(client.has_value()) << client.error().message();
        docker_ = *client;
        ctx_ = Context::WithTimeout(Context::Background(), 3min);
        // A version above any real platform's, so this image is the one chosen.
        image_ = fmt::format("localhost/norvane-gvx-zkstat-itest:999.0.{}", ::getpid());
        makeToolImage();
    }

    void TearDown() override {
        if (!image_.empty() && !socket_.empty())
            testsupport::EngineRequest(socket_, "DELETE", "/images/" + image_ + "?force=1");
    }

    // Commits a container of the test image in which /bin/java is the tool script.
    void makeToolImage() {
        world::ContainerConfig config;
        config.Image = testsupport::TestDockerImage();
        config.Env = {std::string("SCRIPT=") + kToolScript};
        config.Cmd = {"sh", "-c", "printf '%s' \"$SCRIPT\" > /bin/java && chmod 755 /bin/java"};
        auto created = docker_->ContainerCreate(ctx_, config, {}, nullptr, nullptr,
                                                fmt::format("gvx-zkstat-itest-build-{}", ::getpid()));
        ASSERT_TRUE(created.has_value()) << created.error().message();
        const std::string id = created->Id;
        Status started = docker_->ContainerStart(ctx_, id, {});
        ASSERT_TRUE(started.has_value()) << started.error().message();
        auto waited = docker_->ContainerWait(ctx_, id, "not-running").get();
        ASSERT_TRUE(waited.has_value()) << waited.error().message();
        ASSERT_EQ(waited->StatusCode, 0);
        auto colon = image_.rfind(':');
        bool committed = testsupport::EngineRequest(
            socket_, "POST",
            fmt::format("/commit?container={}&repo={}&tag={}", id, image_.substr(0, colon), image_.substr(colon + 1)));
        testsupport::EngineRequest(socket_, "DELETE", "/containers/" + id + "?force=1");
        ASSERT_TRUE(committed) << "cannot commit " << image_;
    }

    std::string socket_, image_;
    world::DockerClientPtr docker_;
    ContextPtr ctx_;
};

TEST_F(ZkstatIT, ToolResultsOfEveryDataFolderEnterTheBundle) {
    testsupport::TempDir dir("gvx-zkstat-itest");
    const std::string tmp = dir.Mkdir("tmp");
    // The second folder's name holds a ":", which must not confuse the mounts.
    dir.WriteFile("storage/r1/services/zookeeper/data/snapshot.0", "s");
    dir.WriteFile("storage/r2:x/services/zookeeper/data/log.1", "l");
    dir.WriteFile("storage/r2:x/services/zookeeper/data/log.2", "l");

    world::OsFs os;
    // The real host, with the Docker Engine on the test socket.
    auto host = std::make_shared<testsupport::FakeHost>(os);
    host->newDockerClient = [socket = socket_](const world::DockerClientOptions& options) {
        world::DockerClientOptions o = options;
        o.host = "unix://" + socket;
        return world::RealWorld()->NewClientWithOpts(o);
    };
    config::Config cfg = testing::MakeConfig(host, tmp + "/bundle.tar.gz", tmp + "/diag.log");
    cfg.Basepath = tmp;
    cfg.NorvaneFolder = dir.Path("storage");

    EXPECT_EQ(ZkstatCollector().Run(cfg), Outcome::Collected("collected ZooKeeper stats"));

    std::map<std::string, std::string> expected = {
        {"diag/gvx/zk-stats/0/zk-nodetype-stats.csv", "type,count\nsnapshot.0,1\n"},
        {"diag/gvx/zk-stats/0/translog.ndjson", "{\"file\":\"snapshot.0\"}\n"},
        {"diag/gvx/zk-stats/1/zk-nodetype-stats.csv", "type,count\nlog.1,1\nlog.2,1\n"},
        {"diag/gvx/zk-stats/1/translog.ndjson", "{\"file\":\"log.1\"}\n{\"file\":\"log.2\"}\n"},
    };
    EXPECT_EQ(testing::BundleEntries(cfg, tmp + "/bundle.tar.gz"), expected);
    EXPECT_FALSE(std::filesystem::exists(tmp + "/zk-stats"));

    // Every tool container is gone.
    world::ContainerListOptions all;
    all.All = true;
    all.Filters = {{"ancestor", {image_}}};
    auto left = docker_->ContainerList(ctx_, all);
    ASSERT_TRUE(left.has_value()) << left.error().message();
    EXPECT_TRUE(left->empty()) << left->size() << " containers of the tool image remain";
}

}  // namespace
}  // namespace gvx::collectors::zkstat
