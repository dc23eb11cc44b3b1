#pragma once
// The "docker" collector: what the Docker Engine knows about this host (containers, images,
// Engine facts, statistics), each platform and instance container's logs and process list, and
// ZooKeeper's monitoring figures.

#include <chrono>
#include <string>

#include "base/duration.h"
#include "collectors/collector.h"
#include "collectors/zookeeper/mntr.h"

namespace gvx::collectors::docker {

// The log and process-list requests of one container share this bound.
inline constexpr Duration kContainerDataTimeout = std::chrono::seconds(60);

struct DockerOptions {
    Duration containerDataTimeout = kContainerDataTimeout;
    zookeeper::MntrLimits mntr;
};

class DockerCollector : public Collector {
public:
    DockerCollector() = default;
    explicit DockerCollector(DockerOptions options) : options_(options) {}

    std::string Name() const override { return "docker"; }
    // Fails with the cause alone when no Docker client can be made, the container list fails, a
    // system/ document cannot be stored or a container's log request fails.
    Outcome Run(config::Config cfg) override;

private:
    DockerOptions options_;
};

}  // namespace gvx::collectors::docker
