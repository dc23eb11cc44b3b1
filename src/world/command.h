#pragma once
// The command group of the host interface.

#include <chrono>
#include <string>
#include <vector>

#include "base/result.h"

namespace gvx::world {

// Everything the child wrote to standard output and standard error, interleaved in the order
// written, and the outcome: an error for a non-zero exit status (output kept) or for a program
// that cannot be started (output empty).
struct CommandOutput {
    std::string output;
    Status status;
};

class CmdExec {
public:
    virtual ~CmdExec() = default;
    // Starts `name` directly (no shell; a bare name is searched on PATH) with `args`, standard
    // input from the null device, and waits for it to end.
    virtual CommandOutput ExecWithCombinedOutput(const std::string& name, const std::vector<std::string>& args) = 0;
    // The same, but a program still running after `timeout` is ended (SIGKILL) and its output so
    // far returned with the error "command timed out after <timeout>" (errno ETIMEDOUT). A host
    // that cannot end programs runs it without a bound.
    virtual CommandOutput ExecWithCombinedOutputTimeout(const std::string& name, const std::vector<std::string>& args,
                                                        std::chrono::nanoseconds timeout) {
        (void)timeout;
        return ExecWithCombinedOutput(name, args);
    }
};

}  // namespace gvx::world
