#pragma once
// One independent kind of data gathering, and how the run starts it: as a timed step whose
// outcome, together with its name and duration, goes to the run as one report.

#include <chrono>
#include <memory>
#include <string>

#include "base/duration.h"
#include "collectors/outcome.h"
#include "config/config.h"
#include "runtime/handoff_queue.h"
#include "runtime/wait_group.h"

namespace gvx::collectors {

class Collector {
public:
    virtual ~Collector() = default;
    // Used in console lines and as the step's name.
    virtual std::string Name() const = 0;
    // Collects into cfg.Store and says how that went. Gets its own copy of the configuration.
    // Expected failures are returned; an exception is a fault, caught by the step as a last resort.
    virtual Outcome Run(config::Config cfg) = 0;
};

// One collector's end as the run hears of it.
struct Report {
    std::string collector;  // its Name()
    Outcome outcome;
    Duration took{};
};

using CollectorPtr = std::shared_ptr<Collector>;

// How long the console waits for one collector before reporting it as timed out.
inline constexpr Duration kCollectorTimeout = std::chrono::seconds(180);

// Starts `collector` as a step counted on `waitGroup`; its report goes into `results`. An
// exception out of Run becomes a failure whose cause is the exception's text; no outcome
// within `timeout` becomes the failure "<name>, canceled by <timeout> timeout". The collector
// keeps running after a time-out, on its own copy of `cfg` and its own reference to itself.
void StartCollector(CollectorPtr collector, std::shared_ptr<runtime::HandoffQueue<Report>> results,
                    std::shared_ptr<runtime::StandardWaitGroup> waitGroup, const config::Config& cfg,
                    Duration timeout = kCollectorTimeout);

}  // namespace gvx::collectors
