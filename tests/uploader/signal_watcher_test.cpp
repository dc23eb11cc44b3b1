/*
 * Checks that SignalWatcher delivers SIGINT and SIGTERM to its callback, lets only one watcher
 * live at a time, and puts back the handlers installed before it once it is destroyed.
 */
#include "uploader/signal_watcher.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <thread>

#include <gtest/gtest.h>

namespace gvx::uploader {
namespace {

// Counts calls of the handler installed before the watcher; it must stay at zero while the watcher
// holds the signals.
std::atomic<int> gEarlier{0};
extern "C" void earlierHandler(int) { gEarlier = gEarlier + 1; }

TEST(SignalWatcherTest, SignalsReachTheCallbackAndEarlierHandlersComeBack) {
    struct sigaction earlier {};
    earlier.sa_handler = earlierHandler;
    sigemptyset(&earlier.sa_mask);
    ASSERT_EQ(::sigaction(SIGTERM, &earlier, nullptr), 0);
    struct sigaction saved {};
    // SIGINT's prior disposition is saved here so the test can restore it at the end.
    ASSERT_EQ(::sigaction(SIGINT, &earlier, &saved), 0);

    std::atomic<int> calls{0};
    {
        auto watcher = SignalWatcher::Start([&calls] { ++calls; });
        ASSERT_TRUE(watcher) << watcher.error().message();
        EXPECT_FALSE(SignalWatcher::Start([] {})) << "only one watcher at a time";
        ::raise(SIGINT);
        ::raise(SIGTERM);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        // Polls because the callback may run after raise returns; the 30 second deadline keeps a
        // watcher that never calls back from hanging the test.
        while (calls < 2 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        EXPECT_EQ(calls, 2);
    }
    // Both raised signals went to the watcher, so the earlier handler has not run yet.
    EXPECT_EQ(gEarlier, 0);
    ::raise(SIGTERM);
    EXPECT_EQ(gEarlier, 1) << "the earlier handler is back once the watcher ends";
    EXPECT_EQ(calls, 2);

    auto again = SignalWatcher::Start([] {});
    EXPECT_TRUE(again) << "a new watcher can start once the last one ended";
    again->reset();
    ::signal(SIGTERM, SIG_DFL);
    ::sigaction(SIGINT, &saved, nullptr);
}

}  // namespace
}  // namespace gvx::uploader
