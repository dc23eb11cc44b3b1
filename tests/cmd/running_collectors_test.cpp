#include "cmd/running_collectors.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>

namespace gvx::cmd {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// A collector that looks at the registry from inside its own Run.
class Peeking final : public collectors::Collector {
public:
    Peeking(std::string name, std::shared_ptr<RunningCollectors> registry, bool fail)
        : name_(std::move(name)), registry_(std::move(registry)), fail_(fail) {}
    std::string Name() const override { return name_; }
    collectors::Outcome Run(config::Config) override {
        seen = registry_->Names();
        if (fail_) throw std::runtime_error("fault");
        return collectors::Outcome::Collected("done");
    }
    std::vector<std::string> seen;

private:
    std::string name_;
    std::shared_ptr<RunningCollectors> registry_;
    bool fail_;
};

TEST(RunningCollectors, CountsACollectorFromTheStartToTheEndOfItsRunAlsoWhenItThrows) {
    auto registry = std::make_shared<RunningCollectors>();
    registry->Started("docker");
    for (bool fail : {false, true}) {
        auto inner = std::make_shared<Peeking>("system-info", registry, fail);
        auto tracked = RunningCollectors::Track(registry, inner);
        EXPECT_EQ(tracked->Name(), "system-info");
        if (fail) {
            EXPECT_THROW(tracked->Run(config::Config::New()), std::runtime_error);
        } else {
            EXPECT_EQ(tracked->Run(config::Config::New()).summary, "done");
        }
        EXPECT_THAT(inner->seen, ElementsAre("docker", "system-info"));
        EXPECT_THAT(registry->Names(), ElementsAre("docker"));
    }
    registry->Ended("docker");
    EXPECT_THAT(registry->Names(), IsEmpty());
}

TEST(RunningCollectors, ProgressStatusNamesTheBytesAndThoseAtWork) {
    const struct {
        unsigned long long bytes;
        std::vector<std::string> running;
        const char* want;
    } cases[] = {
        {0, {}, "0 B bundled"},
        {1536, {"docker"}, "1.5 KiB bundled, running: docker"},
        {5ull << 20, {"docker", "system-info"}, "5.0 MiB bundled, running: docker, system-info"},
    };
    for (const auto& c : cases) EXPECT_EQ(ProgressStatus(c.bytes, c.running), c.want);
}

}  // namespace
}  // namespace gvx::cmd
