#pragma once
// Ending the process, which only the command layer does. Detached workers may still run when
// the process ends, so it never runs static destructors under them: it flushes what must be
// flushed, runs the registered exit hooks (profiler stop, log sync), then leaves with _Exit.

#include <functional>
#include <string_view>

namespace gvx::cmd {

// Registers an action run by ExitProcess before the process ends (in reverse order).
void OnExit(std::function<void()> hook);
[[noreturn]] void ExitProcess(int status);
// Writes "YYYY/MM/DD hh:mm:ss " + message + newline to standard error and exits with status 1.
[[noreturn]] void Fatal(std::string_view message);

}  // namespace gvx::cmd
