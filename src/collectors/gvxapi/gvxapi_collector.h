#pragma once
// The platform API collector: the coordinator's own view of the platform, stored under gvx/
// with credentials redacted.

#include <string>

#include "base/duration.h"
#include "base/result.h"
#include "collectors/collector.h"
#include "collectors/gvxapi/task.h"
#include "config/config.h"

namespace gvx::collectors::gvxapi {

// API tasks of one run in flight at once.
inline constexpr int kTasksInFlight = 5;

class GvxApiCollector : public Collector {
public:
    // `taskTimeout` limits each task and the version probe; shorter only in tests.
    explicit GvxApiCollector(Duration taskTimeout = kTaskTimeout) : taskTimeout_(taskTimeout) {}

    std::string Name() const override { return "gvx-api"; }
    // Fails with the cause alone when the version probe fails; otherwise collected, whatever the
    // tasks did.
    Outcome Run(config::Config cfg) override;

private:
    Duration taskTimeout_;
};

// Asks the platform for its version and stores the answer as "platform.json". The version is
// the answer's "version" member, empty when the answer has none or is not JSON.
Result<std::string> GVXversionCheck(const config::Config& cfg, Duration timeout = kTaskTimeout);

}  // namespace gvx::collectors::gvxapi
