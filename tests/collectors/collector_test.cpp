#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "collectors/collector.h"

namespace gvx::collectors {
namespace {

using namespace std::chrono_literals;

class ScriptedCollector : public Collector {
public:
    enum class Mode { Succeed, Throw, Overrun };
    explicit ScriptedCollector(Mode mode) : mode_(mode) {}
    std::string Name() const override { return "scripted"; }
    std::string Run(config::Config cfg) override {
        cfg.RunnerName = "changed";  // the collector's own copy
        if (mode_ == Mode::Throw) throw std::runtime_error("boom");
        if (mode_ == Mode::Overrun) std::this_thread::sleep_for(300ms);
        return "✓ scripted done";
    }

private:
    Mode mode_;
};

// The line each kind of outcome puts into the queue, and that the queue is not closed by it.
TEST(StartCollector, OutcomeLines) {
    struct Case {
        ScriptedCollector::Mode mode;
        std::string prefix;
    } cases[] = {
        {ScriptedCollector::Mode::Succeed, "✓ scripted done (took: "},
        {ScriptedCollector::Mode::Throw, "✕ scripted failed with error: boom (took: "},
        {ScriptedCollector::Mode::Overrun, "✕ scripted, canceled by 50ms timeout (took: "},
    };
    for (const auto& c : cases) {
        auto queue = std::make_shared<helpers::HandoffQueue<std::string>>();
        auto group = std::make_shared<helpers::StandardWaitGroup>();
        config::Config cfg = config::Config::New();
        cfg.RunnerName = "runner";
        StartCollector(std::make_shared<ScriptedCollector>(c.mode), queue, group, cfg, 50ms);
        auto line = queue->Receive();
        ASSERT_TRUE(line);
        EXPECT_EQ(line->rfind(c.prefix, 0), 0u) << *line;
        group->Wait();
        EXPECT_EQ(cfg.RunnerName, "runner");
    }
    // Let the overrunning collector finish on what it owns.
    std::this_thread::sleep_for(400ms);
}

}  // namespace
}  // namespace gvx::collectors
