#include "collectors/collector.h"

#include <utility>

#include "helpers/timed_step.h"

namespace gvx::collectors {

void StartCollector(CollectorPtr collector, std::shared_ptr<helpers::HandoffQueue<std::string>> results,
                    std::shared_ptr<helpers::StandardWaitGroup> waitGroup, const config::Config& cfg,
                    Duration timeout) {
    std::string name = collector->Name();
    auto onResult = [results](const std::string& line) { results->Send(line); };
    auto onTimeout = [results](const std::string& line) { results->Send("✕ " + line); };
    // The step's context is not handed on: a collector ends on its own terms.
    auto run = [collector = std::move(collector), cfg](const ContextPtr&) { return collector->Run(cfg); };
    helpers::StartAsync(std::move(name), std::move(waitGroup), std::move(onResult), std::move(onTimeout), timeout,
                        std::move(run));
}

}  // namespace gvx::collectors
