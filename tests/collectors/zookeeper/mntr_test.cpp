/*
 * Tests the mntr part of the ZooKeeper collector: picking a container's published port and
 * gateway, joining host and port, fetchMNTR against a one-shot loopback server, dial errors and
 * time limits, and zookeeperMNTR storing the answer in the bundle or logging why it asked nothing.
 * MntrStandIn listens on a loopback port, either ephemeral or in the collector's port range, and
 * serves one connection on its own thread. Request joins that thread, so a test reads what the
 * client sent only after the exchange ends.
 */
#include "collectors/zookeeper/mntr.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "collectors/docker/support/bundle_under_test.h"
#include "testsupport/stalled_listener.h"

namespace gvx::collectors::zookeeper {
namespace {

using namespace std::chrono_literals;

// Builds a container summary with one tcp Port per given number, each beside 2181 on 0.0.0.0.
world::ContainerSummary withPorts(std::vector<uint16_t> publicPorts) {
    world::ContainerSummary c;
    for (auto p : publicPorts) c.Ports.push_back(world::Port{"0.0.0.0", 2181, p, "tcp"});
    return c;
}

// Builds a container summary with one network per pair, each carrying that pair's gateway.
world::ContainerSummary withGateways(std::vector<std::pair<std::string, std::string>> networks) {
    world::ContainerSummary c;
    for (auto& [name, gateway] : networks) c.NetworkSettings.Networks[name].Gateway = gateway;
    return c;
}

// Only ports from 2100 to 2199 count, and the last one listed wins: {2100, 8080, 0} gives 2100,
// while {2099, 2200, 2080} gives none.
TEST(MntrAddress, ChoosesTheLastPublishedPortInTheZooKeeperRange) {
    struct Case {
        std::vector<uint16_t> ports;
        std::optional<uint16_t> want;
    } cases[] = {
        {{2191, 2199}, 2199}, {{2199, 2191}, 2191}, {{2100, 8080, 0}, 2100}, {{2099, 2200, 2080}, std::nullopt},
        {{}, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(mntrPort(withPorts(c.ports)), c.want) << ::testing::PrintToString(c.ports);
    }
}

// podman beats bridge even when its gateway is empty, other network names are ignored, and
// joinHostPort brackets an IPv6 host.
TEST(MntrAddress, PrefersThePodmanGatewayAndNeedsOne) {
    struct Case {
        std::vector<std::pair<std::string, std::string>> networks;
        std::string want;
    } cases[] = {
        {{{"bridge", "172.17.0.1"}, {"podman", "10.88.0.1"}}, "10.88.0.1"},
        {{{"bridge", "172.17.0.1"}}, "172.17.0.1"},
        {{{"podman", "fd00::1"}}, "fd00::1"},
        {{{"bridge", "172.17.0.1"}, {"podman", ""}}, ""},  // the last found decides, even when empty
        {{{"host", "192.168.1.1"}, {"custom", "10.0.0.1"}}, ""},
        {{}, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(mntrGateway(withGateways(c.networks)), c.want);
    EXPECT_EQ(joinHostPort("10.88.0.1", 2191), "10.88.0.1:2191");
    EXPECT_EQ(joinHostPort("fd00::1", 2191), "[fd00::1]:2191");
}

// A loopback server that answers one connection: reads the request up to its newline, writes
// `answer` and closes.
class MntrStandIn {
public:
    // Listens on an ephemeral port, or with `inZooKeeperRange` on the first free port the
    // collector would ask (2100-2199).
    explicit MntrStandIn(std::string answer, int family = AF_INET, bool inZooKeeperRange = false)
        : answer_(std::move(answer)) {
        // Without inZooKeeperRange this runs once on port 0; with it, ports are tried upward until
        // one binds and listens, and ok_ stays false if none does.
        for (uint16_t want = kMntrPortLow; want <= kMntrPortHigh; ++want) {
            if (listenOn(family, inZooKeeperRange ? want : 0)) break;
            if (!inZooKeeperRange) break;
        }
        // Without a listening socket no thread is started, so the destructor and Request have
        // nothing to join.
        if (ok_) server_ = std::thread([this] { serve(); });
    }

    bool listenOn(int family, uint16_t want) {
        // A failed attempt's socket is closed before the next one.
        if (fd_ >= 0) ::close(fd_);
        fd_ = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (family == AF_INET6) {
            sockaddr_in6 a{};
            a.sin6_family = AF_INET6;
            a.sin6_addr = in6addr_loopback;
            a.sin6_port = htons(want);
            ok_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
            socklen_t len = sizeof a;
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
            // The port is read back from the socket, so a bind to port 0 reports the port the
            // kernel picked.
            port_ = ntohs(a.sin6_port);
        } else {
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            a.sin_port = htons(want);
            ok_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
            socklen_t len = sizeof a;
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
            port_ = ntohs(a.sin_port);
        }
        ok_ = ok_ && ::listen(fd_, 4) == 0;
        return ok_;
    }
    // Joins before closing so serve has finished with fd_; with no client the join can take up to
    // serve's 20-second wait.
    ~MntrStandIn() {
        if (server_.joinable()) server_.join();
        if (fd_ >= 0) ::close(fd_);
    }
    bool Ok() const { return ok_; }
    uint16_t Port() const { return static_cast<uint16_t>(port_); }
    // What the client sent, once the exchange is over.
    std::string Request() {
        // Joining first makes request_ complete and keeps the read from racing serve.
        if (server_.joinable()) server_.join();
        return request_;
    }

private:
    // Waits up to 20 s for a client, reads until a newline, 20 s of silence or the peer closing,
    // then sends answer_ in a loop because send may write only part, and closes to end the answer.
    void serve() {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, 20000) <= 0) return;
        int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (c < 0) return;
        char buf[64];
        while (request_.find('\n') == std::string::npos) {
            pollfd q{c, POLLIN, 0};
            if (::poll(&q, 1, 20000) <= 0) break;
            ssize_t n = ::recv(c, buf, sizeof buf, 0);
            if (n <= 0) break;
            request_.append(buf, static_cast<size_t>(n));
        }
        std::string_view rest = answer_;
        while (!rest.empty()) {
            ssize_t n = ::send(c, rest.data(), rest.size(), MSG_NOSIGNAL);
            if (n <= 0) break;
            rest.remove_prefix(static_cast<size_t>(n));
        }
        ::close(c);
    }

    std::string answer_;
    int fd_ = -1;
    int port_ = 0;
    bool ok_ = false;
    std::thread server_;
    std::string request_;
};

const std::string kAnswer =
    "zk_version\t3.8.4-9316c2a7a97e1666d8f4593f34dd6fc36ecc436c, built on 2024-02-12 22:16 UTC\n"
    "zk_server_state\tstandalone\nzk_znode_count\t5\n";

// The cases are a small answer, one over 100000 bytes, and an empty one; each request must be
// exactly "mntr\n".
TEST(FetchMNTR, SendsTheCommandAndReadsUntilTheServerCloses) {
    // Larger than one read, so the answer arrives in pieces.
    std::string big = kAnswer + std::string(100000, 'x') + "\n";
    for (const std::string& answer : {kAnswer, big, std::string()}) {
        MntrStandIn server(answer);
        ASSERT_TRUE(server.Ok());
        auto got = fetchMNTR("127.0.0.1", server.Port());
        ASSERT_TRUE(got.has_value()) << got.error().message();
        EXPECT_EQ(*got, answer);
        EXPECT_EQ(server.Request(), "mntr\n");
    }
}

TEST(FetchMNTR, ReachesAnIPv6Gateway) {
    MntrStandIn server(kAnswer, AF_INET6);
    // Hosts that cannot bind the IPv6 loopback skip this test rather than fail it.
    if (!server.Ok()) GTEST_SKIP() << "no IPv6 loopback here";
    auto got = fetchMNTR("::1", server.Port());
    ASSERT_TRUE(got.has_value()) << got.error().message();
    EXPECT_EQ(*got, kAnswer);
}

TEST(FetchMNTR, DialFailuresNameTheAddress) {
    // A port nobody listens on, so the connection is refused.
    testsupport::ClosedPort closed;
    int port = closed.Port();
    auto refused = fetchMNTR("127.0.0.1", static_cast<uint16_t>(port));
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message(), fmt::format("dial tcp 127.0.0.1:{}: connect: connection refused", port));

    // A name that does not resolve: only the "dial tcp host:port: " prefix is checked.
    auto notAnAddress = fetchMNTR("zookeeper.example", 2191);
    ASSERT_FALSE(notAnAddress.has_value());
    EXPECT_EQ(notAnAddress.error().message().rfind("dial tcp zookeeper.example:2191: ", 0), 0u)
        << notAnAddress.error().message();
}

TEST(FetchMNTR, GivesUpConnectingAfterEightSeconds) {
    testsupport::UnreachableListener unreachable;
    auto start = std::chrono::steady_clock::now();
    auto got = fetchMNTR("127.0.0.1", static_cast<uint16_t>(unreachable.Port()));
    auto took = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().message(), fmt::format("dial tcp 127.0.0.1:{}: i/o timeout", unreachable.Port()));
    // The connect limit is at least 7 s and the whole call stays under 30 s.
    EXPECT_GE(took, 7s);
    EXPECT_LT(took, 30s);  // does not hang
}

// A server that accepts but never writes: after the 300 ms read limit the result is an empty
// success, not an error.
TEST(FetchMNTR, AServerThatNeverAnswersEndsTheReadingWithNothing) {
    testsupport::SilentListener silent;
    MntrLimits limits;
    limits.read = 300ms;
    auto start = std::chrono::steady_clock::now();
    auto got = fetchMNTR("127.0.0.1", static_cast<uint16_t>(silent.Port()), limits);
    ASSERT_TRUE(got.has_value()) << got.error().message();
    EXPECT_EQ(*got, "");
    EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);
}

class ZookeeperMNTRTest : public ::testing::Test {
protected:
    config::Config cfg = config::Config::New();
    collectors::dockertest::BundleUnderTest bundle{cfg};
    logging::Logger log = cfg.NewLogger("zookeeper");
};

TEST_F(ZookeeperMNTRTest, AsksTheAddressTheContainerPublishesAndStoresTheAnswer) {
    for (const std::string& answer : {kAnswer, std::string()}) {  // an empty answer is stored too
        config::Config cfg2 = config::Config::New();
        collectors::dockertest::BundleUnderTest bundle2{cfg2};
        MntrStandIn server(answer, AF_INET, true);
        ASSERT_TRUE(server.Ok()) << "no free loopback port in 2100-2199";
        auto c = withGateways({{"bridge", "192.0.2.1"}, {"podman", "127.0.0.1"}});
        c.Ports = {world::Port{"", 2888, 2999, "tcp"}, world::Port{"", 2181, server.Port(), "tcp"}};
        zookeeperMNTR(c, cfg2.Store, cfg2.NewLogger("zookeeper"));
        EXPECT_EQ(server.Request(), "mntr\n");
        EXPECT_EQ(bundle2.Entry("gvx/zookeeper-mntr.txt"), answer);
        EXPECT_NE(bundle2.Log().find("INFO\tzookeeper\tCollecting zookeeper mntr"), std::string::npos);
    }
}

TEST_F(ZookeeperMNTRTest, LogsWhyNothingWasAskedAndStoresNothing) {
    struct Case {
        world::ContainerSummary container;
        std::string logged;
    };
    // A port of the range that nobody listens on: the dial is refused.
    testsupport::ClosedPort closed(kMntrPortLow, kMntrPortHigh);
    const uint16_t freePort = closed.Port();
    auto noGateway = withPorts({2191});
    auto refused = withGateways({{"bridge", "127.0.0.1"}});
    refused.Ports.push_back(world::Port{"", 2181, freePort, "tcp"});
    // The cases are a gateway with no port, a port with no gateway, and a loopback gateway with
    // the closed port; all three share the fixture's bundle, which ends with no mntr entry.
    Case cases[] = {
        {withGateways({{"podman", "10.88.0.1"}}), "ERROR\tzookeeper\tCould not determine Zookeeper port\n"},
        {noGateway, "ERROR\tzookeeper\tunable to determine gateway IP\n"},
        {refused,
         fmt::format("ERROR\tzookeeper\tdial error: dial tcp 127.0.0.1:{}: connect: connection refused\n", freePort)},
    };
    for (const auto& c : cases) zookeeperMNTR(c.container, cfg.Store, log);
    std::string text = bundle.Log();
    for (const auto& c : cases) EXPECT_NE(text.find(c.logged), std::string::npos) << c.logged << "\n" << text;
    EXPECT_EQ(bundle.Entries().count("gvx/zookeeper-mntr.txt"), 0u);
}

}  // namespace
}  // namespace gvx::collectors::zookeeper
