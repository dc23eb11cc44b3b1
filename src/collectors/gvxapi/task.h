#pragma once
// A declarative platform API request: one answer stored under gvx/, optionally cleaned first,
// optionally producing follow-up tasks, guarded by a constraint on the platform version.

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/duration.h"
#include "base/result.h"
#include "config/config.h"
#include "logging/logging.h"
#include "runtime/wait_group.h"

namespace gvx::collectors::gvxapi {

struct Task;
using Tasks = std::vector<Task>;

// What a successful request gives: the stored answer and the follow-up tasks made from it.
struct TaskAnswer {
    std::string answer;
    Tasks followUps;
};

struct Task {
    // Bundle entry under gvx/ (may hold sub-folders); also the step's name.
    std::string Filename;
    // Empty means GET.
    std::string Method;
    // Path and optional query appended to the API endpoint.
    std::string URI;
    // Constraint the platform version must satisfy; empty means any version.
    std::string Versions;
    std::string RequestBody;
    std::map<std::string, std::string> Headers;
    std::function<Tasks(const std::string& answer, const config::Config& cfg)> Callback;
    std::function<Result<std::string>(const std::string& answer)> Cleanup;

    std::string httpMethod() const;
    // The endpoint joined with URI, the query restored.
    std::string URL(const config::Config& cfg) const;
    // Sends the request (bound to ctx), stores the answer and returns it with the follow-ups.
    // Transport and Cleanup errors are returned with nothing stored, a storage failure with no
    // follow-ups.
    Result<TaskAnswer> DoRequest(const ContextPtr& ctx, const config::Config& cfg) const;
    bool checkVersion(const std::string& version) const;
};

// How long one task (without its follow-ups) may take.
inline constexpr Duration kTaskTimeout = std::chrono::seconds(30);

// Runs the task as a step counted on `waitGroup` and, from inside that step, its follow-ups on
// the same group. Only time-outs are reported, as error records through `logger`.
void ExecuteTaskWithWaitGroup(const Task& task, const config::Config& cfg, const std::string& version,
                              std::shared_ptr<runtime::GenericWaitGroup> waitGroup, const logging::Logger& logger,
                              Duration timeout = kTaskTimeout);

// "Name-With-Words": first letter and every letter after a hyphen upper case, the rest lower.
std::string CanonicalHeaderKey(std::string_view name);

}  // namespace gvx::collectors::gvxapi
