/*
 * Exercises one bundle shared by many threads. The first test has eight threads mix file and data
 * additions and then checks that every entry reads back whole under its own name; the second keeps
 * threads adding while Close runs and checks that each addition either lands intact or is refused
 * with a write-after-close error, leaving a well-formed bundle. contentFor gives each thread and
 * index its own text and a varying length, so an entry holding another's bytes shows up in the
 * data comparison.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <map>
#include <thread>
#include <vector>

#include "store/tar/support/bundle_fixture.h"

namespace gvx::store::tar::testing {
namespace {

// Content unique to one addition and long enough to span several compressor chunks now and then.
std::string contentFor(int thread, int i) {
    std::string line = fmt::format("thread {} entry {} ", thread, i);
    std::string out;
    // Thread 1, entry 0 gives 7919 bytes; thread 0, entry 1 gives 104729; thread 0, entry 0 gives
    // an empty string. With i == -1 the unsigned product wraps, which still yields a fixed size
    // below 120000, and the loop below may overshoot it by up to one line.
    size_t size = (static_cast<size_t>(thread) * 7919 + static_cast<size_t>(i) * 104729) % 120000;
    while (out.size() < size) out += line;
    return out;
}

TEST_F(BundleTest, ConcurrentAdditionsNeverInterleave) {
    constexpr int kThreads = 8;
    constexpr int kPerThread = 24;
    std::vector<std::string> files;
    // Each source file is written before the bundle exists, with index -1 content so it differs
    // from every data addition of the same thread.
    for (int t = 0; t < kThreads; ++t) files.push_back(dir.WriteFile(fmt::format("src/{}.log", t), contentFor(t, -1)));

    auto tarball = NewBundle();
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            // Each thread takes its file's info once and reuses it for all its file additions.
            world::FileInfo info = Lstat(files[static_cast<size_t>(t)]);
            for (int i = 0; i < kPerThread; ++i) {
                // Every third addition (i = 2, 5, 8, ...) copies the thread's file, 8 of the 24,
                // and the rest add in-memory data, so both paths contend for the bundle at the
                // same time.
                Status st = (i % 3 == 2) ? tarball->AddFile(fs, files[static_cast<size_t>(t)], info,
                                                            fmt::format("f/{}/{}", t, i))
                                         : tarball->AddData(fmt::format("d/{}/{}", t, i), contentFor(t, i));
                // Failures are counted rather than asserted, since a fatal gtest assertion inside
                // a thread would only return from the lambda.
                if (!st) ++failures;
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(failures.load(), 0);

    Bundle bundle = CloseAndRead(*tarball);
    // 8 threads × 24 additions = 192 entries.
    ASSERT_EQ(bundle.entries.size(), static_cast<size_t>(kThreads * kPerThread));
    std::map<std::string, const Entry*> byName;
    for (const Entry& e : bundle.entries) byName[e.name] = &e;
    // As many distinct names as entries means no name was written twice.
    ASSERT_EQ(byName.size(), bundle.entries.size());
    for (int t = 0; t < kThreads; ++t) {
        for (int i = 0; i < kPerThread; ++i) {
            bool fromFile = i % 3 == 2;
            std::string name = fmt::format("{}/{}/{}", fromFile ? "f" : "d", t, i);
            ASSERT_TRUE(byName.count(name)) << name;
            // Comparing with == inside EXPECT_TRUE keeps strings of up to 120000 bytes out of the
            // failure output.
            EXPECT_TRUE(byName[name]->data == (fromFile ? contentFor(t, -1) : contentFor(t, i))) << name;
        }
    }
}

// Steps that outlived their time-out may still add while the bundle is being closed: each
// addition either lands intact before the trailers or fails, and the bundle stays well-formed.
// Every thread keeps adding from before Close until it is refused, so the race happens on every
// run: each thread lands at least one addition and is refused at least once, and nothing
// started after Close returned lands.
TEST_F(BundleTest, AdditionsRacingWithCloseEitherLandOrFail) {
    constexpr int kThreads = 6;
    auto tarball = NewBundle();
    std::string file = dir.WriteFile("race.log", contentFor(3, 3));
    // Close waits until every thread has finished its first addition, so each has one chance to
    // land before the trailers.
    std::latch eachAddedOnce(kThreads);
    // Set only after Close returns, so an addition that saw true was started strictly after Close
    // finished.
    std::atomic<bool> closed{false};
    // Each slot is written only by its own thread and read after the joins, so no lock is needed.
    std::vector<std::vector<std::string>> landed(kThreads);
    std::vector<int> refused(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            world::FileInfo info = Lstat(file);
            for (int i = 0;; ++i) {
                bool startedAfterClose = closed.load();
                std::string name = fmt::format("{}/{}", t, i);
                // Odd threads copy the shared file, even threads add data.
                Status st = (t % 2) ? tarball->AddFile(fs, file, info, name) : tarball->AddData(name, contentFor(t, i));
                if (i == 0) eachAddedOnce.count_down();
                if (!st) {
                    // The refusal has to be the write-after-close error, not some other failure.
                    EXPECT_NE(st.error().message().find("archive/tar: write after close"), std::string::npos)
                        << st.error().message();
                    ++refused[static_cast<size_t>(t)];
                    // The loop ends at the first refusal, so each thread's count can only be 0 or
                    // 1.
                    break;
                }
                landed[static_cast<size_t>(t)].push_back(name);
                if (startedAfterClose) {
                    ADD_FAILURE() << "addition " << name << " started after Close returned and landed";
                    break;
                }
            }
        });
    }
    eachAddedOnce.wait();
    // No thread stops before it is refused, so Close always runs while additions are in flight.
    tarball->Close();
    closed = true;
    for (auto& th : threads) th.join();
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_FALSE(landed[static_cast<size_t>(t)].empty()) << "thread " << t << " landed nothing before Close";
        EXPECT_EQ(refused[static_cast<size_t>(t)], 1) << "thread " << t << " was never refused";
    }

    // The bundle is already closed, so it is read directly instead of through CloseAndRead.
    Bundle bundle = ReadBundle(bundlePath);
    ASSERT_TRUE(bundle.complete) << bundle.error;
    size_t expected = 0;
    for (const auto& names : landed) expected += names.size();
    // The count matching the landed names shows no refused addition left a partial entry.
    EXPECT_EQ(bundle.entries.size(), expected);
    for (const Entry& e : bundle.entries) {
        // Thread numbers are single digits, so "3/17" parses as t = 3, i = 17.
        int t = e.name[0] - '0';
        int i = std::stoi(e.name.substr(2));
        EXPECT_TRUE(e.data == ((t % 2) ? contentFor(3, 3) : contentFor(t, i))) << e.name;
    }
}

}  // namespace
}  // namespace gvx::store::tar::testing
