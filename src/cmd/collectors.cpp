/*
 * Builds the host for a simulated run and starts the collectors. Every collector shares one wait
 * group, and startCollectors blocks until all have finished before it closes the result queue,
 * which ends the consumer's receive loop.
 */
#include "cmd/collectors.h"

#include <vector>

#include "collectors/certificates/certificates_collector.h"
#include "collectors/clientforwarder/clientforwarder_collector.h"
#include "collectors/collector.h"
#include "collectors/docker/docker_collector.h"
#include "collectors/gvxapi/gvxapi_collector.h"
#include "collectors/gvxmetrics/metrics_collector.h"
#include "collectors/systeminfo/system_info.h"
#include "collectors/systemlogs/file_collector.h"
#include "collectors/zkstat/zkstat.h"
#include "runtime/wait_group.h"
#include "world/simulated/simulated_world.h"

namespace gvx::cmd {

world::WorldPtr simulatedHost() {
    return world::SimulatedWorldWithConf({"/mnt/data/norvane", world::DefaultCoordinatorHost});
}

namespace {

// Fresh collectors for this run, in the order they are started.
std::vector<collectors::CollectorPtr> newCollectors() {
    // A new set of collectors is built on every call, so no collector object is reused between
    // calls. The list order is the start order.
    return {
        std::make_shared<collectors::systemlogs::FileCollector>(),
        std::make_shared<collectors::systeminfo::SystemInfo>(),
        std::make_shared<collectors::gvxmetrics::MetricsCollector>(),
        std::make_shared<collectors::docker::DockerCollector>(),
        std::make_shared<collectors::gvxapi::GvxApiCollector>(),
        std::make_shared<collectors::certificates::CertificatesCollector>(),
        std::make_shared<collectors::zkstat::ZkstatCollector>(),
        std::make_shared<collectors::clientforwarder::ClientForwarderCollector>(),
    };
}

}  // namespace

// Blocks in Wait until every collector is done, so it is meant to run on its own thread while
// another thread drains results.
void startCollectors(std::shared_ptr<runtime::HandoffQueue<collectors::Report>> results,
                     std::shared_ptr<RunningCollectors> running, config::Config cfg) {
    auto waitGroup = std::make_shared<runtime::StandardWaitGroup>();
    for (auto& collector : newCollectors()) {
        // StartCollector copies cfg for the collector's step.
        collectors::StartCollector(RunningCollectors::Track(running, collector), results, waitGroup, cfg);
    }
    // Closing only after Wait means every collector is done before the receiver sees the end of
    // the queue.
    waitGroup->Wait();
    results->Close();
}

}  // namespace gvx::cmd
