#pragma once
// Runs programs on the real host.

#include <string>
#include <vector>

#include "world/command.h"

namespace gvx::world {

// Starts programs directly (no shell), standard input from /dev/null, standard output and
// standard error into one pipe so the captured text keeps the order in which it was written.
// Stateless and safe to call from many threads at once. ExecWithCombinedOutput has no time-out;
// ExecWithCombinedOutputTimeout runs the program in a process group of its own and kills the
// group when the time is up.
class realCmdExec final : public CmdExec {
public:
    CommandOutput ExecWithCombinedOutput(const std::string& name, const std::vector<std::string>& args) override;
    CommandOutput ExecWithCombinedOutputTimeout(const std::string& name, const std::vector<std::string>& args,
                                                std::chrono::nanoseconds timeout) override;
};

}  // namespace gvx::world
