#pragma once
// Stand-ins for the ZooKeeper statistics collector's unit tests: a host whose file system is
// any FileSystem (in memory or a temporary folder) and whose Docker Engine is a fake that plays
// the statistics tool by writing its result files through the mounts it was given.

#include <gtest/gtest.h>

#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "config/config.h"
#include "store/tar/tarball.h"
#include "testsupport/bundle_contents.h"
#include "world/fs_util.h"
#include "world/world.h"

namespace gvx::collectors::zkstat::testing {

struct CreatedContainer {
    std::string name;
    world::ContainerConfig config;
    world::HostConfig hostConfig;
};

class FakeDocker : public world::DockerClient {
public:
    explicit FakeDocker(world::FileSystem& fs) : fs_(fs) {}

    // --- What the test sets up.
    std::vector<world::ImageSummary> images;
    std::optional<Error> listError, createError, startError, waitError;
    // Tool commands ("node-stats", ...) that end without writing their result file.
    std::set<std::string> toolWritesNothing;
    int64_t exitStatus = 0;

    // --- What the collector did.
    std::vector<std::string> calls;  // "create <name>", "wait <condition>", "start", "remove <id>"
    std::vector<CreatedContainer> created;

    static world::ImageSummary Image(std::vector<std::string> tags) {
        world::ImageSummary i;
        i.RepoTags = std::move(tags);
        return i;
    }

    std::string ClientVersion() override { return "v1.24"; }

    Result<world::ContainerCreateResponse> ContainerCreate(const ContextPtr&, const world::ContainerConfig& config,
                                                           const world::HostConfig& hostConfig,
                                                           const world::NetworkingConfig* networking,
                                                           const world::Platform* platform,
                                                           const std::string& name) override {
        std::lock_guard lock(mutex_);
        EXPECT_EQ(networking, nullptr);
        EXPECT_EQ(platform, nullptr);
        calls.push_back("create " + name);
        if (createError) return *createError;
        created.push_back({name, config, hostConfig});
        return world::ContainerCreateResponse{"id" + std::to_string(created.size()), {}};
    }

    Status ContainerStart(const ContextPtr&, const std::string& id, const world::ContainerStartOptions&) override {
        std::lock_guard lock(mutex_);
        calls.push_back("start " + id);
        if (startError) return *startError;
        playTool(created.back());
        return Ok();
    }

    Status ContainerRemove(const ContextPtr&, const std::string& id, bool force) override {
        std::lock_guard lock(mutex_);
        calls.push_back("remove " + id + (force ? " force" : ""));
        return Ok();
    }

    world::ContainerWaitFuture ContainerWait(const ContextPtr&, const std::string& id,
                                             const std::string& condition) override {
        std::lock_guard lock(mutex_);
        calls.push_back("wait " + id + " " + condition);
        std::promise<Result<world::ContainerWaitResponse>> p;
        if (waitError) {
            p.set_value(*waitError);
        } else {
            p.set_value(world::ContainerWaitResponse{exitStatus, std::nullopt});
        }
        return p.get_future();
    }

    Result<std::vector<world::ImageSummary>> ImageList(const ContextPtr&, const world::ImageListOptions&) override {
        std::lock_guard lock(mutex_);
        calls.push_back("images");
        if (listError) return *listError;
        return images;
    }

    Result<std::vector<world::ContainerSummary>> ContainerList(const ContextPtr&,
                                                               const world::ContainerListOptions&) override {
        return Error("not expected");
    }
    Result<world::BodyReaderPtr> ContainerLogs(const ContextPtr&, const std::string&,
                                               const world::ContainerLogsOptions&) override {
        return Error("not expected");
    }
    Result<world::ContainerStatsResponse> ContainerStats(const ContextPtr&, const std::string&, bool) override {
        return Error("not expected");
    }
    Result<world::ContainerTopResponse> ContainerTop(const ContextPtr&, const std::string&,
                                                     const std::vector<std::string>&) override {
        return Error("not expected");
    }
    Result<world::SystemInfo> Info(const ContextPtr&) override { return Error("not expected"); }
    Result<world::SystemVersion> ServerVersion(const ContextPtr&) override { return Error("not expected"); }

private:
    // A container path as the host sees it through the container's mounts.
    static std::string hostPath(const CreatedContainer& c, const std::string& path) {
        for (const auto& m : c.hostConfig.Mounts) {
            if (path == m.Target) return m.Source;
            if (path.rfind(m.Target + "/", 0) == 0) return m.Source + path.substr(m.Target.size());
        }
        ADD_FAILURE() << path << " is outside the container's mounts";
        return "/nowhere";
    }

    // The tool: java -jar <jar> <command> <input> <output>. Each result names its input.
    void playTool(const CreatedContainer& c) {
        const auto& cmd = c.config.Cmd;
        if (cmd.size() != 6) return;
        if (toolWritesNothing.count(cmd[3]) != 0) return;
        std::string input = hostPath(c, cmd[4]);
        std::string content = cmd[3] + " of " + input;
        if (cmd[3] == "nodetype-stats-csv") {
            auto nodes = world::ReadFile(fs_, input);
            content += nodes ? " <" + *nodes + ">" : " (input missing)";
        }
        EXPECT_TRUE(world::WriteFile(fs_, hostPath(c, cmd[5]), content, 0644));
    }

    world::FileSystem& fs_;
    std::mutex mutex_;
};

// A host: the file system given, the fake Engine, and the client options asked for. Like a
// Config it offers no lstat, so walks follow symbolic links. Stat can be made to fail for
// chosen paths.
class FakeWorld : public world::World {
public:
    explicit FakeWorld(world::FileSystem& fs) : docker(std::make_shared<FakeDocker>(fs)), fs_(fs) {}

    std::shared_ptr<FakeDocker> docker;
    std::vector<std::string> clientVersions;
    std::optional<Error> clientError;
    std::map<std::string, Error> statErrors;

    Result<world::DockerClientPtr> NewClientWithOpts(const world::DockerClientOptions& options) override {
        clientVersions.push_back(options.apiVersion);
        if (clientError) return *clientError;
        return world::DockerClientPtr(docker);
    }
    Result<world::FileInfo> Stat(const std::string& path) override {
        if (auto it = statErrors.find(path); it != statErrors.end()) return it->second;
        return fs_.Stat(path);
    }

    Status Chmod(const std::string& p, uint32_t m) override { return fs_.Chmod(p, m); }
    Status Chown(const std::string& p, int u, int g) override { return fs_.Chown(p, u, g); }
    Status Chtimes(const std::string& p, world::TimePoint a, world::TimePoint m) override {
        return fs_.Chtimes(p, a, m);
    }
    Result<world::FilePtr> Create(const std::string& p) override { return fs_.Create(p); }
    Status Mkdir(const std::string& p, uint32_t perm) override { return fs_.Mkdir(p, perm); }
    Status MkdirAll(const std::string& p, uint32_t perm) override { return fs_.MkdirAll(p, perm); }
    std::string Name() const override { return fs_.Name(); }
    Result<world::FilePtr> Open(const std::string& p) override { return fs_.Open(p); }
    Result<world::FilePtr> OpenFile(const std::string& p, int f, uint32_t perm) override {
        return fs_.OpenFile(p, f, perm);
    }
    Status Remove(const std::string& p) override { return fs_.Remove(p); }
    Status RemoveAll(const std::string& p) override { return fs_.RemoveAll(p); }
    Status Rename(const std::string& a, const std::string& b) override { return fs_.Rename(a, b); }
    world::CommandOutput ExecWithCombinedOutput(const std::string&, const std::vector<std::string>&) override {
        return {"", Error("not expected")};
    }
    world::HttpClientPtr HTTPClient() override { return nullptr; }

private:
    world::FileSystem& fs_;
};

// A Config over `world` with a bundle at `bundlePath` and a diagnostic log at `logPath`.
inline config::Config MakeConfig(const std::shared_ptr<FakeWorld>& world, const std::string& bundlePath,
                                 const std::string& logPath) {
    config::Config cfg = config::Config::New();
    cfg.World = world;
    ::testing::internal::CaptureStdout();  // the bundle announces itself
    auto tarball = store::tar::createNewTar(*world, bundlePath);
    ::testing::internal::GetCapturedStdout();
    if (!tarball) throw std::runtime_error(tarball.error().message());
    cfg.Store = store::tar::SugaredTarwriter(*tarball, "diag");
    auto logging = logging::Logging::New(*world, logPath);
    if (!logging) throw std::runtime_error(logging.error().message());
    cfg.Logging = *logging;
    return cfg;
}

// The bundle's entries (name -> content) once it is closed.
inline std::map<std::string, std::string> BundleEntries(config::Config& cfg, const std::string& bundlePath) {
    cfg.Store.Tarball()->Close();
    auto data = world::ReadFile(cfg, bundlePath);
    EXPECT_TRUE(data.has_value());
    if (!data) return {};
    return testsupport::BundleEntryMap(testsupport::ReadBundleEntriesFromBytes(*data));
}

}  // namespace gvx::collectors::zkstat::testing
