#pragma once
// Around the ZooKeeper statistics collector's tests: a host whose file system is any FileSystem
// (in memory or a temporary folder) and whose Docker Engine plays the statistics tool by
// writing its result files through the mounts it was given.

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
#include "testsupport/fake_docker.h"
#include "testsupport/fake_host.h"
#include "world/fs_util.h"
#include "world/world.h"

namespace gvx::collectors::zkstat::testing {

using testsupport::FakeDockerClient;
using testsupport::FakeHost;

// A container path as the host sees it through the container's mounts.
inline std::string HostPath(const testsupport::CreatedContainer& c, const std::string& path) {
    for (const auto& m : c.hostConfig.Mounts) {
        if (path == m.Target) return m.Source;
        if (path.rfind(m.Target + "/", 0) == 0) return m.Source + path.substr(m.Target.size());
    }
    ADD_FAILURE() << path << " is outside the container's mounts";
    return "/nowhere";
}

// The statistics tool as a started container plays it: java -jar <jar> <command> <input>
// <output> writes its result file through the container's mounts on `fs`; each result names
// its input. The commands in `writesNothing` end without writing their result file.
inline std::function<void(const testsupport::CreatedContainer&)> StatisticsTool(
    world::FileSystem& fs, std::set<std::string> writesNothing = {}) {
    return [&fs, writesNothing](const testsupport::CreatedContainer& c) {
        const auto& cmd = c.config.Cmd;
        if (cmd.size() != 6) return;
        if (writesNothing.count(cmd[3]) != 0) return;
        std::string input = HostPath(c, cmd[4]);
        std::string content = cmd[3] + " of " + input;
        if (cmd[3] == "nodetype-stats-csv") {
            auto nodes = world::ReadFile(fs, input);
            content += nodes ? " <" + *nodes + ">" : " (input missing)";
        }
        EXPECT_TRUE(world::WriteFile(fs, HostPath(c, cmd[5]), content, 0644));
    };
}

// A host on `fs` (walks follow links, as through a Config) whose Engine plays the tool.
inline std::shared_ptr<FakeHost> ToolHost(world::FileSystem& fs) {
    auto host = std::make_shared<FakeHost>(fs);
    host->docker = std::make_shared<FakeDockerClient>();
    host->docker->onStart = StatisticsTool(fs);
    return host;
}

// The API versions of the Docker clients the host was asked for.
inline std::vector<std::string> ClientVersions(const FakeHost& host) {
    std::vector<std::string> versions;
    for (const auto& o : host.DockerOptions()) versions.push_back(o.apiVersion);
    return versions;
}

// A Config over `world` with a bundle at `bundlePath` and a diagnostic log at `logPath`.
inline config::Config MakeConfig(const std::shared_ptr<FakeHost>& world, const std::string& bundlePath,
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
