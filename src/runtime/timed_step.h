#pragma once
// Named steps run in a task of their own with a time-out. Each step ends exactly one way (what
// it returned, what it threw, or its time-out), handed once to the step's callback, and the step
// is counted on a wait group so that whoever starts a batch can wait for all of it.
//
// Catching what a step throws is a safety net for faults: expected failures are values that the
// step returns.

#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "base/context.h"
#include "base/duration.h"
#include "runtime/wait_group.h"

namespace gvx::runtime {

// How one step ended: what `run` returned, or what it threw, or neither within the time-out.
template <typename T>
struct StepEnd {
    std::optional<T> value;
    // The text of an exception out of `run` ("unknown error" for one that carries none).
    std::optional<std::string> fault;
    // From the step's start until its end was seen.
    Duration took{};
    // The step's time-out, as clamped.
    Duration timeout{};

    bool TimedOut() const { return !value && !fault; }
};

template <typename T>
using StepRun = std::function<T(const ContextPtr& ctx)>;
// Called from the step's supervising thread, never the caller's.
template <typename T>
using StepDone = std::function<void(StepEnd<T> end)>;

namespace timedstep {

// Longest time-out honoured; keeps deadline arithmetic clear of overflow.
Duration Clamp(Duration timeout);
// Calls `deliver`; a throwing callback must not keep Done from running (the batch's Wait would
// hang) nor end the process from a detached thread, so what it throws is written to stderr.
void Guarded(const std::function<void()>& deliver);
// The text of the exception being handled.
std::string CurrentFault();

// The one-value queue between worker and supervisor. Owned by both, so a worker that outlives
// its supervisor still writes into live memory.
template <typename T>
struct Slot {
    std::mutex mutex;
    std::condition_variable cv;
    std::optional<T> value;
    std::optional<std::string> fault;

    // Never blocks: the first ending wins, a later one (there is none in practice) is dropped.
    template <typename Fill>
    void Put(Fill fill) {
        {
            std::lock_guard lock(mutex);
            if (!value && !fault) fill(*this);
        }
        cv.notify_all();
    }
};

template <typename T>
struct Step {
    std::shared_ptr<GenericWaitGroup> waitGroup;
    StepDone<T> done;
    Duration timeout;
    StepRun<T> run;
};

template <typename T>
void work(const StepRun<T>& run, const ContextPtr& ctx, Slot<T>& slot) {
    try {
        T value = run(ctx);
        slot.Put([&](Slot<T>& s) { s.value = std::move(value); });
    } catch (...) {
        std::string fault = CurrentFault();
        slot.Put([&](Slot<T>& s) { s.fault = std::move(fault); });
    }
}

template <typename T>
void supervise(const std::shared_ptr<Step<T>>& step) {
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    auto ctx = Context::WithTimeout(nullptr, step->timeout);
    auto slot = std::make_shared<Slot<T>>();

    try {
        // The worker owns copies of everything it touches; it may outlive this function.
        std::thread([run = std::move(step->run), ctx, slot] { work(run, ctx, *slot); }).detach();
    } catch (const std::system_error& e) {
        slot->Put([&](Slot<T>& s) { s.fault = e.what(); });
    }

    StepEnd<T> end;
    end.timeout = step->timeout;
    {
        std::unique_lock lock(slot->mutex);
        // Waiting on the slot until the context's deadline: an ending already there wins.
        slot->cv.wait_until(lock, *ctx->Deadline(), [&] { return slot->value || slot->fault; });
        end.value = std::move(slot->value);
        end.fault = slot->fault;
    }
    end.took = Clock::now() - start;
    Guarded([&] {
        if (step->done) step->done(std::move(end));
    });
    // Ended before the slot is given back: a child step waiting for that slot must see its
    // parent done, not start under a parent that has already timed out.
    ctx->Cancel();
    step->waitGroup->Done();
}

}  // namespace timedstep

// Counts the step on `waitGroup` in the calling thread (a bounded group may wait here for a free
// slot), then starts a supervisor and a worker and returns. `done` is called exactly once with
// the step's end; Done is called on the wait group after it has returned, then the context
// (which ends at the step's deadline) is cancelled. A worker that finishes after its time-out
// drops its value without blocking.
//
// With a `parent` (the context of the step that starts this one), the step is counted with
// AddUnlessDone: once the parent has ended nothing is started, `done` is not called, and false
// is returned.
template <typename T>
bool StartStep(std::shared_ptr<GenericWaitGroup> waitGroup, StepDone<T> done, Duration timeout, StepRun<T> run,
               const ContextPtr& parent = nullptr) {
    auto step = std::make_shared<timedstep::Step<T>>(
        timedstep::Step<T>{std::move(waitGroup), std::move(done), timedstep::Clamp(timeout), std::move(run)});
    if (!parent) {
        step->waitGroup->Add();
    } else if (!step->waitGroup->AddUnlessDone(*parent)) {
        return false;
    }
    try {
        std::thread([step] { timedstep::supervise(step); }).detach();
    } catch (const std::system_error& e) {
        // No thread to be had: report the step as failed right here rather than lose its count.
        StepEnd<T> end;
        end.fault = e.what();
        end.timeout = step->timeout;
        timedstep::Guarded([&] {
            if (step->done) step->done(std::move(end));
        });
        step->waitGroup->Done();
    }
    return true;
}

// The line form, for steps whose outcome is one line of text.
using LineCallback = std::function<void(const std::string& line)>;
using StepFunc = StepRun<std::string>;

// StartStep with the end turned into exactly one line for one of two callbacks:
//   - the line returned by `run`:  processResult("<line> (took: <elapsed>)")
//   - an exception out of `run`:   processResult("✕ <name> failed with error: <what> (took: <elapsed>)")
//   - no line within `timeout`:     processFailure("<name>, canceled by <timeout> timeout (took: <elapsed>)")
bool StartAsync(std::string name, std::shared_ptr<GenericWaitGroup> waitGroup, LineCallback processResult,
                LineCallback processFailure, Duration timeout, StepFunc run, const ContextPtr& parent = nullptr);

}  // namespace gvx::runtime
