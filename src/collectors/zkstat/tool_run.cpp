#include "collectors/zkstat/tool_run.h"

#include <chrono>

#include <fmt/format.h>

namespace gvx::collectors::zkstat {

namespace {

const std::vector<std::string> kToolCommand = {"java", "-jar", "/norvane_cloud_apps/tools/zkstat.jar"};
constexpr const char* kWaitCondition = "removed";
constexpr auto kRemoveTimeout = std::chrono::seconds(30);

}  // namespace

ToolContainer toolContainer(const std::string& image, const std::string& basepath, const std::string& dataFolder,
                            const std::vector<std::string>& arguments) {
    ToolContainer c;
    c.config.Image = image;
    c.config.Cmd = kToolCommand;
    c.config.Cmd.insert(c.config.Cmd.end(), arguments.begin(), arguments.end());
    c.hostConfig.AutoRemove = true;
    // Structured mounts rather than "source:target" texts: a folder name holding ":" must not
    // change what is mounted where.
    c.hostConfig.Mounts = {
        world::Mount{"bind", basepath, kOutputMountPoint, false},
        world::Mount{"bind", dataFolder, kDataMountPoint, false},
    };
    return c;
}

std::string toolContainerName() {
    auto now = std::chrono::system_clock::now().time_since_epoch();
    return fmt::format("zkstat_{}", std::chrono::duration_cast<std::chrono::seconds>(now).count());
}

Status runTool(world::DockerClient& docker, const ContextPtr& ctx, const ToolContainer& container) {
    auto created =
        docker.ContainerCreate(ctx, container.config, container.hostConfig, nullptr, nullptr, toolContainerName());
    if (!created) return created.error();

    // Waiting starts before the container does: a quick tool may otherwise be gone, and the
    // container with it, before the Engine sees the wait.
    auto waitCtx = Context::WithCancel(ctx);
    auto waiting = docker.ContainerWait(waitCtx, created->Id, kWaitCondition);
    if (Status started = docker.ContainerStart(ctx, created->Id, {}); !started) {
        waitCtx->Cancel();
        // Removal on exit only applies to a container that ran: one that never started stays
        // unless it is removed here.
        // Its own bound: the run's context may be what ended the start.
        auto removeCtx = Context::WithTimeout(Context::Background(), kRemoveTimeout);
        (void)docker.ContainerRemove(removeCtx, created->Id, true);
        return started;
    }
    auto outcome = waiting.get();
    waitCtx->Cancel();
    // The wait may still reach the Engine after the container is gone; "no such container" then
    // means what was waited for has happened.
    if (!outcome && !outcome.error().IsNotExist()) return outcome.error();
    return Ok();
}

}  // namespace gvx::collectors::zkstat
