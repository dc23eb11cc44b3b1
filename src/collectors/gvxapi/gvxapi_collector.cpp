/*
 * Run skips when REST is disabled, probes the platform version, then starts every table task on a
 * batch that has at most kTasksInFlight in flight, and waits for all of them. Only a failed probe
 * fails the run.
 */
#include "collectors/gvxapi/gvxapi_collector.h"

#include <nlohmann/json.hpp>

#include "collectors/gvxapi/api_task_table.h"
#include "collectors/gvxapi/task_batch.h"

namespace gvx::collectors::gvxapi {

Result<std::string> GVXversionCheck(const config::Config& cfg, Duration timeout) {
    // The timeout bounds the probe request alone, and the context is cancelled right after it
    // returns.
    auto ctx = Context::WithTimeout(nullptr, timeout);
    auto done = GVXversionTask().DoRequest(ctx, cfg);
    ctx->Cancel();
    if (!done) return done.error();
    const auto platform = nlohmann::json::parse(done->answer, nullptr, false);
    // A non-JSON answer still counts as success with an empty version, so the run goes on.
    if (!platform.is_object()) return std::string();
    auto version = platform.find("version");
    if (version == platform.end() || !version->is_string()) return std::string();
    return version->get<std::string>();
}

Outcome GvxApiCollector::Run(config::Config cfg) {
    if (cfg.DisableRest) return Outcome::Skipped("skipping collection of API information for GVX and Ossidex");

    auto version = GVXversionCheck(cfg, taskTimeout_);
    if (!version) return Outcome::Failed(version.error());

    auto batch = TaskBatch::New(cfg, *version, kTasksInFlight, taskTimeout_, cfg.NewLogger("gvx-api"));
    for (const Task& task : GVXtasks()) batch->Start(task);
    batch->Wait();
    return Outcome::Collected("collected API information for GVX and Ossidex");
}

}  // namespace gvx::collectors::gvxapi
