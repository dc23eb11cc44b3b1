#include "collectors/docker/docker_collector.h"

#include <stdexcept>

#include <re2/re2.h>

#include "collectors/docker/container_data.h"
#include "collectors/docker/container_pieces.h"
#include "collectors/docker/container_stats.h"
#include "helpers/console.h"
#include "helpers/time_format.h"

namespace gvx::collectors::docker {

namespace {

constexpr const char* kZookeeperContainer = "/frc-zookeeper-servers-zookeeper";

// Ends the collector; the timed step reports the text.
[[noreturn]] void fail(const Error& error) { throw std::runtime_error(error.message()); }

}  // namespace

std::string dockerCollector::Run(config::Config cfg) {
    const RE2 re(kContainerNamePattern);
    const logging::Logger log = cfg.NewLogger("docker");
    log.Info("Collecting Docker information");

    world::DockerClientOptions clientOptions;
    clientOptions.apiVersion = "v1.24";
    auto created = cfg.NewClientWithOpts(clientOptions);
    if (!created) fail(created.error());
    const world::DockerClientPtr client = *created;
    log.Infof("Using Docker API Version: {}", client->ClientVersion());

    const auto ctx = Context::Background();
    auto listed = client->ContainerList(ctx, world::ContainerListOptions{});
    if (!listed) fail(listed.error());
    const std::vector<world::ContainerSummary> containers = std::move(*listed);
    cfg.Store.WriteJSON("docker-containers.json", world::ListDocument(containers));

    auto images = client->ImageList(ctx, world::ImageListOptions{});
    cfg.Store.WriteJSON("docker-repository.json",
                        images ? world::ListDocument(*images) : nlohmann::ordered_json(nullptr));

    auto info = client->Info(ctx);
    cfg.Store.WriteJSON("docker-info.json", info ? info->Document : world::SystemInfo{}.Document);
    auto version = client->ServerVersion(ctx);
    cfg.Store.WriteJSON("docker-server-version.json",
                        version ? version->Document : world::SystemVersion{}.Document);

    const std::string since = FormatRFC3339Local(
        std::chrono::time_point_cast<std::chrono::nanoseconds>(cfg.StartTime) - cfg.OlderThan);
    log.Infof("Docker will ignore log entries older than {}", since);

    cfg.Store.WriteJSON("docker-stats.json", statsDocument(sampleStats(client, containers, log)));

    for (const auto& c : containers) {
        if (firstName(c) == kZookeeperContainer) {
            zookeeper::zookeeperMNTR(c, cfg.Store, cfg.NewLogger("zookeeper"), options_.mntr);
        }
    }

    for (const auto& c : containers) {
        if (Status done = containerData(client, c, since, cfg.Store, re, log, options_.containerDataTimeout, cfg, cfg.Basepath); !done) {
            fail(done.error());
        }
    }
    return helpers::Succeeded("collected Docker info and logs");
}

}  // namespace gvx::collectors::docker
