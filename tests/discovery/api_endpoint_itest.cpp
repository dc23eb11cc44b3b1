/*
 * Runs VerifyAPI and checkEndpoint with the real HTTP client against local TLS servers on
 * loopback. One server answers GET /api/v1 with 401 like the platform and one with 200 like a
 * plain web server, and a closed port is also probed.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>

#include "discovery/api_endpoint.h"
#include "testsupport/captured_console.h"
#include "testsupport/stalled_listener.h"
#include "testsupport/tls_stand_in_server.h"
#include "world/real/curl_transport.h"

namespace gvx::discovery {
namespace {

// A stand-in coordinator (or other web server) over TLS answering GET /api/v1 with `status`.
struct StandInCoordinator {
    // Counts every probe and, apart from that, the probes that carried an Authorization header, so
    // the test can check that verification sends no credentials.
    explicit StandInCoordinator(int status) {
        server.Http().Get("/api/v1", [this, status](const httplib::Request& req, httplib::Response& res) {
            ++probes;
            if (req.has_header("Authorization")) ++withCredentials;
            res.status = status;
            res.set_content(R"({"ok":false})", "application/json");
        });
        server.Start();
    }
    testsupport::StandInServer server;
    std::atomic<int> probes{0};
    std::atomic<int> withCredentials{0};
};

TEST(VerifyAPIOverTLS, AcceptsOnlyAnEndpointThatRefusesAnonymousRequests) {
    StandInCoordinator platform(401);
    StandInCoordinator webServer(200);
    auto client = world::NewHTTPClient();
    testsupport::CapturedConsole console;

    auto ok = VerifyAPI(*client, fmt::format("127.0.0.1:{}", platform.server.Port()), console.Logger());
    ASSERT_TRUE(ok) << ok.error().message();
    // On acceptance the result is the base URL of scheme, host and port, without the /api/v1 path
    // that was probed.
    EXPECT_EQ(*ok, platform.server.BaseUrl());
    EXPECT_EQ(platform.probes.load(), 1);
    EXPECT_EQ(platform.withCredentials.load(), 0);

    auto other = VerifyAPI(*client, fmt::format("127.0.0.1:{}", webServer.server.Port()), console.Logger());
    ASSERT_FALSE(other);
    EXPECT_EQ(other.error().message(), fmt::format("Endpoint https://127.0.0.1:{} not valid", webServer.server.Port()));
    EXPECT_EQ(webServer.probes.load(), 1);

    testsupport::ClosedPort closed;
    const int port = closed.Port();
    auto refused = checkEndpoint(*client, "127.0.0.1", port);
    ASSERT_FALSE(refused);
    // A connection that fails is reported with the transport's own error text, not as an endpoint
    // that is not valid.
    EXPECT_THAT(refused.error().message(), ::testing::Not(::testing::HasSubstr("not valid")));
    EXPECT_FALSE(refused.error().message().empty());
}

}  // namespace
}  // namespace gvx::discovery
