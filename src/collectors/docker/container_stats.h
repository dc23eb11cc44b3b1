#pragma once
// Resource statistics of the running containers: a fixed number of passes, each taking one
// sample of every container at once, so the time taken follows the Engine's time per sample and
// not the number of containers.

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/time_format.h"
#include "logging/logging.h"
#include "world/docker_client.h"

namespace gvx::collectors::docker {

inline constexpr int kStatsPasses = 5;

struct ContainerStatsRun {
    SysNanos StartTime;  // just before the sample was requested
    nlohmann::ordered_json Stats;
};

struct ContainerStats {
    std::string ContainerID;
    std::string ContainerName;
    std::vector<ContainerStatsRun> Runs;  // successful samples, in pass order
};

// One record per container, in list order. A failed sample is logged as a warning and leaves
// its pass without a run. The sampling threads never let a failure escape.
std::vector<ContainerStats> sampleStats(const world::DockerClientPtr& client,
                                        const std::vector<world::ContainerSummary>& containers,
                                        const logging::Logger& log, int passes = kStatsPasses);

// The records as written to the bundle: null for no containers.
nlohmann::ordered_json statsDocument(const std::vector<ContainerStats>& stats);

}  // namespace gvx::collectors::docker
