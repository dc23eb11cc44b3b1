// The Engine client against a real Docker-API engine (podman serving the Docker API, started by
// scripts/services/podman.sh, which exports GVX_TEST_DOCKER_SOCKET and GVX_TEST_DOCKER_IMAGE).

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include "base/time_format.h"
#include "testsupport/docker_test_engine.h"
#include "testsupport/temp_dir.h"
#include "world/docker_stdcopy.h"
#include "world/real/docker_engine_client.h"

namespace gvx::world {
namespace {

using namespace std::chrono_literals;
using nlohmann::ordered_json;

// Binds to port 0 on loopback, so the kernel picks a free port, reads it back and closes the
// socket. The port could be taken again before the container binds it.
int freeTcpPort() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        ::close(fd);
        // Falls back to a fixed port when binding or reading the address fails.
        return 42191;
    }
    ::close(fd);
    return ntohs(addr.sin_port);
}

// Gives an empty string when the file cannot be read.
std::string readFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class DockerEngineIT : public ::testing::Test {
protected:
    void SetUp() override {
        socket_ = testsupport::TestDockerSocket();
        if (socket_.empty()) {
            GVX_SKIP_WITHOUT_PEER(testsupport::kNoTestDockerEngine);
        }
        image_ = testsupport::TestDockerImage();
        auto client = RealDocker().NewClientWithOpts(DockerClientOptions{"v1.24", "unix://" + socket_});
        ASSERT_TRUE(client.has_value()) << client.error().message();
        docker_ = *client;
        ctx_ = Context::WithTimeout(Context::Background(), 3min);
    }

    void TearDown() override {
        for (const auto& id : created_) testsupport::ForceRemoveContainer(socket_, id);
    }

    // The process id plus a process-wide counter keeps names apart between parallel test processes
    // and within one.
    std::string uniqueName(const std::string& what) {
        static std::atomic<int> counter{0};
        return fmt::format("gvx-itest-{}-{}-{}", ::getpid(), ++counter, what);
    }

    // Creates and starts a container; its id, or empty after a failed assertion.
    std::string run(const std::string& name, std::vector<std::string> cmd, HostConfig host = {},
                    ContainerConfig config = {}) {
        // Image and command are written into this call's copy of the config.
        config.Image = image_;
        config.Cmd = std::move(cmd);
        auto created = docker_->ContainerCreate(ctx_, config, host, nullptr, nullptr, name);
        EXPECT_TRUE(created.has_value()) << created.error().message();
        if (!created) return "";
        // The id is recorded before the start, so a container that fails to start is still
        // removed.
        created_.push_back(created->Id);
        Status started = docker_->ContainerStart(ctx_, created->Id, {});
        EXPECT_TRUE(started.has_value()) << started.error().message();
        return created->Id;
    }

    struct Logs {
        std::string out, err;
        Status status;
    };
    // Returns whatever StdCopy gathered along with its status. A logs call that fails leaves out
    // and err empty.
    Logs readLogs(const std::string& id, const std::string& since = "") {
        ContainerLogsOptions o;
        o.ShowStdout = o.ShowStderr = true;
        o.Since = since;
        Logs l;
        auto body = docker_->ContainerLogs(ctx_, id, o);
        if (!body) {
            l.status = body.error();
            return l;
        }
        l.status = StdCopy(l.out, l.err, **body);
        return l;
    }

    std::string socket_;
    std::string image_;
    DockerClientPtr docker_;
    ContextPtr ctx_;
    std::vector<std::string> created_;
};

TEST_F(DockerEngineIT, EngineDescribesItself) {
    auto version = docker_->ServerVersion(ctx_);
    ASSERT_TRUE(version.has_value()) << version.error().message();
    EXPECT_FALSE(version->Version.empty());
    EXPECT_FALSE(version->ApiVersion.empty());
    EXPECT_EQ(version->Document["Version"], version->Version);

    auto info = docker_->Info(ctx_);
    ASSERT_TRUE(info.has_value()) << info.error().message();
    EXPECT_GT(info->NCPU, 0);
    EXPECT_GT(info->MemTotal, 0);
    EXPECT_TRUE(info->Document.contains("OperatingSystem"));

    auto images = docker_->ImageList(ctx_, {});
    ASSERT_TRUE(images.has_value()) << images.error().message();
    bool found = false;
    for (const auto& i : *images) {
        for (const auto& tag : i.RepoTags) found = found || tag == image_;
    }
    EXPECT_TRUE(found) << image_ << " is not listed";
    EXPECT_EQ(ListDocument(*images).size(), images->size());
}

TEST_F(DockerEngineIT, RunningContainerSeenThroughEveryView) {
    testsupport::TempDir shared("gvx-itest-mount");
    const std::string name = uniqueName("views");
    const int hostPort = freeTcpPort();
    ContainerConfig config;
    config.Labels = {{"gvx.test", name}};
    config.ExposedPorts = {"2181/tcp"};
    HostConfig host;
    host.Binds = {shared.path() + ":/data"};
    host.PortBindings = {{"2181/tcp", {PortBinding{"", std::to_string(hostPort)}}}};
    const std::string id =
        run(name, {"sh", "-c", "echo to-out; echo to-err >&2; echo more-out; exec sleep 120"}, host, config);
    ASSERT_FALSE(id.empty());

    // Logs, demultiplexed, once the container has written them.
    Logs l;
    // Polls for up to 30 seconds, since the container may not have written its output yet when the
    // first read is made.
    for (auto end = std::chrono::steady_clock::now() + 30s; std::chrono::steady_clock::now() < end;) {
        l = readLogs(id);
        if (l.out == "to-out\nmore-out\n" && l.err == "to-err\n") break;
        std::this_thread::sleep_for(100ms);
    }
    EXPECT_TRUE(l.status.has_value()) << l.status.error().message();
    EXPECT_EQ(l.out, "to-out\nmore-out\n");
    EXPECT_EQ(l.err, "to-err\n");

    // "since" is honoured: nothing after a time to come, everything since an hour ago.
    auto now = std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now());
    // With Since an hour in the future nothing comes back; an hour in the past, everything does.
    auto future = readLogs(id, FormatRFC3339Nano(now + 1h));
    EXPECT_TRUE(future.status.has_value()) << future.status.error().message();
    EXPECT_EQ(future.out + future.err, "");
    auto past = readLogs(id, FormatRFC3339Nano(now - 1h));
    EXPECT_EQ(past.out, "to-out\nmore-out\n");
    EXPECT_EQ(past.err, "to-err\n");

    // The list of running containers, with the fields the program reads.
    auto list = docker_->ContainerList(ctx_, {});
    ASSERT_TRUE(list.has_value()) << list.error().message();
    const ContainerSummary* mine = nullptr;
    for (const auto& c : *list) {
        if (c.Id == id) mine = &c;
    }
    ASSERT_NE(mine, nullptr);
    ASSERT_FALSE(mine->Names.empty());
    // The engine lists names with a leading slash.
    EXPECT_EQ(mine->Names[0], "/" + name);
    EXPECT_EQ(mine->Labels.at("gvx.test"), name);
    ASSERT_FALSE(mine->Ports.empty());
    // The published host port and the container port from the bindings above.
    EXPECT_EQ(mine->Ports[0].PublicPort, hostPort);
    EXPECT_EQ(mine->Ports[0].PrivatePort, 2181);
    ASSERT_FALSE(mine->NetworkSettings.Networks.empty());
    EXPECT_FALSE(mine->NetworkSettings.Networks.begin()->second.Gateway.empty());
    ASSERT_EQ(mine->Mounts.size(), 1u);
    EXPECT_EQ(mine->Mounts[0].Source, shared.path());
    EXPECT_EQ(mine->Mounts[0].Destination, "/data");
    // Document holds the engine's raw JSON next to the parsed fields.
    EXPECT_EQ(mine->Document["Id"], id);

    ContainerListOptions byLabel;
    // A label filter must narrow the list to this one container.
    byLabel.Filters = {{"label", {"gvx.test=" + name}}};
    auto filtered = docker_->ContainerList(ctx_, byLabel);
    ASSERT_TRUE(filtered.has_value());
    ASSERT_EQ(filtered->size(), 1u);
    EXPECT_EQ((*filtered)[0].Id, id);

    // One statistics sample: a JSON document read to its end.
    auto stats = docker_->ContainerStats(ctx_, id, false);
    ASSERT_TRUE(stats.has_value()) << stats.error().message();
    std::string sample;
    ASSERT_TRUE(ReadAll(*stats->Body, sample).has_value());
    // Parsing without exceptions yields a discarded value for bad input, which fails is_object.
    auto doc = ordered_json::parse(sample, nullptr, false);
    ASSERT_TRUE(doc.is_object()) << sample;
    EXPECT_TRUE(doc.contains("cpu_stats")) << sample;

    // The process list.
    auto top = docker_->ContainerTop(ctx_, id, {});
    ASSERT_TRUE(top.has_value()) << top.error().message();
    EXPECT_FALSE(top->Titles.empty());
    bool sleeping = false;
    for (const auto& row : top->Processes) {
        for (const auto& cell : row) sleeping = sleeping || cell.find("sleep 120") != std::string::npos;
    }
    EXPECT_TRUE(sleeping) << "no sleep process among " << top->Processes.size();
}

TEST_F(DockerEngineIT, CreateStartAndWaitUntilRemoved) {
    struct MountCase {
        const char* title;
        bool structured;
    };
    // The same run, once with a bind given as text and once with a structured mount.
    for (const auto& c : {MountCase{"bind mount text", false}, MountCase{"structured mount", true}}) {
        SCOPED_TRACE(c.title);
        testsupport::TempDir out("gvx-itest-out");
        HostConfig host;
        host.AutoRemove = true;
        if (c.structured) {
            host.Mounts = {Mount{"bind", out.path(), "/out", false}};
        } else {
            host.Binds = {out.path() + ":/out"};
        }
        const std::string name = uniqueName("wait");
        // The short pause keeps the container alive until the wait request is in.
        const std::string id = run(name, {"sh", "-c", "sleep 1; echo done > /out/result; exit 3"}, host);
        ASSERT_FALSE(id.empty());
        auto waited = docker_->ContainerWait(ctx_, id, "removed");
        // wait_for bounds the wait, so a wait that never resolves fails the test instead of
        // blocking it.
        ASSERT_EQ(waited.wait_for(90s), std::future_status::ready);
        auto result = waited.get();
        ASSERT_TRUE(result.has_value()) << result.error().message();
        EXPECT_EQ(readFile(out.Path("result")), "done\n");

        ContainerListOptions all;
        all.All = true;
        // Even with All set, the name filter must find nothing once the container has been
        // removed.
        all.Filters = {{"name", {name}}};
        auto left = docker_->ContainerList(ctx_, all);
        ASSERT_TRUE(left.has_value());
        EXPECT_TRUE(left->empty()) << "the container was not removed";
    }
}

TEST_F(DockerEngineIT, MissingContainerIsAnError) {
    const std::string id = uniqueName("absent");
    auto waited = docker_->ContainerWait(ctx_, id, "removed").get();
    ASSERT_FALSE(waited.has_value());
    // Wait and logs must both report IsNotExist; top and start are only required to fail.
    EXPECT_TRUE(waited.error().IsNotExist()) << waited.error().message();
    auto l = readLogs(id);
    ASSERT_FALSE(l.status.has_value());
    EXPECT_TRUE(l.status.error().IsNotExist()) << l.status.error().message();
    EXPECT_FALSE(docker_->ContainerTop(ctx_, id, {}).has_value());
    EXPECT_FALSE(docker_->ContainerStart(ctx_, id, {}).has_value());
}

TEST_F(DockerEngineIT, StatisticsOfSeveralContainersAtOnce) {
    std::vector<std::string> ids;
    for (int i = 0; i < 3; ++i) {
        ids.push_back(run(uniqueName("stats"), {"sleep", "120"}));
        ASSERT_FALSE(ids.back().empty());
    }
    std::atomic<int> good{0};
    // One slot per thread, written only by that thread, so no lock is needed. The slots are joined
    // into the failure message.
    std::vector<std::string> errors(ids.size() * 2);
    std::vector<std::thread> samplers;
    for (size_t i = 0; i < ids.size() * 2; ++i) {
        samplers.emplace_back([&, i] {
            // i % 3 sends two concurrent samplers to each of the three containers.
            auto stats = docker_->ContainerStats(ctx_, ids[i % ids.size()], false);
            std::string sample;
            if (!stats) {
                errors[i] = stats.error().message();
            } else if (Status s = ReadAll(*stats->Body, sample); !s) {
                errors[i] = s.error().message();
            } else if (ordered_json::parse(sample, nullptr, false).is_object()) {
                ++good;
            }
        });
    }
    for (auto& t : samplers) t.join();
    // Every one of the six samples must be a JSON object read to its end.
    EXPECT_EQ(good.load(), static_cast<int>(ids.size() * 2)) << fmt::format("{}", fmt::join(errors, " | "));
}

}  // namespace
}  // namespace gvx::world
