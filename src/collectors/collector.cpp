/*
 * Wraps a collector in a timed step: the step calls Run on its own copy of the configuration, and
 * the report callback turns whatever ended the step into one Report on the results queue, with the
 * collector's name and the time taken.
 */
#include "collectors/collector.h"

#include <utility>

#include <fmt/format.h>

#include "runtime/timed_step.h"

namespace gvx::collectors {

void StartCollector(CollectorPtr collector, std::shared_ptr<runtime::HandoffQueue<Report>> results,
                    std::shared_ptr<runtime::StandardWaitGroup> waitGroup, const config::Config& cfg,
                    Duration timeout) {
    // A returned outcome comes first; failing that, an exception becomes a failure built from its
    // text; otherwise the step timed out.
    auto report = [results, name = collector->Name()](runtime::StepEnd<Outcome> end) {
        Outcome outcome;
        if (end.value) {
            outcome = std::move(*end.value);
        } else if (end.fault) {
            outcome = Outcome::Failed(Error(*end.fault));
        } else {
            const std::string canceled = fmt::format("canceled by {} timeout", FormatDuration(end.timeout));
            outcome = Outcome::Failed(fmt::format("{}, {}", name, canceled), Error(canceled));
        }
        results->Send(Report{name, std::move(outcome), end.took});
    };
    // The step's context is not handed on: a collector ends on its own terms.
    auto run = [collector = std::move(collector), cfg](const ContextPtr&) { return collector->Run(cfg); };
    runtime::StartStep<Outcome>(std::move(waitGroup), std::move(report), timeout, std::move(run));
}

}  // namespace gvx::collectors
