#pragma once
// Runs programs on the real host.

#include <string>
#include <vector>

#include "world/command.h"

namespace gvx::world {

// Starts programs directly (no shell), standard input from /dev/null, standard output and
// standard error into one pipe so the captured text keeps the order in which it was written.
// Safe to call from many threads at once. Every program runs in a process group of its own,
// which is killed when its deadline passes (the output so far is kept) and when the run is
// interrupted: ExecWithCombinedOutput bounds it by the default deadline, so no program that
// never ends can hold its caller for good.
class RealCmdExec final : public CmdExec {
public:
    static constexpr std::chrono::seconds kDefaultDeadline{60};

    explicit RealCmdExec(std::chrono::nanoseconds defaultDeadline = kDefaultDeadline)
        : defaultDeadline_(defaultDeadline) {}

    CommandOutput ExecWithCombinedOutput(const std::string& name, const std::vector<std::string>& args) override;
    CommandOutput ExecWithCombinedOutputTimeout(const std::string& name, const std::vector<std::string>& args,
                                                std::chrono::nanoseconds timeout) override;

private:
    std::chrono::nanoseconds defaultDeadline_;
};

}  // namespace gvx::world
