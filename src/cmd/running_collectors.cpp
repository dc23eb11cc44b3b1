/*
 * Keeps a mutex-guarded list of the names of collectors that are inside Run, for the spinner's
 * status line. Track wraps a collector in a TrackedCollector, which calls Started before
 * delegating Run and Ended when the call unwinds, whether by return or by exception. Names copies
 * the list under the lock, and ProgressStatus turns a byte count and that copy into one line.
 */
#include "cmd/running_collectors.h"

#include <algorithm>

#include <fmt/format.h>

#include "base/text.h"

namespace gvx::cmd {

namespace {

class TrackedCollector final : public collectors::Collector {
public:
    TrackedCollector(std::shared_ptr<RunningCollectors> registry, collectors::CollectorPtr inner)
        : registry_(std::move(registry)), inner_(std::move(inner)) {}

    std::string Name() const override { return inner_->Name(); }

    collectors::Outcome Run(config::Config cfg) override {
        const std::string name = inner_->Name();
        registry_->Started(name);
        // Ended also when Run throws: the step reports the exception as a failure.
        struct Done {
            RunningCollectors& registry;
            // name is declared before done, so this reference is still valid when the destructor
            // runs.
            const std::string& name;
            ~Done() { registry.Ended(name); }
        } done{*registry_, name};
        return inner_->Run(std::move(cfg));
    }

private:
    std::shared_ptr<RunningCollectors> registry_;
    collectors::CollectorPtr inner_;
};

}  // namespace

collectors::CollectorPtr RunningCollectors::Track(std::shared_ptr<RunningCollectors> self,
                                                  collectors::CollectorPtr collector) {
    return std::make_shared<TrackedCollector>(std::move(self), std::move(collector));
}

std::vector<std::string> RunningCollectors::Names() const {
    std::lock_guard lock(mu_);
    // Returns a copy, so the caller reads it after the lock is released.
    return names_;
}

void RunningCollectors::Started(const std::string& name) {
    std::lock_guard lock(mu_);
    names_.push_back(name);
}

void RunningCollectors::Ended(const std::string& name) {
    std::lock_guard lock(mu_);
    // Removes only the first match, so two running collectors with the same name stay counted
    // twice until both end; an unknown name is ignored.
    if (auto it = std::find(names_.begin(), names_.end(), name); it != names_.end()) names_.erase(it);
}

std::string ProgressStatus(unsigned long long bundledBytes, const std::vector<std::string>& running) {
    std::string status = ByteCountBinary(static_cast<long long>(bundledBytes)) + " bundled";
    // E.g. running {"a", "b"} appends ", running: a, b"; an empty list adds nothing.
    if (!running.empty()) status += fmt::format(", running: {}", fmt::join(running, ", "));
    return status;
}

}  // namespace gvx::cmd
