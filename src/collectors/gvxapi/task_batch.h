#pragma once
// Runs a tree of API tasks on a bounded number of slots and knows when the whole tree is over:
// once Wait returns, no task of the batch begins a request or writes to the bundle any more,
// also not one whose step had timed out while its work went on in the background.

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

#include "base/duration.h"
#include "collectors/gvxapi/task.h"
#include "config/config.h"
#include "logging/logging.h"
#include "runtime/wait_group.h"

namespace gvx::collectors::gvxapi {

class TaskBatch : public std::enable_shared_from_this<TaskBatch> {
public:
    // Tasks run at most `slots` at once, each as a step named after its Filename with
    // `timeout`; time-outs are logged at error level through `logger`.
    static std::shared_ptr<TaskBatch> New(config::Config cfg, std::string version, int slots, Duration timeout,
                                          logging::Logger logger);

    // Starts `task` as a step of the batch (waits while every slot is taken). Its follow-ups
    // start from inside its step, on the same slots.
    void Start(const Task& task);

    // Waits until every started task and follow-up has ended, then closes the batch: a step that
    // had timed out is waited for until its work has stopped, and nothing starts work afterwards.
    void Wait();

    // Private-in-spirit: use New.
    struct Token {};
    TaskBatch(Token, config::Config cfg, std::string version, int slots, Duration timeout, logging::Logger logger);

private:
    // `parent`: the context of the step whose answer made this task (null for a table row);
    // false when the parent has ended first, and the task was not started.
    bool start(const Task& task, const ContextPtr& parent);
    std::string runStep(const Task& task, const ContextPtr& ctx);

    // Admission of task work: refused once the batch is closed; closing waits for admitted work.
    bool enter();
    void leave();
    void closeAndDrain();

    const config::Config cfg_;
    const std::string version_;
    const Duration timeout_;
    const logging::Logger logger_;
    const std::shared_ptr<runtime::BoundedWaitGroup> group_;

    std::mutex mutex_;
    std::condition_variable drained_;
    bool closed_ = false;
    int working_ = 0;
};

}  // namespace gvx::collectors::gvxapi
