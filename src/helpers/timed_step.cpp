#include "helpers/timed_step.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "helpers/console.h"

namespace gvx::helpers {

namespace {

using Clock = std::chrono::steady_clock;

// Longest time-out honoured; keeps deadline arithmetic clear of overflow.
constexpr Duration kMaxTimeout = std::chrono::hours(24 * 365 * 100);

// The one-line queue between worker and supervisor. Owned by both, so a worker that outlives
// its supervisor still writes into live memory.
struct Slot {
    std::mutex mutex;
    std::condition_variable cv;
    std::optional<std::string> line;

    // Never blocks: the first line wins, a later one (there is none in practice) is dropped.
    void Put(std::string text) {
        {
            std::lock_guard lock(mutex);
            if (!line) line = std::move(text);
        }
        cv.notify_all();
    }
};

struct Step {
    std::string name;
    std::shared_ptr<GenericWaitGroup> waitGroup;
    LineCallback processResult;
    LineCallback processFailure;
    Duration timeout;
    StepFunc run;
};

std::string failureLine(const std::string& name, std::string_view what) {
    return Failed(fmt::format("{} failed with error: {}", name, what));
}

// A throwing callback must not keep Done from running (the batch's Wait would hang) nor end the
// process from a detached thread.
void deliver(const LineCallback& callback, const std::string& line) {
    if (!callback) return;
    try {
        callback(line);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "step outcome callback failed: %s\n", e.what());
    } catch (...) {
        std::fputs("step outcome callback failed\n", stderr);
    }
}

void work(const std::string& name, const StepFunc& run, const ContextPtr& ctx, Slot& slot) {
    std::string line;
    try {
        line = run(ctx);
    } catch (const std::exception& e) {
        line = failureLine(name, e.what());
    } catch (...) {
        line = failureLine(name, "unknown error");
    }
    slot.Put(std::move(line));
}

void supervise(const std::shared_ptr<Step>& step) {
    const auto start = Clock::now();
    auto ctx = Context::WithTimeout(nullptr, step->timeout);
    auto slot = std::make_shared<Slot>();

    try {
        // The worker owns copies of everything it touches; it may outlive this function.
        std::thread([name = step->name, run = std::move(step->run), ctx, slot] { work(name, run, ctx, *slot); }).detach();
    } catch (const std::system_error& e) {
        slot->Put(failureLine(step->name, e.what()));
    }

    std::optional<std::string> line;
    {
        std::unique_lock lock(slot->mutex);
        // Waiting on the slot until the context's deadline: a line already there wins.
        slot->cv.wait_until(lock, *ctx->Deadline(), [&] { return slot->line.has_value(); });
        line = slot->line;
    }
    const auto took = FormatElapsed(Clock::now() - start);
    if (line) {
        deliver(step->processResult, fmt::format("{} (took: {})", *line, took));
    } else {
        deliver(step->processFailure,
                fmt::format("{}, canceled by {} timeout (took: {})", step->name, FormatDuration(step->timeout), took));
    }
    // Ended before the slot is given back: a child step waiting for that slot must see its
    // parent done, not start under a parent that has already timed out.
    ctx->Cancel();
    step->waitGroup->Done();
}

}  // namespace

bool StartAsync(std::string name, std::shared_ptr<GenericWaitGroup> waitGroup, LineCallback processResult,
                LineCallback processFailure, Duration timeout, StepFunc run, const ContextPtr& parent) {
    if (timeout < Duration::zero()) timeout = Duration::zero();
    if (timeout > kMaxTimeout) timeout = kMaxTimeout;
    auto step = std::make_shared<Step>(Step{std::move(name), std::move(waitGroup), std::move(processResult),
                                            std::move(processFailure), timeout, std::move(run)});
    if (!parent) {
        step->waitGroup->Add();
    } else if (!step->waitGroup->AddUnlessDone(*parent)) {
        return false;
    }
    try {
        std::thread([step] { supervise(step); }).detach();
    } catch (const std::system_error& e) {
        // No thread to be had: report the step as failed right here rather than lose its count.
        deliver(step->processResult, fmt::format("{} (took: 0s)", failureLine(step->name, e.what())));
        step->waitGroup->Done();
    }
    return true;
}

}  // namespace gvx::helpers
