#pragma once
// What the run driver starts: the host for a simulated run and the collectors.

#include <memory>
#include <string>

#include "cmd/running_collectors.h"
#include "collectors/collector.h"
#include "config/config.h"
#include "runtime/handoff_queue.h"
#include "world/world.h"

namespace gvx::cmd {

// The simulated host of a --simulated run.
world::WorldPtr simulatedHost();

// Starts every collector as a timed step with its own copy of `cfg`, passes each report into
// `results` as it arrives, and closes `results` once all have reported or timed out. Each one
// is counted in `running` while it works.
void startCollectors(std::shared_ptr<runtime::HandoffQueue<collectors::Report>> results,
                     std::shared_ptr<RunningCollectors> running, config::Config cfg);

}  // namespace gvx::cmd
