#pragma once
// The collector that analyses ZooKeeper's data on this host's disk: it runs the platform's own
// statistics tool over every ZooKeeper data folder in short-lived containers and stores two of
// the tool's result files in the bundle.

#include <string>

#include "collectors/collector.h"

namespace gvx::collectors::zkstat {

class ZkstatCollector : public Collector {
public:
    std::string Name() const override;
    // Fails with the cause alone where collection cannot go on: no Docker client, a host folder
    // that cannot be made, a container that cannot be created, started or waited for, a result
    // file that cannot be stored, an image tag that is not a version.
    Outcome Run(config::Config cfg) override;
};

}  // namespace gvx::collectors::zkstat
