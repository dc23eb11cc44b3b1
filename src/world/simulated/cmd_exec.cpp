// The command part of the simulated host: canned outputs by command line, every run counted.

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "world/simulated/internal/virtual_world.h"

namespace gvx::world {

CommandOutput VirtualCmdExec::ExecWithCombinedOutput(const std::string& name, const std::vector<std::string>& args) {
    // The name and one blank even without arguments, so "uptime " differs from "uptime".
    const std::string commandLine = name + " " + fmt::format("{}", fmt::join(args, " "));
    {
        std::lock_guard lock(mutex_);
        ++calledCmds_[commandLine];
    }
    auto found = responses_.find(commandLine);
    if (found == responses_.end()) return {"", Errorf("cmd result not configured for {}", commandLine)};
    return {found->second, Ok()};
}

std::map<std::string, int> VirtualCmdExec::CalledCmds() const {
    std::lock_guard lock(mutex_);
    return calledCmds_;
}

std::shared_ptr<VirtualCmdExec> newVirtualCmdExec(std::map<std::string, std::string> commands) {
    return std::make_shared<VirtualCmdExec>(std::move(commands));
}

}  // namespace gvx::world
