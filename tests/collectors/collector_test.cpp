#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "collectors/collector.h"
#include "testsupport/outcome_printer.h"

namespace gvx::collectors {
namespace {

using namespace std::chrono_literals;

class ScriptedCollector : public Collector {
public:
    enum class Mode { Succeed, Fail, Throw, Overrun };
    explicit ScriptedCollector(Mode mode) : mode_(mode) {}
    std::string Name() const override { return "scripted"; }
    Outcome Run(config::Config cfg) override {
        cfg.RunnerName = "changed";  // the collector's own copy
        if (mode_ == Mode::Fail) return Outcome::Failed(Error("disk full"));
        if (mode_ == Mode::Throw) throw std::runtime_error("boom");
        if (mode_ == Mode::Overrun) std::this_thread::sleep_for(300ms);
        return Outcome::Collected("scripted done");
    }

private:
    Mode mode_;
};

// The report each kind of ending puts into the queue, and that the queue is not closed by it.
TEST(StartCollector, ReportsEachEndingAsAnOutcome) {
    struct Case {
        ScriptedCollector::Mode mode;
        Outcome outcome;
    } cases[] = {
        {ScriptedCollector::Mode::Succeed, Outcome::Collected("scripted done")},
        {ScriptedCollector::Mode::Fail, Outcome::Failed(Error("disk full"))},
        // The safety net: a fault is a failure whose cause is the exception's text.
        {ScriptedCollector::Mode::Throw, Outcome::Failed(Error("boom"))},
        {ScriptedCollector::Mode::Overrun,
         Outcome::Failed("scripted, canceled by 50ms timeout", Error("canceled by 50ms timeout"))},
    };
    for (const auto& c : cases) {
        auto queue = std::make_shared<runtime::HandoffQueue<Report>>();
        auto group = std::make_shared<runtime::StandardWaitGroup>();
        config::Config cfg = config::Config::New();
        cfg.RunnerName = "runner";
        StartCollector(std::make_shared<ScriptedCollector>(c.mode), queue, group, cfg, 50ms);
        auto report = queue->Receive();
        ASSERT_TRUE(report);
        EXPECT_EQ(report->collector, "scripted");
        EXPECT_EQ(report->outcome, c.outcome);
        EXPECT_GE(report->took, Duration::zero());
        group->Wait();
        EXPECT_EQ(cfg.RunnerName, "runner");
    }
    // Let the overrunning collector finish on what it owns.
    std::this_thread::sleep_for(400ms);
}

}  // namespace
}  // namespace gvx::collectors
