/*
 * Drives VerifyAPI, checkEndpoint and DiscoverAPI through a ScriptedTransport that answers each
 * request from a function and records it. VerifyAPI takes host[:port], defaults the port to 12443,
 * probes GET /api/v1 without credentials and accepts only a 401 answer. DiscoverAPI reads the
 * ensemble state file under the store folder and probes its coordinators in document order until
 * one is accepted.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "discovery/api_endpoint.h"
#include "discovery/support/scripted_transport.h"
#include "testsupport/captured_console.h"
#include "testsupport/fake_host.h"

namespace gvx::discovery {
namespace {

using testsupport::ScriptedTransport;

// A transport answering every request with the same status, for example 401 like the platform or
// 200 like a web server.
std::shared_ptr<ScriptedTransport> answering(int status) {
    return std::make_shared<ScriptedTransport>(
        [status](const world::HttpRequest&) { return testsupport::AnswerWithStatus(status); });
}

TEST(VerifyAPI, ProbesTheGivenHostAndPortWithoutCredentials) {
    struct Case {
        std::string given;
        int answer;
        std::string probed;  // "" when nothing may be sent
        std::string result;  // endpoint URL, or the error's text
    };
    // Port 0 counts as no port and gives 12443. A port that is not digits, is negative or is as
    // large as 70000, or a second colon, is refused before anything is sent. Text that would add
    // credentials, a path, a query or a fragment, and an empty host, are refused unsent with the
    // URL as built.
    const std::vector<Case> cases = {
        {"coord.example", 401, "https://coord.example:12443/api/v1", "https://coord.example:12443"},
        {"coord.example:0", 401, "https://coord.example:12443/api/v1", "https://coord.example:12443"},
        {"10.0.0.7:8443", 401, "https://10.0.0.7:8443/api/v1", "https://10.0.0.7:8443"},
        {"coord.example:8443", 200, "https://coord.example:8443/api/v1",
         "Endpoint https://coord.example:8443 not valid"},
        {"coord.example", 404, "https://coord.example:12443/api/v1", "Endpoint https://coord.example:12443 not valid"},
        {"coord.example:abc", 401, "", "coordinator API port should be an int in [coord.example:abc]"},
        {"coord.example:", 401, "", "coordinator API port should be an int in [coord.example:]"},
        {"coord.example:12443:1", 401, "", "coordinator API port should be an int in [coord.example:12443:1]"},
        {"coord.example:70000", 401, "", "coordinator API port should be an int in [coord.example:70000]"},
        {"coord.example:-1", 401, "", "coordinator API port should be an int in [coord.example:-1]"},
        // Only a host may be given: nothing may turn into credentials, a path, a query or a fragment.
        {"evil.example/steal?x=1", 401, "", "Endpoint https://evil.example/steal?x=1:12443 not valid"},
        {"admin@evil.example:443", 401, "", "Endpoint https://admin@evil.example:443 not valid"},
        {"coord.example#frag:443", 401, "", "Endpoint https://coord.example#frag:443 not valid"},
        {"", 401, "", "Endpoint https://:12443 not valid"},
        // IPv6 addresses are given and probed in brackets.
        {"[fd00::7]:8443", 401, "https://[fd00::7]:8443/api/v1", "https://[fd00::7]:8443"},
        {"[fd00::7]", 401, "https://[fd00::7]:12443/api/v1", "https://[fd00::7]:12443"},
        {"[fd00::7]x", 401, "", "coordinator API port should be an int in [[fd00::7]x]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given);
        auto transport = answering(c.answer);
        world::HttpClient client(transport);
        testsupport::CapturedConsole console;
        auto endpoint = VerifyAPI(client, c.given, console.Logger());
        EXPECT_EQ(endpoint ? *endpoint : endpoint.error().message(), c.result);
        // Only the header line is printed whatever the outcome; neither an accepted endpoint nor a
        // refusal adds a line here.
        EXPECT_EQ(console.Text(), "- Verifying GVX API endpoint " + c.given + "\n");
        auto sent = transport->Requests();
        if (c.probed.empty()) {
            EXPECT_TRUE(sent.empty());
            continue;
        }
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].method, "GET");
        EXPECT_EQ(sent[0].url, c.probed);
        // Neither the request's auth field nor an Authorization header is set, and the GET has no
        // body.
        EXPECT_FALSE(sent[0].auth.has_value());
        EXPECT_FALSE(sent[0].Header("Authorization").has_value());
        EXPECT_TRUE(sent[0].body.empty());
    }
}

TEST(CheckEndpoint, ReturnsTransportFailuresUnchanged) {
    auto transport = std::make_shared<ScriptedTransport>(
        [](const world::HttpRequest&) -> Result<world::HttpResponse> { return Error("connection refused"); });
    world::HttpClient client(transport);
    // The failing transport's message comes back as it is, with no "not valid" wording added.
    auto endpoint = checkEndpoint(client, "coord.example", 0);
    ASSERT_FALSE(endpoint);
    EXPECT_EQ(endpoint.error().message(), "connection refused");
}

// Coordinator addresses from the ensemble state file come without brackets.
TEST(CheckEndpoint, PutsAnIPv6AddressInBrackets) {
    auto transport = answering(401);
    world::HttpClient client(transport);
    // An unbracketed IPv6 address is bracketed in both the probed URL and the result, and port 0
    // becomes 12443.
    auto endpoint = checkEndpoint(client, "fd00::7", 0);
    ASSERT_TRUE(endpoint);
    EXPECT_EQ(*endpoint, "https://[fd00::7]:12443");
    ASSERT_EQ(transport->Requests().size(), 1u);
    EXPECT_EQ(transport->Requests()[0].url, "https://[fd00::7]:12443/api/v1");
}

class DiscoverAPITest : public ::testing::Test {
protected:
    // a.example does not answer, b.example and c.example are platform endpoints, web.example
    // answers like any web server.
    std::shared_ptr<ScriptedTransport> transport =
        std::make_shared<ScriptedTransport>([](const world::HttpRequest& r) -> Result<world::HttpResponse> {
            // a.example fails at transport level, and web.example answers 200 and so is refused.
            // Any other host answers 401 and is accepted.
            if (r.url.starts_with("https://a.example:")) return Error("Failed to connect to a.example port 12443");
            if (r.url.starts_with("https://web.example:")) return testsupport::AnswerWithStatus(200);
            return testsupport::AnswerWithStatus(401);
        });
    world::HttpClient client{transport};
    testsupport::FakeHost host;
    testsupport::CapturedConsole console;

    void stateFile(const std::string& runner, const std::string& content) {
        host.WriteFile("/store/" + runner + "/services/client-forwarder/managed/ensemble-state-file.json", content);
    }
    // Folds a failure into text with an "error: " prefix, so both outcomes compare as one string.
    std::string discover() {
        auto endpoint = DiscoverAPI(host, "/store", client, console.Logger());
        return endpoint ? *endpoint : "error: " + endpoint.error().message();
    }
};

TEST_F(DiscoverAPITest, TakesTheFirstCoordinatorThatAnswersAsThePlatform) {
    // The names sort differently from their order in the text, so the expected probe order shows
    // that document order is used. client_port 2191 is not used for the probe, which goes to
    // 12443.
    stateFile("r1", R"({"coordinators": {
        "z-first": {"public_hostname": "a.example", "client_port": 2191},
        "m-second": {"public_hostname": "web.example"},
        "a-third": {"public_hostname": "b.example"},
        "fourth": {"public_hostname": "c.example"}}})");
    EXPECT_EQ(discover(), "https://b.example:12443");
    // c.example would also be accepted but is never probed, because the search stops at the first
    // accepted coordinator.
    EXPECT_THAT(transport->Urls(),
                ::testing::ElementsAre("https://a.example:12443/api/v1", "https://web.example:12443/api/v1",
                                       "https://b.example:12443/api/v1"));
    // Each refused coordinator adds a failure line "error connecting to host: reason"; the
    // accepted one adds none.
    EXPECT_EQ(console.Text(),
              "- Discovering GVX API endpoint\n"
              "    ✕ error connecting to a.example: Failed to connect to a.example port 12443\n"
              "    ✕ error connecting to web.example: Endpoint https://web.example:12443 not valid\n");
}

TEST_F(DiscoverAPITest, ReadsTheFirstStateFileInNameOrder) {
    stateFile("r2", R"({"coordinators": {"x": {"public_hostname": "c.example"}}})");
    // r2 is written first, yet r1's file is read, so runner folders are taken in name order. Both
    // hosts would answer 401.
    stateFile("r1", R"({"coordinators": {"x": {"public_hostname": "b.example"}}})");
    EXPECT_EQ(discover(), "https://b.example:12443");
}

TEST(DiscoverAPI, FailsWithoutAUsableStateFile) {
    struct Case {
        std::string name;
        std::string content;  // "" for no file at all
        std::string result;
    };
    const std::vector<Case> cases = {
        {"no file", "", "couldn't find the client-forwarder ensemble-state-file.json"},
        {"no coordinators", "{}", "no valid GVX API endpoint found"},
        {"not JSON", "{\"coordinators\": ", "no valid GVX API endpoint found"},
        {"only a refusing one", R"({"coordinators": {"x": {"public_hostname": "web.example"}}})",
         "no valid GVX API endpoint found"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto transport = answering(200);
        world::HttpClient client(transport);
        testsupport::FakeHost host;
        (void)host.fs.MkdirAll("/store/r1/services/runners/containers/docker", 0755);
        if (!c.content.empty()) {
            host.WriteFile("/store/r1/services/client-forwarder/managed/ensemble-state-file.json", c.content);
        }
        testsupport::CapturedConsole console;
        auto endpoint = DiscoverAPI(host, "/store", client, console.Logger());
        ASSERT_FALSE(endpoint);
        EXPECT_EQ(endpoint.error().message(), c.result);
        // Only the case with a coordinator sends a request. A missing, empty or unreadable
        // document is refused with no probe, and text that is not JSON gets the same message as a
        // document without coordinators.
        EXPECT_EQ(transport->Requests().size(), c.name == "only a refusing one" ? 1u : 0u);
    }
}

}  // namespace
}  // namespace gvx::discovery
