#pragma once
// Runs programs on the real host.

#include <string>
#include <vector>

#include "world/command.h"

namespace gvx::world {

// Starts programs directly (no shell), standard input from /dev/null, standard output and
// standard error into one pipe so the captured text keeps the order in which it was written.
// Stateless and safe to call from many threads at once. There is no time-out: a caller that
// needs one runs the call in a timed step.
class realCmdExec final : public CmdExec {
public:
    CommandOutput ExecWithCombinedOutput(const std::string& name, const std::vector<std::string>& args) override;
};

}  // namespace gvx::world
