#pragma once
// Which deployments get extra API data: by default the first ten unhealthy ones met in a run,
// or an explicit list of deployment IDs.

#include <memory>
#include <string>

#include "base/result.h"
#include "world/file_system.h"

namespace gvx::config {

inline constexpr int DefaultUnhealthyFilterN = 10;

class DeploymentFilter {
public:
    virtual ~DeploymentFilter() = default;
    virtual bool AppliesTo(const std::string& id, bool healthy) = 0;
};

std::shared_ptr<DeploymentFilter> DefaultDeploymentFilter();
// Builds a set filter from the --deployments text ("a,b,c" or "file:<path>").
Result<std::shared_ptr<DeploymentFilter>> DeploymentFilterFromArgument(world::FileSystem& fs, const std::string& arg);

}  // namespace gvx::config
