#pragma once
// One independent kind of data gathering, and how the run starts it: as a timed step whose
// outcome becomes one console line.

#include <chrono>
#include <memory>
#include <string>

#include "config/config.h"
#include "helpers/duration.h"
#include "helpers/handoff_queue.h"
#include "helpers/wait_group.h"

namespace gvx::collectors {

class Collector {
public:
    virtual ~Collector() = default;
    // Used in console lines and as the step's name.
    virtual std::string Name() const = 0;
    // Collects into cfg.Store and returns one result line. Gets its own copy of the configuration.
    virtual std::string Run(config::Config cfg) = 0;
};

using CollectorPtr = std::shared_ptr<Collector>;

// How long the console waits for one collector before reporting it as timed out.
inline constexpr Duration kCollectorTimeout = std::chrono::seconds(180);

// Starts `collector` as a step counted on `waitGroup`. Its result line goes into `results`
// unchanged, a time-out line with "✕ " in front. The collector keeps running after a time-out,
// on its own copy of `cfg` and its own reference to itself.
void StartCollector(CollectorPtr collector, std::shared_ptr<helpers::HandoffQueue<std::string>> results,
                    std::shared_ptr<helpers::StandardWaitGroup> waitGroup, const config::Config& cfg,
                    Duration timeout = kCollectorTimeout);

}  // namespace gvx::collectors
