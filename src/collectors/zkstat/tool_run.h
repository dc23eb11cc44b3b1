#pragma once
// One run of the platform's ZooKeeper statistics tool in a throw-away container.

#include <string>
#include <vector>

#include "base/context.h"
#include "base/result.h"
#include "world/docker_client.h"

namespace gvx::collectors::zkstat {

// Where the tool's containers see the run's temporary folder and the data folder.
inline constexpr const char* kOutputMountPoint = "/diagnostics_output";
inline constexpr const char* kDataMountPoint = "/zk_data";

// The container that runs the tool with `arguments`: the run's temporary folder `basepath`
// and the data folder mounted writable at their fixed mount points, removed by the Engine once
// it exits. The image's own entry point stays in place.
struct ToolContainer {
    world::ContainerConfig config;
    world::HostConfig hostConfig;
};
ToolContainer toolContainer(const std::string& image, const std::string& basepath, const std::string& dataFolder,
                            const std::vector<std::string>& arguments);

// The container's name: "zkstat_" and the current Unix time in seconds.
std::string toolContainerName();

// Creates, starts and waits for the container until the Engine has removed it. The tool's exit
// status is not examined: its result files tell whether it worked.
Status runTool(world::DockerClient& docker, const ContextPtr& ctx, const ToolContainer& container);

}  // namespace gvx::collectors::zkstat
