#pragma once
// Named steps run in a task of their own with a time-out; each step's outcome becomes exactly
// one line of text handed to one of two callbacks, and the step is counted on a wait group so
// that whoever starts a batch can wait for all of it.

#include <functional>
#include <memory>
#include <string>

#include "helpers/context.h"
#include "helpers/duration.h"
#include "helpers/wait_group.h"

namespace gvx::helpers {

// Receives one outcome line. Called from the step's supervising thread, never the caller's.
using LineCallback = std::function<void(const std::string& line)>;
// The step's work. The context ends at the step's deadline (and once the outcome is delivered).
using StepFunc = std::function<std::string(const ContextPtr& ctx)>;

// Counts the step on `waitGroup` in the calling thread (a bounded group may wait here for a free
// slot), then starts a supervisor and a worker and returns. Exactly one of the callbacks is
// called, once:
//   - the line returned by `run`:  processResult("<line> (took: <elapsed>)")
//   - an exception out of `run`:   processResult("✕ <name> failed with error: <what> (took: <elapsed>)")
//   - no line within `timeout`:     processFailure("<name>, canceled by <timeout> timeout (took: <elapsed>)")
// Done is called on the wait group after the callback has returned, then the context is
// cancelled. A worker that finishes after its time-out drops its line without blocking.
//
// With a `parent` (the context of the step that starts this one), the step is counted with
// AddUnlessDone: once the parent has ended nothing is started, no callback is called, and
// false is returned.
bool StartAsync(std::string name, std::shared_ptr<GenericWaitGroup> waitGroup, LineCallback processResult,
                LineCallback processFailure, Duration timeout, StepFunc run, const ContextPtr& parent = nullptr);

}  // namespace gvx::helpers
