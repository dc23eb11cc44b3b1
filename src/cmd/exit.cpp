/*
 * Keeps a process-wide list of exit hooks and ends the process without running static destructors.
 * ExitProcess takes the hooks under the lock, runs them newest first, flushes both standard
 * streams and calls _Exit. Fatal writes a timestamped line to stderr and exits through the same
 * path.
 */
#include "cmd/exit.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <vector>

#include <fmt/format.h>

namespace gvx::cmd {

namespace {
std::mutex& hooksMutex() {
    static auto* m = new std::mutex;  // never destroyed: used until _Exit
    return *m;
}
std::vector<std::function<void()>>& hooks() {
    // Heap-allocated and never freed, like the mutex, so it outlives static destruction.
    static auto* v = new std::vector<std::function<void()>>;
    return *v;
}
}  // namespace

void OnExit(std::function<void()> hook) {
    std::lock_guard lock(hooksMutex());
    hooks().push_back(std::move(hook));
}

void ExitProcess(int status) {
    std::vector<std::function<void()>> toRun;
    {
        std::lock_guard lock(hooksMutex());
        // Hooks are swapped out under the lock and run outside it, so a hook may call OnExit
        // without deadlock. Hooks added that way are not run.
        toRun.swap(hooks());
    }
    for (auto it = toRun.rbegin(); it != toRun.rend(); ++it) (*it)();
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(status);
}

void Fatal(std::string_view message) {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S", &local);
    std::string line = fmt::format("{} {}", stamp, message);
    if (line.empty() || line.back() != '\n') line += '\n';
    // Flushing stdout first makes earlier output appear before the fatal line.
    std::fflush(stdout);
    std::fputs(line.c_str(), stderr);
    ExitProcess(1);
}

}  // namespace gvx::cmd
