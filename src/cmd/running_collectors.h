#pragma once
// Which collectors are still at work, for the spinner's line: each collector is counted from
// the start of its Run to its end, also past its time-out.

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "collectors/collector.h"

namespace gvx::cmd {

class RunningCollectors {
public:
    // `collector` wrapped so that its Run is counted here; the wrapper keeps this registry alive.
    static collectors::CollectorPtr Track(std::shared_ptr<RunningCollectors> self, collectors::CollectorPtr collector);

    // The names of those running, in the order they started.
    std::vector<std::string> Names() const;

    void Started(const std::string& name);
    void Ended(const std::string& name);

private:
    mutable std::mutex mu_;
    std::vector<std::string> names_;
};

// The spinner's status: "<bytes> bundled" and, while any runs, ", running: <names>".
std::string ProgressStatus(unsigned long long bundledBytes, const std::vector<std::string>& running);

}  // namespace gvx::cmd
