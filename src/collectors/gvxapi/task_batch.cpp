#include "collectors/gvxapi/task_batch.h"

#include <utility>

#include "runtime/timed_step.h"

namespace gvx::collectors::gvxapi {

std::shared_ptr<TaskBatch> TaskBatch::New(config::Config cfg, std::string version, int slots, Duration timeout,
                                          logging::Logger logger) {
    return std::make_shared<TaskBatch>(Token{}, std::move(cfg), std::move(version), slots, timeout, std::move(logger));
}

TaskBatch::TaskBatch(Token, config::Config cfg, std::string version, int slots, Duration timeout,
                     logging::Logger logger)
    : cfg_(std::move(cfg)),
      version_(std::move(version)),
      timeout_(timeout),
      logger_(std::move(logger)),
      group_(std::make_shared<runtime::BoundedWaitGroup>(slots)) {}

void TaskBatch::Start(const Task& task) { start(task, nullptr); }

void TaskBatch::Wait() {
    group_->Wait();
    // The group only counts steps; a step that timed out may still be at work in the
    // background, so the work itself is waited for as well.
    closeAndDrain();
}

bool TaskBatch::start(const Task& task, const ContextPtr& parent) {
    auto discard = [](const std::string&) {};
    auto onTimeout = [logger = logger_](const std::string& line) { logger.Error(line); };
    // The step may outlive Wait: it owns the batch and a copy of its task.
    auto run = [self = shared_from_this(), task](const ContextPtr& ctx) { return self->runStep(task, ctx); };
    return runtime::StartAsync(task.Filename, group_, std::move(discard), std::move(onTimeout), timeout_,
                               std::move(run), parent);
}

std::string TaskBatch::runStep(const Task& task, const ContextPtr& ctx) {
    if (!task.checkVersion(version_)) return "ok";
    if (!enter()) return "ok";
    struct Leave {
        TaskBatch* batch;
        ~Leave() { batch->leave(); }
    } leaveOnExit{this};

    Task guarded = task;
    // An answer that comes in after the step was reported as timed out is not stored.
    guarded.Cleanup = [cleanup = task.Cleanup, ctx](const std::string& answer) -> Result<std::string> {
        Result<std::string> cleaned = cleanup ? cleanup(answer) : Result<std::string>(answer);
        if (cleaned && ctx->Done()) return Error(ctx->Err());
        return cleaned;
    };
    auto done = guarded.DoRequest(ctx, cfg_);
    if (!done) return done.error().message();
    for (const Task& followUp : done->followUps) {
        // Refused once this step has timed out, also while waiting for a slot.
        if (!start(followUp, ctx)) break;
    }
    return "ok";
}

bool TaskBatch::enter() {
    std::lock_guard lock(mutex_);
    if (closed_) return false;
    ++working_;
    return true;
}

void TaskBatch::leave() {
    std::lock_guard lock(mutex_);
    if (--working_ == 0) drained_.notify_all();
}

void TaskBatch::closeAndDrain() {
    std::unique_lock lock(mutex_);
    closed_ = true;
    drained_.wait(lock, [this] { return working_ == 0; });
}

}  // namespace gvx::collectors::gvxapi
