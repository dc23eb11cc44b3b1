#include "cmd/collectors.h"

#include <vector>

#include "collectors/collector.h"
#include "helpers/exit.h"
#include "helpers/wait_group.h"
#include "world/virtual_world.h"

namespace gvx::cmd {

world::WorldPtr simulatedHost() {
    return world::SimulatedWorldWithConf({"/mnt/data/norvane", world::DefaultCoordinatorHost});
}

namespace {

// Fresh collectors for this run, in the order they are started. Each collector adds its one line
// at its place (include its header above):
//   1 "system-logs"   2 "system-info"   3 "metrics"        4 "docker"
//   5 "gvx-api"       6 "certificates"  7 "zkstat"         8 "client-forwarder"
std::vector<collectors::CollectorPtr> newCollectors() {
    std::vector<collectors::CollectorPtr> all;
    // 1 system-logs:      all.push_back(std::make_shared<...>());
    // 2 system-info
    // 3 metrics
    // 4 docker
    // 5 gvx-api
    // 6 certificates
    // 7 zkstat
    // 8 client-forwarder
    return all;
}

}  // namespace

void startCollectors(std::shared_ptr<helpers::HandoffQueue<std::string>> results, config::Config cfg) {
    auto waitGroup = std::make_shared<helpers::StandardWaitGroup>();
    for (auto& collector : newCollectors()) {
        // StartCollector copies cfg for the collector's step.
        collectors::StartCollector(collector, results, waitGroup, cfg);
    }
    waitGroup->Wait();
    results->Close();
}

}  // namespace gvx::cmd
