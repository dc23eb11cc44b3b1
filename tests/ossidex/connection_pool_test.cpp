/*
 * Tests the connection pools, driving time through the fixture's `now` rather than the real clock.
 * The status pool hands out connections round-robin. It marks a failing connection dead and counts
 * its failures. It brings a dead connection back after a rest that doubles with each failure. That
 * return happens only inside Next, so each clock step here is followed by a next() before Dead()
 * is checked. The single-connection pool keeps handing out its one connection and never marks it
 * dead.
 */
#include <gtest/gtest.h>

#include "ossidex/oxtransport/connection.h"

namespace gvx::ossidex::oxtransport {
namespace {

using namespace std::chrono_literals;

class StatusPool : public ::testing::Test {
protected:
    StatusPool() {
        for (const char* u : {"http://a:1", "http://b:1", "http://c:1"})
            conns.push_back(std::make_shared<Connection>(*ParseURL(u)));
        // The pool reads time through this lambda, so adding to `now` moves its clock; `pool` is
        // declared after `now` and so is destroyed before it.
        pool = std::make_unique<StatusConnectionPool>(conns, std::make_unique<RoundRobinSelector>(),
                                                      [this] { return now; });
    }
    // Dereferences the result of Next without checking it, so this helper assumes the pool still
    // has a connection to give.
    std::string next() { return (*pool->Next())->URL.Host; }

    Clock::time_point now = Clock::time_point(1h);
    std::vector<ConnectionPtr> conns;
    std::unique_ptr<StatusConnectionPool> pool;
};

TEST_F(StatusPool, RotatesAndRestsFailingConnections) {
    EXPECT_EQ(next(), "a:1");
    EXPECT_EQ(next(), "b:1");
    EXPECT_EQ(next(), "c:1");
    EXPECT_EQ(next(), "a:1");

    ASSERT_TRUE(pool->OnFailure(conns[1]));
    EXPECT_TRUE(conns[1]->IsDead);
    EXPECT_EQ(conns[1]->Failures, 1);
    EXPECT_EQ(conns[1]->String(), "<http://b:1> dead=true failures=1");
    EXPECT_TRUE(pool->OnFailure(conns[1])) << "a dead connection's failure changes nothing";
    EXPECT_EQ(conns[1]->Failures, 1);
    for (int i = 0; i < 4; ++i) EXPECT_NE(next(), "b:1");

    // 59 s is one second short of the 60 s rest for one failure, so b stays dead even after a
    // Next; the extra second reaches 60 s and the following Next revives it.
    now += 59s;
    EXPECT_EQ(pool->Dead().size(), 1u);
    (void)next();
    EXPECT_EQ(pool->Dead().size(), 1u);
    now += 1s;
    (void)next();
    EXPECT_TRUE(pool->Dead().empty()) << "back after 60 s";
    EXPECT_EQ(conns[1]->Failures, 1) << "only a success forgets failures";

    // Second failure: 120 s of rest.
    ASSERT_TRUE(pool->OnFailure(conns[1]));
    EXPECT_EQ(conns[1]->Failures, 2);
    // With two failures the rest is 120 s: 119 s plus a Next leaves b dead, and one more second
    // brings it back.
    now += 119s;
    (void)next();
    EXPECT_EQ(pool->Dead().size(), 1u);
    now += 1s;
    (void)next();
    EXPECT_TRUE(pool->Dead().empty());
}

TEST_F(StatusPool, AllDeadGivesTheLeastFailedAndSuccessRevives) {
    for (int round = 0; round < 2; ++round) {
        // Round 0 marks a dead; OnSuccess on c does not revive a, so round 1's OnFailure finds a
        // already dead and its count stays at 1.
        ASSERT_TRUE(pool->OnFailure(conns[0]));
        if (round == 0) {
            // Brought back by Next only; fail it again for a second count.
            (void)pool->OnSuccess(conns[2]);
        }
    }
    // conns[0] failed once (the second OnFailure found it dead).
    ASSERT_TRUE(pool->OnFailure(conns[1]));
    ASSERT_TRUE(pool->OnFailure(conns[2]));
    // Raising b's count to 3 leaves a and c tied at one failure each. With all three dead, Next
    // must give one of those two and revive it.
    conns[1]->Failures = 3;
    EXPECT_TRUE(pool->Live().empty());
    auto c = pool->Next();
    ASSERT_TRUE(c);
    EXPECT_TRUE((*c)->URL.Host == "a:1" || (*c)->URL.Host == "c:1");
    EXPECT_FALSE((*c)->IsDead);

    // OnSuccess on a dead connection revives it, resets its failure count to 0 and clears
    // DeadSince.
    ASSERT_TRUE(pool->OnSuccess(conns[1]));
    EXPECT_FALSE(conns[1]->IsDead);
    EXPECT_EQ(conns[1]->Failures, 0);
    EXPECT_FALSE(conns[1]->DeadSince);
}

TEST(ResurrectTimeout, DoublesUpToThirtyTwoMinutes) {
    // Pairs of failure count and expected rest in seconds: 60 s doubled for each further failure,
    // capped at 1920 s from 6 failures on (9 still gives 1920).
    const std::pair<int, long> cases[] = {{1, 60}, {2, 120}, {3, 240}, {4, 480}, {5, 960}, {6, 1920}, {9, 1920}};
    for (auto [failures, seconds] : cases) {
        EXPECT_EQ(std::chrono::duration_cast<std::chrono::seconds>(resurrectTimeout(failures)).count(), seconds);
    }
}

TEST(SingleConnectionPool, KeepsItsServerWhateverHappens) {
    auto c = std::make_shared<Connection>(*ParseURL("http://a:1/p"));
    SingleConnectionPool pool(c);
    // OnFailure reports success, yet the only connection is neither marked dead nor dropped, and
    // Next keeps returning it.
    ASSERT_TRUE(pool.OnFailure(c));
    EXPECT_EQ(*pool.Next(), c);
    EXPECT_FALSE(c->IsDead);
}

}  // namespace
}  // namespace gvx::ossidex::oxtransport
