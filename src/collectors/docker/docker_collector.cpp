/*
 * Runs the docker collection in a fixed order. It makes an Engine client pinned to API version
 * v1.24, lists the containers once, and stores that list, the images, the Engine info and the
 * server version as JSON. It then samples statistics, runs ZooKeeper's mntr for the matching
 * container and stores each container's data. A failed image, info or version request stores null
 * or an empty document in its place. Only client creation, the container list, a failed write or a
 * container's data failure end the run as Failed.
 */
#include "collectors/docker/docker_collector.h"

#include <re2/re2.h>

#include "base/time_format.h"
#include "collectors/docker/container_data.h"
#include "collectors/docker/container_pieces.h"
#include "collectors/docker/container_stats.h"

namespace gvx::collectors::docker {

namespace {

// Compared exactly with firstName(c), so the leading slash is part of the match.
constexpr const char* kZookeeperContainer = "/frc-zookeeper-servers-zookeeper";

}  // namespace

Outcome DockerCollector::Run(config::Config cfg) {
    // Built once and passed to each containerData call.
    const RE2 re(kContainerNamePattern);
    const logging::Logger log = cfg.NewLogger("docker");
    log.Info("Collecting Docker information");

    world::DockerClientOptions clientOptions;
    clientOptions.apiVersion = "v1.24";
    auto created = cfg.NewClientWithOpts(clientOptions);
    if (!created) return Outcome::Failed(created.error());
    const world::DockerClientPtr client = *created;
    log.Infof("Using Docker API Version: {}", client->ClientVersion());

    const auto ctx = Context::Background();
    auto listed = client->ContainerList(ctx, world::ContainerListOptions{});
    if (!listed) return Outcome::Failed(listed.error());
    const std::vector<world::ContainerSummary> containers = std::move(*listed);
    if (Status written = cfg.Store.WriteJSON("docker-containers.json", world::ListDocument(containers)); !written) {
        return Outcome::Failed(written.error());
    }

    auto images = client->ImageList(ctx, world::ImageListOptions{});
    if (Status written = cfg.Store.WriteJSON("docker-repository.json",
                                             images ? world::ListDocument(*images) : nlohmann::ordered_json(nullptr));
        !written) {
        return Outcome::Failed(written.error());
    }

    auto info = client->Info(ctx);
    // A failed Info request stores the Document of a default-made SystemInfo instead.
    if (Status written = cfg.Store.WriteJSON("docker-info.json", info ? info->Document : world::SystemInfo{}.Document);
        !written) {
        return Outcome::Failed(written.error());
    }
    auto version = client->ServerVersion(ctx);
    if (Status written = cfg.Store.WriteJSON("docker-server-version.json",
                                             version ? version->Document : world::SystemVersion{}.Document);
        !written) {
        return Outcome::Failed(written.error());
    }

    // The run's start minus OlderThan: a start of 12:00 with OlderThan of 2h gives 10:00, which is
    // passed to every containerData call.
    const std::string since =
        FormatRFC3339Local(std::chrono::time_point_cast<std::chrono::nanoseconds>(cfg.StartTime) - cfg.OlderThan);
    log.Infof("Docker will ignore log entries older than {}", since);

    // Sampling blocks until all its passes are done; failed samples only log warnings, so only the
    // write can fail here.
    if (Status written = cfg.Store.WriteJSON("docker-stats.json", statsDocument(sampleStats(client, containers, log)));
        !written) {
        return Outcome::Failed(written.error());
    }

    for (const auto& c : containers) {
        if (firstName(c) == kZookeeperContainer) {
            // Its result is not checked, so ZooKeeper problems never fail this collector, and
            // every container with that name gets a run.
            zookeeper::zookeeperMNTR(c, cfg.Store, cfg.NewLogger("zookeeper"), options_.mntr);
        }
    }

    // The first container whose data fails ends the run, and later containers are not collected.
    for (const auto& c : containers) {
        if (Status done =
                containerData(client, c, since, cfg.Store, re, log, options_.containerDataTimeout, cfg, cfg.Basepath);
            !done) {
            return Outcome::Failed(done.error());
        }
    }
    return Outcome::Collected("collected Docker info and logs");
}

}  // namespace gvx::collectors::docker
