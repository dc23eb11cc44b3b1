/*
 * Tests StartAsync, which runs a step body on a worker thread under a context that carries the
 * step's deadline. It reports exactly one line per step, to either the results or the failures
 * callback, with the elapsed time appended. Each step is counted in a wait group. A bounded group
 * also limits how many steps run at once. Probe gathers the callbacks' lines under one mutex and
 * is held by shared_ptr, so threads that outlast a test still write into live memory. The fixture
 * counts the bodies it wraps and, in TearDown, releases any gated body and waits for all of them
 * to end.
 */
#include "runtime/timed_step.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <regex>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace gvx::runtime {
namespace {

using namespace std::chrono_literals;

// Generous bound that only proves "does not hang".
constexpr auto kPatience = 10s;

// "(took: 0s)", "(took: 12ms)", "(took: 1.2s)".
const std::string kTook = R"( \(took: (0s|\d+ms|\d+(\.\d+)?s)\))";

// Everything a step's callbacks and worker report; shared with the threads of the step, so it
// outlives them whatever the test does.
struct Probe : std::enable_shared_from_this<Probe> {
    // Guards every field below. Every change notifies `cv`, so each wait re-checks its predicate.
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<std::string> results;
    std::vector<std::string> failures;
    // The thread of every callback call, used to prove that no callback runs on the test's own
    // thread.
    std::vector<std::thread::id> callbackThreads;
    // Gated bodies block until OpenGate, standing in for a step that outlasts its time-out.
    bool gateOpen = false;
    int workersFinished = 0;

    // Each callback holds its own shared_ptr to the probe, so it stays usable even when a worker
    // calls it after the test has moved on. shared_from_this requires that the probe is owned by a
    // shared_ptr.
    LineCallback Results() {
        return [self = shared_from_this()](const std::string& line) { self->record(self->results, line); };
    }
    LineCallback Failures() {
        return [self = shared_from_this()](const std::string& line) { self->record(self->failures, line); };
    }
    void OpenGate() {
        std::lock_guard lock(mutex);
        gateOpen = true;
        cv.notify_all();
    }
    void WaitForGate() {
        std::unique_lock lock(mutex);
        // Bounded by kPatience, so a missing OpenGate only delays the test; whether the gate
        // opened is not reported.
        cv.wait_for(lock, kPatience, [this] { return gateOpen; });
    }
    void WorkerFinished() {
        std::lock_guard lock(mutex);
        ++workersFinished;
        cv.notify_all();
    }
    // Returns false if fewer than n tracked bodies have ended within kPatience.
    bool WaitForWorkers(int n) {
        std::unique_lock lock(mutex);
        return cv.wait_for(lock, kPatience, [&] { return workersFinished >= n; });
    }
    bool WaitForOutcomes(size_t n) {
        std::unique_lock lock(mutex);
        return cv.wait_for(lock, kPatience, [&] { return results.size() + failures.size() >= n; });
    }
    // Copies the vector under the lock, because worker threads may still be appending to it.
    std::vector<std::string> Snapshot(const std::vector<std::string>& which) {
        std::lock_guard lock(mutex);
        return which;
    }

    void record(std::vector<std::string>& into, const std::string& line) {
        std::lock_guard lock(mutex);
        into.push_back(line);
        callbackThreads.push_back(std::this_thread::get_id());
        cv.notify_all();
    }
};

// Releases blocked workers and waits for them at the end of a test, so no step thread outlives
// the test's expectations.
class TimedStepTest : public ::testing::Test {
protected:
    // Opens the gate first, so bodies blocked in WaitForGate can return; then it waits for every
    // body that Tracked counted.
    void TearDown() override {
        probe->OpenGate();
        EXPECT_TRUE(probe->WaitForWorkers(startedWorkers)) << "a worker did not finish";
    }

    // A run that signals its end to the probe.
    StepFunc Tracked(std::function<std::string(const ContextPtr&)> body) {
        // A body is counted when it is wrapped, before StartAsync runs it, so TearDown knows how
        // many finishes to wait for.
        ++startedWorkers;
        return [probe = probe, body = std::move(body)](const ContextPtr& ctx) {
            // The destructor reports the end even when the body throws, so the exception cases are
            // counted as well.
            struct Finish {
                Probe& p;
                ~Finish() { p.WorkerFinished(); }
            } finish{*probe};
            return body(ctx);
        };
    }

    std::shared_ptr<Probe> probe = std::make_shared<Probe>();
    int startedWorkers = 0;
};

TEST_F(TimedStepTest, EachOutcomeBecomesExactlyOneLine) {
    struct Case {
        const char* label;
        Duration timeout;
        std::function<std::string(Probe&)> body;
        bool toResult;
        std::string pattern;
    };
    // Each case gives a time-out, a body, which callback should get the one line, and a regex for
    // the whole line. Exceptions report their message; a thrown non-exception reports "unknown
    // error". Time-outs go to failures as "<name>, canceled by <time-out> timeout".
    const std::vector<Case> cases = {
        {"line", 5s, [](Probe&) { return std::string("✓ collected Docker info and logs"); }, true,
         "✓ collected Docker info and logs" + kTook},
        {"exception", 5s, [](Probe&) -> std::string { throw std::runtime_error("some text"); }, true,
         "✕ docker failed with error: some text" + kTook},
        {"foreign exception", 5s, [](Probe&) -> std::string { throw 42; }, true,
         "✕ docker failed with error: unknown error" + kTook},
        {"zero time-out", 0s,
         [](Probe& p) {
             // Blocks until the gate opens, so only the time-out can produce this step's line.
             p.WaitForGate();
             return std::string("too late");
         },
         false, "docker, canceled by 0s timeout" + kTook},
        {"time-out", 30ms,
         [](Probe& p) {
             p.WaitForGate();
             return std::string("too late");
         },
         false, "docker, canceled by 30ms timeout" + kTook},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // A fresh probe and count per case keep a gated worker from an earlier case out of this
        // case's lines. The explicit TearDown at the end of each iteration releases that worker.
        probe = std::make_shared<Probe>();
        startedWorkers = 0;
        auto wg = std::make_shared<StandardWaitGroup>();
        StartAsync("docker", wg, probe->Results(), probe->Failures(), c.timeout,
                   Tracked([p = probe.get(), body = c.body](const ContextPtr&) { return body(*p); }));
        wg->Wait();
        auto results = probe->Snapshot(probe->results);
        auto failures = probe->Snapshot(probe->failures);
        const auto& got = c.toResult ? results : failures;
        ASSERT_EQ(got.size(), 1u);
        // Exactly one line in total, and it is on the expected side.
        EXPECT_EQ(results.size() + failures.size(), 1u);
        EXPECT_TRUE(std::regex_match(got[0], std::regex(c.pattern))) << got[0];
        TearDown();
    }
}

TEST_F(TimedStepTest, LateLineIsDroppedAndTheWorkerSeesItsContextEnd) {
    auto wg = std::make_shared<StandardWaitGroup>();
    auto seenErr = std::make_shared<std::string>();
    StartAsync("gvx/platform.json", wg, probe->Results(), probe->Failures(), 20ms,
               Tracked([seenErr, p = probe.get()](const ContextPtr& ctx) {
                   // Returns once the 20 ms deadline ends the context.
                   ctx->Wait();  // honours the context, like a cancellable request
                   *seenErr = ctx->Err();
                   p->WaitForOutcomes(1);  // returns only once the time-out has been reported
                   return std::string("late line");
               }));
    wg->Wait();
    ASSERT_TRUE(probe->WaitForWorkers(1));
    std::this_thread::sleep_for(20ms);  // room for a wrongly delivered late line to show up
    EXPECT_THAT(probe->Snapshot(probe->results), ::testing::IsEmpty());
    auto failures = probe->Snapshot(probe->failures);
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_TRUE(std::regex_match(failures[0], std::regex("gvx/platform.json, canceled by 20ms timeout" + kTook)))
        << failures[0];
    EXPECT_THAT(*seenErr, ::testing::AnyOf("context deadline exceeded", "context canceled"));
}

TEST_F(TimedStepTest, ContextCarriesTheDeadlineAndIsCancelledAfterDelivery) {
    auto wg = std::make_shared<StandardWaitGroup>();
    auto seen = std::make_shared<ContextPtr>();
    // The deadline is the start time plus one hour, so it must fall between before + 1h and after
    // + 1h.
    const auto before = Context::Clock::now();
    StartAsync("step", wg, probe->Results(), probe->Failures(), 1h, Tracked([seen](const ContextPtr& ctx) {
                   *seen = ctx;
                   return std::string(ctx->Done() ? "done too early" : "ok");
               }));
    wg->Wait();
    const auto after = Context::Clock::now();
    ASSERT_TRUE(probe->WaitForWorkers(1));
    ASSERT_TRUE(*seen);
    auto deadline = (*seen)->Deadline();
    ASSERT_TRUE(deadline.has_value());
    EXPECT_GE(*deadline, before + 1h);
    EXPECT_LE(*deadline, after + 1h);
    // The step's line has been delivered and its context then cancelled, long before the hour
    // passes. So WaitFor succeeds and reports "context canceled", while the body itself saw Done()
    // false.
    EXPECT_TRUE((*seen)->WaitFor(kPatience));
    EXPECT_EQ((*seen)->Err(), "context canceled");
    EXPECT_THAT(probe->Snapshot(probe->results), ::testing::ElementsAre(::testing::StartsWith("ok (took: ")));
}

TEST_F(TimedStepTest, WaitReturnsOnlyAfterEveryCallbackOutsideTheCallersThread) {
    constexpr int kSteps = 8;
    auto wg = std::make_shared<StandardWaitGroup>();
    auto delivered = std::make_shared<std::atomic<int>>(0);
    // The 10 ms delay per call makes an early return from Wait visible: `delivered` would then be
    // below 8.
    auto slowCallback = [delivered](const std::string&) {
        std::this_thread::sleep_for(10ms);
        delivered->fetch_add(1);
    };
    // The results side both records the line (with its thread) and counts it; the failures side
    // only counts.
    auto recordAndCount = [probe = probe, slowCallback](const std::string& line) {
        probe->Results()(line);
        slowCallback(line);
    };
    for (int i = 0; i < kSteps; ++i) {
        StartAsync("step" + std::to_string(i), wg, recordAndCount, slowCallback, 5s,
                   Tracked([i](const ContextPtr&) { return "line " + std::to_string(i); }));
    }
    wg->Wait();
    EXPECT_EQ(delivered->load(), kSteps);
    std::lock_guard lock(probe->mutex);
    EXPECT_EQ(probe->results.size(), static_cast<size_t>(kSteps));
    // Each callback ran on some thread other than the one that called StartAsync and Wait.
    for (auto id : probe->callbackThreads) EXPECT_NE(id, std::this_thread::get_id());
}

TEST_F(TimedStepTest, BoundedGroupRunsAtMostItsLimitAtOnce) {
    constexpr int kSteps = 6;
    // With a bound of 2, StartAsync blocks while two steps hold slots.
    auto wg = std::make_shared<BoundedWaitGroup>(2);
    auto running = std::make_shared<std::atomic<int>>(0);
    auto peak = std::make_shared<std::atomic<int>>(0);
    for (int i = 0; i < kSteps; ++i) {
        StartAsync("task", wg, probe->Results(), probe->Failures(), 5s, Tracked([running, peak](const ContextPtr&) {
                       // Raises `peak` to `now` unless it is already higher. On failure
                       // compare_exchange_weak reloads `old`, so the loop stops once peak >= now.
                       int now = running->fetch_add(1) + 1;
                       int old = peak->load();
                       while (now > old && !peak->compare_exchange_weak(old, now)) {
                       }
                       // The sleep makes steps overlap, so a broken bound would push `peak` above
                       // 2.
                       std::this_thread::sleep_for(15ms);
                       running->fetch_sub(1);
                       return std::string("ok");
                   }));
    }
    wg->Wait();
    EXPECT_LE(peak->load(), 2);
    EXPECT_GE(peak->load(), 1);
    EXPECT_EQ(probe->Snapshot(probe->results).size(), static_cast<size_t>(kSteps));
}

TEST_F(TimedStepTest, ParentTimeOutFreesTheSlotItsFollowUpWaitsFor) {
    // Bound 1: the parent holds the only slot, so the child's StartAsync blocks inside the
    // parent's body until the parent's 50 ms time-out frees that slot, even though the body is
    // still running.
    auto wg = std::make_shared<BoundedWaitGroup>(1);
    auto childStarted = std::make_shared<std::atomic<bool>>(false);
    StartAsync("parent", wg, probe->Results(), probe->Failures(), 50ms,
               Tracked([this, wg, childStarted](const ContextPtr&) {
                   // Waits for the only slot, which this step itself holds until its time-out.
                   StartAsync("child", wg, probe->Results(), probe->Failures(), 5s,
                              [](const ContextPtr&) { return std::string("child done"); });
                   childStarted->store(true);
                   return std::string("parent done");
               }));
    // The two outcomes are the parent's time-out and the child's line; the parent's own line comes
    // after its time-out and is dropped.
    ASSERT_TRUE(probe->WaitForOutcomes(2));
    wg->Wait();
    // The parent's body goes on after its time-out freed the group: wait for it to end.
    ASSERT_TRUE(probe->WaitForWorkers(startedWorkers));
    EXPECT_TRUE(childStarted->load());
    auto failures = probe->Snapshot(probe->failures);
    auto results = probe->Snapshot(probe->results);
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_TRUE(std::regex_match(failures[0], std::regex("parent, canceled by 50ms timeout" + kTook))) << failures[0];
    ASSERT_EQ(results.size(), 1u);
    EXPECT_THAT(results[0], ::testing::StartsWith("child done (took: "));
}

TEST_F(TimedStepTest, StepWithAnEndedParentIsNotStarted) {
    auto wg = std::make_shared<BoundedWaitGroup>(1);
    auto refused = std::make_shared<std::atomic<int>>(-1);
    auto childRan = std::make_shared<std::atomic<bool>>(false);
    // The child is given the parent's context. While StartAsync waits for the slot, that context
    // ends at the parent's deadline, and the child is refused without running.
    StartAsync("parent", wg, probe->Results(), probe->Failures(), 50ms,
               Tracked([this, wg, refused, childRan](const ContextPtr& ctx) {
                   // Waits for the only slot, held by this step until its time-out ends `ctx`.
                   bool started = StartAsync(
                       "child", wg, probe->Results(), probe->Failures(), 5s,
                       [childRan](const ContextPtr&) {
                           childRan->store(true);
                           return std::string("child done");
                       },
                       ctx);
                   refused->store(started ? 0 : 1);
                   return std::string("parent done");
               }));
    wg->Wait();
    ASSERT_TRUE(probe->WaitForOutcomes(1));
    // Polls for up to 200 × 10 ms for the parent body to record whether its child was started.
    for (int i = 0; i < 200 && refused->load() < 0; ++i) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(refused->load(), 1);
    EXPECT_FALSE(childRan->load());
    // The parent returns as soon as its child is refused, which is at its deadline: whether its
    // line or its time-out is reported depends on which thread the machine runs first. One of
    // them, once.
    EXPECT_EQ(probe->Snapshot(probe->results).size() + probe->Snapshot(probe->failures).size(), 1u);

    auto standard = std::make_shared<StandardWaitGroup>();
    // A cancellable context with no parent, cancelled at once, so StartAsync must refuse before
    // running anything; Wait must still return afterwards.
    auto ended = Context::WithCancel(nullptr);
    ended->Cancel();
    EXPECT_FALSE(StartAsync(
        "late", standard, probe->Results(), probe->Failures(), 1s,
        [](const ContextPtr&) { return std::string("never"); }, ended));
    standard->Wait();
}

TEST_F(TimedStepTest, ThrowingCallbackStillEndsTheStep) {
    auto wg = std::make_shared<StandardWaitGroup>();
    ::testing::internal::CaptureStderr();
    // The results callback throws, yet the step still ends, Wait returns and the message is
    // written to stderr.
    StartAsync(
        "step", wg, [](const std::string&) { throw std::runtime_error("queue closed"); }, nullptr, 5s,
        Tracked([](const ContextPtr&) { return std::string("ok"); }));
    wg->Wait();
    EXPECT_THAT(::testing::internal::GetCapturedStderr(), ::testing::HasSubstr("queue closed"));
}

// A step that overruns its time-out keeps running in the background; the process must still be
// able to end normally (static destructors and all) while that worker is busy.
TEST(TimedStepExitTest, ProcessEndsWhileATimedOutWorkerStillRuns) {
    // The threadsafe style re-runs the test binary for the child process, which matters because
    // the process has threads running.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            auto wg = std::make_shared<StandardWaitGroup>();
            StartAsync(
                "stuck", wg, nullptr, [](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); }, 20ms,
                [](const ContextPtr&) {
                    auto lines = std::make_shared<std::vector<std::string>>();
                    // The body never returns: it keeps allocating and formatting every
                    // millisecond, so the worker is busy while exit runs static destructors.
                    for (;;) {
                        lines->push_back(FormatDuration(std::chrono::milliseconds(lines->size())));
                        if (lines->size() > 1000) lines->clear();
                        std::this_thread::sleep_for(1ms);
                    }
                    return std::string("never");
                });
            wg->Wait();
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "stuck, canceled by 20ms timeout");
}

// Wait on a group with no Add returns at once, for both kinds of group.
TEST(WaitGroupTest, WaitOnAnEmptyGroupReturnsAtOnce) {
    StandardWaitGroup standard;
    standard.Wait();
    BoundedWaitGroup bounded(3);
    bounded.Wait();
}

TEST(WaitGroupTest, BoundBelowOneActsAsOne) {
    BoundedWaitGroup wg(0);
    wg.Add();  // would block forever with a bound of zero
    std::atomic<bool> second{false};
    // The second Add must block while the first slot is held. The 20 ms sleep checks that it has
    // not got through, and Done then lets it in.
    std::thread t([&] {
        wg.Add();
        second = true;
        wg.Done();
    });
    std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(second.load());
    wg.Done();
    t.join();
    EXPECT_TRUE(second.load());
    // Both slots have been released by now, so Wait returns.
    wg.Wait();
}

}  // namespace
}  // namespace gvx::runtime
