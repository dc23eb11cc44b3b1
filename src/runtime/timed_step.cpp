/*
 * Holds the non-template helpers of the timed steps, plus StartAsync, which wraps StartStep so
 * that each ending becomes one formatted line for a result or failure callback.
 */
#include "runtime/timed_step.h"

#include <cstdio>

#include <fmt/format.h>

#include "console/console.h"

namespace gvx::runtime {

namespace timedstep {

Duration Clamp(Duration timeout) {
    constexpr Duration kMaxTimeout = std::chrono::hours(24 * 365 * 100);
    // A negative time-out becomes zero, and anything above about a hundred years is capped.
    if (timeout < Duration::zero()) return Duration::zero();
    if (timeout > kMaxTimeout) return kMaxTimeout;
    return timeout;
}

void Guarded(const std::function<void()>& deliver) {
    try {
        deliver();
    } catch (const std::exception& e) {
        // Swallowed after printing, so the supervisor still goes on to Done on the wait group.
        std::fprintf(stderr, "step outcome callback failed: %s\n", e.what());
    } catch (...) {
        std::fputs("step outcome callback failed\n", stderr);
    }
}

std::string CurrentFault() {
    try {
        // Must be called only inside a catch handler: it rethrows the exception being handled to
        // read its text, and outside one the bare throw would call std::terminate.
        throw;
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown error";
    }
}

}  // namespace timedstep

bool StartAsync(std::string name, std::shared_ptr<GenericWaitGroup> waitGroup, LineCallback processResult,
                LineCallback processFailure, Duration timeout, StepFunc run, const ContextPtr& parent) {
    // Moved into the lambda, which runs on the supervisor thread after StartAsync may have
    // returned.
    auto done = [name = std::move(name), processResult = std::move(processResult),
                 processFailure = std::move(processFailure)](StepEnd<std::string> end) {
        const std::string took = FormatElapsed(end.took);
        if (end.value) {
            if (processResult) processResult(fmt::format("{} (took: {})", *end.value, took));
        } else if (end.fault) {
            if (processResult) {
                processResult(fmt::format("{}{} failed with error: {} (took: {})", console::kFailureMark, name,
                                          *end.fault, took));
            }
        } else if (processFailure) {
            processFailure(
                fmt::format("{}, canceled by {} timeout (took: {})", name, FormatDuration(end.timeout), took));
        }
    };
    return StartStep<std::string>(std::move(waitGroup), std::move(done), timeout, std::move(run), parent);
}

}  // namespace gvx::runtime
