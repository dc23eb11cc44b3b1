// The collector against a real Docker-API engine (podman serving the Docker API, started by
// scripts/services/podman.sh, which exports GVX_TEST_DOCKER_SOCKET and GVX_TEST_DOCKER_IMAGE).
// The engine may run other tests' containers at the same time: everything here looks only at the
// containers this test made, and removes only those.

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "collectors/docker/container_pieces.h"
#include "collectors/docker/docker_collector.h"
#include "collectors/docker/support/bundle_under_test.h"
#include "testsupport/docker_test_engine.h"
#include "testsupport/fake_docker.h"
#include "testsupport/fake_host.h"
#include "testsupport/outcome_printer.h"
#include "world/docker_stdcopy.h"
#include "world/real/docker_engine_client.h"

namespace gvx::collectors::docker {
namespace {

using namespace std::chrono_literals;
using nlohmann::ordered_json;

// Each test gets a fake host with real files that reaches Docker through the test engine, its own
// engine client for making containers, and a bundle that gathers what the collector writes.
class DockerCollectorIT : public ::testing::Test {
protected:
    void SetUp() override {
        socket_ = testsupport::TestDockerSocket();
        // An empty socket means no test engine was started, so the test is skipped.
        if (socket_.empty()) {
            GVX_SKIP_WITHOUT_PEER(testsupport::kNoTestDockerEngine);
        }
        image_ = testsupport::TestDockerImage();
        // The collector takes its client from the host, as in a run; here the host's Engine is
        // the test engine.
        host_->newDockerClient = [socket = socket_](const world::DockerClientOptions& options) {
            return world::RealDocker().NewClientWithOpts(
                world::DockerClientOptions{options.apiVersion, "unix://" + socket});
        };
        auto client = host_->newDockerClient(world::DockerClientOptions{});
        ASSERT_TRUE(client.has_value()) << client.error().message();
        docker_ = *client;
        cfg_.World = host_;
        cfg_.StartTime = std::chrono::system_clock::now();
        cfg_.OlderThan = 1h;
        // Bounds the fixture's own engine calls to five minutes.
        ctx_ = Context::WithTimeout(Context::Background(), 5min);
    }

    void TearDown() override {
        // Only IDs this test created are removed, because other tests may share the engine.
        for (const auto& id : created_) testsupport::ForceRemoveContainer(socket_, id);
    }

    // Creates and starts a container that writes known lines and then stays up.
    std::string start(const std::string& name, std::map<std::string, std::string> labels, bool writesStderr) {
        world::ContainerConfig config;
        config.Image = image_;
        config.Labels = std::move(labels);
        // The command prints known lines, one of them optionally on stderr, then execs sleep, so
        // the container stays running for the collector's top and stats calls.
        config.Cmd = {"sh", "-c",
                      std::string("echo out-line-1; ") + (writesStderr ? "echo err-line-1 >&2; " : "") +
                          "echo out-line-2; exec sleep 300"};
        auto created = docker_->ContainerCreate(ctx_, config, {}, nullptr, nullptr, name);
        EXPECT_TRUE(created.has_value()) << created.error().message();
        if (!created) return "";
        // The ID is kept before the start, so TearDown removes the container even if starting
        // fails; an empty return marks a failed create.
        created_.push_back(created->Id);
        Status started = docker_->ContainerStart(ctx_, created->Id, {});
        EXPECT_TRUE(started.has_value()) << started.error().message();
        return created->Id;
    }

    // Waits until the container's last line is in its log.
    void awaitLogs(const std::string& id) {
        // Polls up to 100 × 100 ms = 10 s; StdCopy splits the engine's multiplexed log stream into
        // stdout and stderr.
        for (int i = 0; i < 100; ++i) {
            world::ContainerLogsOptions o;
            o.ShowStdout = o.ShowStderr = true;
            auto body = docker_->ContainerLogs(ctx_, id, o);
            std::string out, err;
            if (body) (void)world::StdCopy(out, err, **body);
            if (out.find("out-line-2") != std::string::npos) return;
            std::this_thread::sleep_for(100ms);
        }
        ADD_FAILURE() << "container " << id << " wrote nothing";
    }

    std::string socket_, image_;
    std::shared_ptr<testsupport::FakeHost> host_ = std::make_shared<testsupport::FakeHost>(testsupport::RealFiles());
    config::Config cfg_ = config::Config::New();
    // Declared after cfg_, so it is built from a config that is already initialised.
    dockertest::BundleUnderTest bundle_{cfg_};
    world::DockerClientPtr docker_;
    ContextPtr ctx_;
    std::vector<std::string> created_;
};

TEST_F(DockerCollectorIT, CollectsTheEnginesViewAndEachPlatformContainersData) {
    // The process ID makes names and labels unique to this run, so the checks never pick up
    // another test's containers.
    const std::string tag = fmt::format("dcit{}", ::getpid());
    const std::string service =
        start("frc-" + tag + "-svc", {{kRunnerNameLabel, tag + "svc"}, {kVersionLabel, "3.7.0-latest"}}, true);
    const std::string instance = start("fac-" + tag + "-inst",
                                       {{kKindLabel, "ossidex"},
                                        {kClusterIDLabel, tag},
                                        {kInstanceIDLabel, "instance-0000000001"},
                                        {kTypeVersionLabel, "8.1.0"}},
                                       true);
    // With no runner or kind label this container is in the other-platform case, and its folder is
    // expected to be named tag + "other".
    const std::string other = start("frc-" + tag + "-" + tag + "other", {{kVersionLabel, "3.7.0"}}, false);
    // No platform prefix and no labels: nothing of this container may reach the bundle, as the
    // last check shows.
    const std::string foreign = start(tag + "-not-platform", {}, true);
    ASSERT_FALSE(service.empty() || instance.empty() || other.empty() || foreign.empty());
    // Waiting for each log means the collector reads complete logs.
    for (const auto& id : created_) awaitLogs(id);

    DockerCollector collector;
    EXPECT_EQ(collector.Run(cfg_), Outcome::Collected("collected Docker info and logs"));
    // The collector made exactly one client, asking for API version v1.24.
    ASSERT_EQ(host_->DockerOptions().size(), 1u);
    EXPECT_EQ(host_->DockerOptions()[0].apiVersion, "v1.24");

    const auto& entries = bundle_.Entries();
    auto containers = ordered_json::parse(bundle_.Entry("system/docker-containers.json"));
    // The engine also lists other tests' containers, so the check only requires that ours are
    // present.
    for (const auto& id : created_) {
        bool listed = false;
        for (const auto& c : containers) listed = listed || c["Id"] == id;
        EXPECT_TRUE(listed) << id;
    }
    bool hasImage = false;
    for (const auto& image : ordered_json::parse(bundle_.Entry("system/docker-repository.json"))) {
        for (const auto& t : image.value("RepoTags", ordered_json::array())) hasImage = hasImage || t == image_;
    }
    EXPECT_TRUE(hasImage) << bundle_.Entry("system/docker-repository.json");
    auto info = ordered_json::parse(bundle_.Entry("system/docker-info.json"));
    EXPECT_GT(info.value("NCPU", 0), 0);
    auto version = ordered_json::parse(bundle_.Entry("system/docker-server-version.json"));
    EXPECT_FALSE(version.value("Version", "").empty());

    // Five samples of each of ours.
    auto stats = ordered_json::parse(bundle_.Entry("system/docker-stats.json"));
    // Each of our containers needs an entry with five runs, each holding a stats object.
    for (const auto& id : created_) {
        bool found = false;
        for (const auto& s : stats) {
            if (s["ContainerID"] != id) continue;
            found = true;
            EXPECT_EQ(s["Runs"].size(), 5u) << id << ": " << bundle_.Log();
            for (const auto& r : s["Runs"]) EXPECT_TRUE(r["Stats"].is_object());
        }
        EXPECT_TRUE(found) << id;
    }

    // {:.12} cuts the ID to its first 12 characters, as entry names use them.
    const std::string ossidexStem =
        fmt::format("ossidex/{}/instance-0000000001/{:.12}_ossidex-8.1.0.log", tag, instance);
    const std::string serviceStem = fmt::format("services/{0}svc/{0}svc_3.7.0_{1:.12}", tag, service);
    const std::string otherFolder = fmt::format("services/{0}other/{0}other_3.7.0_{1:.12}/", tag, other);
    // The other container's folder ends in "/", so appending a suffix names a file inside it.
    for (const auto& stem : {serviceStem, ossidexStem, otherFolder}) {
        EXPECT_EQ(bundle_.Entry(stem + ".stdout.log"), "out-line-1\nout-line-2\n") << stem;
        auto top = ordered_json::parse(bundle_.Entry(stem + ".top"));
        EXPECT_FALSE(top["Titles"].empty()) << stem << ": " << top;
        EXPECT_NE(top["Processes"].dump().find("sleep"), std::string::npos) << stem << ": " << top;
    }
    EXPECT_EQ(bundle_.Entry(serviceStem + ".stderr.log"), "err-line-1\n");
    EXPECT_EQ(bundle_.Entry(ossidexStem + ".stderr.log"), "err-line-1\n");
    // The other container wrote nothing to stderr, and no stderr entry is expected for it.
    EXPECT_EQ(entries.count(otherFolder + ".stderr.log"), 0u);
    // No entry name may contain the first 12 characters of the foreign container's ID.
    for (const auto& [name, _] : entries) EXPECT_EQ(name.find(foreign.substr(0, 12)), std::string::npos) << name;
}

}  // namespace
}  // namespace gvx::collectors::docker
