// The simulated host's HTTP side: the wrapping and counting round trippers and the canned
// coordinator API.

#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <thread>

#include <gmock/gmock.h>
#include <nlohmann/json.hpp>

#include "world/simulated/internal/virtual_world.h"

namespace gvx::world {
namespace {

using Json = nlohmann::ordered_json;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Pair;
using ::testing::UnorderedElementsAre;

HttpRequest get(const std::string& url, std::vector<std::pair<std::string, std::string>> headers = {}) {
    HttpRequest r;
    r.url = url;
    r.headers = std::move(headers);
    return r;
}

// Answers 200 with the request's URL and counts what reached it.
class Echo final : public RoundTripper {
public:
    Result<HttpResponse> RoundTrip(const HttpRequest& request) override {
        ++calls;
        HttpResponse r;
        r.status = 200;
        r.body = request.url;
        return r;
    }
    std::atomic<int> calls{0};
};

TEST(WrappingRoundTripper, WrapperErrorStopsTheRequest) {
    struct Case {
        const char* name;
        std::function<Status(const HttpRequest&)> wrapper;
        bool reachesWrapped;
    } cases[] = {
        {"no error", [](const HttpRequest&) { return Ok(); }, true},
        {"error", [](const HttpRequest&) -> Status { return Error("refused by wrapper"); }, false},
        {"no wrapper", nullptr, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto inner = std::make_shared<Echo>();
        WrappingRoundTripper rt(c.wrapper, inner);
        auto answer = rt.RoundTrip(get("http://h/p"));
        EXPECT_EQ(inner->calls, c.reachesWrapped ? 1 : 0);
        if (c.reachesWrapped) {
            ASSERT_TRUE(answer);
            EXPECT_EQ(answer->body, "http://h/p");
        } else {
            ASSERT_FALSE(answer);
            EXPECT_EQ(answer.error().message(), "refused by wrapper");
        }
    }
}

TEST(VirtualHTTP, CountsURLsAndHeaderTexts) {
    auto inner = std::make_shared<Echo>();
    auto w = NewVirtualWorld()->WithRoundTripper(inner);
    auto client = w->HTTPClient();
    const std::string url = "https://coordinator.sim:12443/api/v1/platform?x=1";

    ASSERT_TRUE(client->Do(get(url, {{"Accept", "application/json"}})));
    ASSERT_TRUE(client->Do(get(url, {{"Accept", "application/json"}})));
    // Header names count in their canonical form; basic authentication as its header.
    auto withAuth = get(url, {{"redactSecrets", "true"}, {"x-management-request", "true"}});
    withAuth.auth = BasicAuth{"operator", "pa:ss"};
    ASSERT_TRUE(client->Do(withAuth));
    ASSERT_TRUE(w->HTTPClient()->Do(get("https://coordinator.sim:12443/other")));
    EXPECT_EQ(inner->calls, 4);

    EXPECT_THAT(w->HTTPPart()->CalledURLs(),
                UnorderedElementsAre(Pair(url, 3), Pair("https://coordinator.sim:12443/other", 1)));
    auto headers = w->HTTPPart()->IncludedHeaders();
    EXPECT_THAT(headers[url],
                UnorderedElementsAre(Pair("Accept: [application/json]", 2), Pair("Redactsecrets: [true]", 1),
                                     Pair("X-Management-Request: [true]", 1),
                                     Pair("Authorization: [Basic b3BlcmF0b3I6cGE6c3M=]", 1)));
    // A request without headers still has its URL's (empty) header map.
    EXPECT_THAT(headers["https://coordinator.sim:12443/other"], IsEmpty());
    EXPECT_EQ(headers.size(), 2u);
}

TEST(VirtualHTTP, CountsFromManyThreadsAndAfterTheWorldIsGone) {
    auto inner = std::make_shared<Echo>();
    HttpClientPtr client;
    std::shared_ptr<VirtualHttp> part;
    {
        auto w = NewVirtualWorld()->WithRoundTripper(inner);
        client = w->HTTPClient();
        part = w->HTTPPart();
    }
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 100; ++i) (void)client->Do(get("http://h/" + std::to_string(t % 2), {{"A", "b"}}));
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_THAT(part->CalledURLs(), ElementsAre(Pair("http://h/0", 400), Pair("http://h/1", 400)));
    EXPECT_THAT(part->IncludedHeaders()["http://h/1"], ElementsAre(Pair("A: [b]", 400)));
}

TEST(VirtualHTTP, ClientsLimitEachRequestToThirtySeconds) {
    // Records the deadline each request arrives with.
    struct Deadlines final : RoundTripper {
        Result<HttpResponse> RoundTrip(const HttpRequest& request) override {
            seen.push_back(request.context ? request.context->Deadline() : std::nullopt);
            return HttpResponse{};
        }
        std::vector<std::optional<Context::Clock::time_point>> seen;
    };
    auto inner = std::make_shared<Deadlines>();
    auto client = NewVirtualWorld()->WithRoundTripper(inner)->HTTPClient();
    const auto before = Context::Clock::now();
    ASSERT_TRUE(client->Do(get("http://h/")));
    auto soon = get("http://h/");
    soon.context = Context::WithTimeout(nullptr, std::chrono::seconds(1));
    ASSERT_TRUE(client->Do(soon));
    ASSERT_EQ(inner->seen.size(), 2u);
    ASSERT_TRUE(inner->seen[0] && inner->seen[1]);
    EXPECT_GE(*inner->seen[0], before + std::chrono::seconds(30));
    EXPECT_LE(*inner->seen[0], Context::Clock::now() + std::chrono::seconds(30));
    EXPECT_EQ(*inner->seen[1], *soon.context->Deadline());  // the caller's sooner deadline stays
}

// ---------------------------------------------------------------------------------------------
// The canned coordinator API

constexpr const char* kHost = "coordinator.sim";

VirtualWorldPtr simulated() { return PrefilledVirtualWorld({"/mnt/data/norvane", kHost}); }

TEST(SimulatedCoordinator, AnswersEachPathWithItsDocument) {
    const std::string base = std::string("https://") + kHost + ":12443";
    using Check = std::function<void(const Json&)>;
    auto requestURL = [](std::string url) -> Check {
        return [url](const Json& doc) { EXPECT_EQ(doc, Json({{"request_url", url}})); };
    };
    struct Case {
        std::string url;
        Check check;
    } cases[] = {
        {base + "/api/v1/platform",
         [](const Json& doc) {
             EXPECT_EQ(doc, Json({{"version", "3.0.0-latest"}}));
         }},
        {base + "/api/v1/deployments",
         [](const Json& doc) {
             ASSERT_EQ(doc["deployments"].size(), 2u);
             std::vector<std::tuple<std::string, std::string, std::string>> seen;
             for (const auto& d : doc["deployments"]) {
                 ASSERT_EQ(d["resources"].size(), 1u);
                 EXPECT_EQ(d["resources"][0]["kind"], "ossidex");
                 EXPECT_EQ(d["resources"][0]["ref_id"], "ossidex");
                 seen.emplace_back(d["id"], d["name"], d["resources"][0]["id"]);
             }
             EXPECT_THAT(seen,
                         ElementsAre(std::make_tuple("lm-deployment-id", "logging-and-metrics", "lm-ox-cluster-id"),
                                     std::make_tuple("unhealthy-deployment-id", "unhealthy-deployment",
                                                     "unhealthy-ox-cluster-id")));
         }},
        {base + "/api/v1/deployments/lm-deployment-id?show_security=false&show_plans=true",
         [](const Json& doc) {
             EXPECT_EQ(doc["id"], "lm-deployment-id");
             EXPECT_EQ(doc["name"], "logging-and-metrics");
             EXPECT_EQ(doc["healthy"], true);
             EXPECT_EQ(doc["resources"]["ossidex"],
                       Json::array({Json({{"ref_id", "ossidex"}, {"id", "lm-ox-cluster-id"}})}));
         }},
        {base + "/api/v1/deployments/unhealthy-deployment-id",
         [](const Json& doc) {
             EXPECT_EQ(doc["id"], "unhealthy-deployment-id");
             EXPECT_EQ(doc["name"], "unhealthy-deployment");
             EXPECT_EQ(doc["healthy"], false);
             EXPECT_EQ(doc["resources"]["ossidex"][0]["id"], "unhealthy-ox-cluster-id");
             EXPECT_EQ(doc["resources"]["ossidex"][0]["ref_id"], "ossidex");
         }},
        {base + "/api/v1/platform/configuration/snapshots/repositories",
         [](const Json& doc) {
             ASSERT_EQ(doc["configs"].size(), 1u);
             const auto& repo = doc["configs"][0];
             EXPECT_EQ(repo["repository_name"], "a random repository name");
             EXPECT_EQ(repo["config"]["type"], "s3");
             const auto& settings = repo["config"]["settings"];
             EXPECT_EQ(settings["bucket"], "mybucket");
             EXPECT_EQ(settings["path_style_access"], "true");
             EXPECT_EQ(settings["protocol"], "http");
             EXPECT_THAT(settings["endpoint"].get<std::string>(), HasSubstr(":"));
             ASSERT_TRUE(settings["access_key"].is_string() && settings["secret_key"].is_string());
             EXPECT_NE(settings["access_key"], settings["secret_key"]);
         }},
        // Other deployments, other sets and any other path echo the full URL, query included.
        {base + "/api/v1/deployments/someone-else", requestURL(base + "/api/v1/deployments/someone-else")},
        {base + "/api/v1/platform/infrastructure/container-sets/runners",
         requestURL(base + "/api/v1/platform/infrastructure/container-sets/runners")},
        {base + "/api/v1/other?x=1", requestURL(base + "/api/v1/other?x=1")},
        {std::string("https://") + kHost + "/api/v1/platform/license",
         requestURL(std::string("https://") + kHost + "/api/v1/platform/license")},
        {base + "/api/v1/deployments/lm-deployment-id/ossidex/ossidex/proxy/*gaugelet*/_search?scroll=60000ms",
         requestURL(base +
                    "/api/v1/deployments/lm-deployment-id/ossidex/ossidex/proxy/*gaugelet*/_search?scroll=60000ms")},
    };
    auto client = simulated()->HTTPClient();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        auto answer = client->Do(get(c.url));
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, 200);
        EXPECT_THAT(answer->headers, ElementsAre(Pair("x-norvane-product", "Ossidex")));
        c.check(Json::parse(answer->body));
    }
}

TEST(SimulatedCoordinator, ExactBodiesOfTheSmallAnswers) {
    auto client = simulated()->HTTPClient();
    auto platform = client->Do(get(std::string("https://") + kHost + ":12443/api/v1/platform"));
    ASSERT_TRUE(platform);
    EXPECT_EQ(platform->body, R"({"version": "3.0.0-latest"})");
    auto other = client->Do(get(std::string("https://") + kHost + ":12443/api/v1/other?x=1&y=%22"));
    ASSERT_TRUE(other);
    EXPECT_EQ(other->body, std::string(R"({"request_url": "https://)") + kHost + R"(:12443/api/v1/other?x=1&y=%22"})");
}

TEST(SimulatedCoordinator, ApiRootRefusesWithoutHeaders) {
    for (const std::string url : {"https://coordinator.sim:12443/api/v1", "https://coordinator.sim/api/v1?probe=1"}) {
        SCOPED_TRACE(url);
        auto answer = simulated()->HTTPClient()->Do(get(url));
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, 401);
        EXPECT_EQ(answer->body, "");
        EXPECT_THAT(answer->headers, IsEmpty());
    }
}

TEST(SimulatedCoordinator, OtherHostsEndTheStepAfterBeingCounted) {
    auto w = simulated();
    auto client = w->HTTPClient();
    for (const std::string url : {"https://elsewhere:12443/api/v1", "https://coordinator.sim.evil/api/v1",
                                  "https://127.0.0.1:12443/api/v1", "not a url"}) {
        SCOPED_TRACE(url);
        try {
            (void)client->Do(get(url));
            ADD_FAILURE() << "no exception";
        } catch (const UnprocessedRequest& e) {
            EXPECT_EQ(std::string(e.what()), "unprocessed request GET " + url);
        }
        EXPECT_EQ(w->HTTPPart()->CalledURLs()[url], 1);
    }
}

// ---------------------------------------------------------------------------------------------
// The container sets

// Environment variables whose values carry credentials.
const std::set<std::string> kCredentialVariables = {"TORVE_ALLOCATORS_SHARED_ZK", "TORVE_ALLOCATORS_SHARED_ZK_ENCODED",
                                                    "TORVE_ZK_READWRITE",         "TORVE_RUNNER_ZK_AUTH_JSON",
                                                    "TORVE_RUNNER_ZK_ACL_JSON",   "NORVANE_APM_SECRET_TOKEN"};

// The canned answers are the data files as they are: nothing added, nothing lost.
TEST(SimulatedCoordinator, ServesTheDataFilesByteForByte) {
    const std::string base = std::string("https://") + kHost + ":12443/api/v1";
    struct Case {
        std::string path;
        std::string file;
    } cases[] = {
        {"/deployments", "deployments.json"},
        {"/deployments/lm-deployment-id", "deployments/lm-deployment-id.json"},
        {"/deployments/unhealthy-deployment-id", "deployments/unhealthy-deployment-id.json"},
        {"/platform/configuration/snapshots/repositories", "snapshot-repositories.json"},
        {"/platform/infrastructure/container-sets/proxies", "container-sets/proxies.json"},
        {"/platform/infrastructure/container-sets/allocators", "container-sets/allocators.json"},
        {"/platform/infrastructure/container-sets/zookeeper-servers", "container-sets/zookeeper-servers.json"},
    };
    auto client = simulated()->HTTPClient();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        std::ifstream in(std::string(GVX_SIMULATED_DATA) + "/" + c.file, std::ios::binary);
        ASSERT_TRUE(in);
        const std::string expected{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        ASSERT_FALSE(expected.empty());
        auto answer = client->Do(get(base + c.path));
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->body, expected);
    }
}

TEST(SimulatedCoordinator, ContainerSetsDescribeThePlatformContainers) {
    struct Case {
        std::string set;
        std::vector<std::string> containers;
    } cases[] = {
        {"allocators", {"allocator"}},
        {"proxies", {"proxyv2", "route-server"}},
        {"zookeeper-servers", {"zookeeper"}},
    };
    auto client = simulated()->HTTPClient();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.set);
        auto answer =
            client->Do(get(std::string("https://") + kHost + ":12443/api/v1/platform/infrastructure/container-sets/" +
                           c.set + "?include=containers,events,inspect"));
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, 200);
        EXPECT_GT(answer->body.size(), 15000u);  // realistic documents, not stubs
        auto doc = Json::parse(answer->body);
        EXPECT_EQ(doc["container_set_id"], c.set);
        EXPECT_EQ(doc["hidden"], false);
        const auto count = static_cast<int>(c.containers.size());
        EXPECT_EQ(doc["containers_created_count"], count);
        EXPECT_EQ(doc["containers_started_count"], count);
        EXPECT_EQ(doc["container_instances_running_count"], count);
        EXPECT_EQ(doc["events"], Json::array());

        std::vector<std::string> names;
        int credentials = 0;
        for (const auto& container : doc["containers"]) {
            names.push_back(container["container_id"]);
            SCOPED_TRACE(names.back());
            EXPECT_EQ(container["start"], true);
            EXPECT_EQ(container["allow_prepare_removal"], false);
            EXPECT_EQ(container["container_updated_initial_prepare"], false);
            const auto& config = container["config"];
            EXPECT_EQ(config["image"], "docker.norvane.test/gvx/gvx:3.7.0-latest");
            for (const char* key : {"capabilities", "extra_hosts", "network_mode", "restart_policy", "port_bindings",
                                    "binds", "sysctls", "privileged"}) {
                EXPECT_TRUE(config["host_config"].contains(key)) << key;
            }
            for (const char* key : {"exposed_ports", "labels", "volumes"}) EXPECT_TRUE(config.contains(key)) << key;
            const auto& env = config["env"];
            EXPECT_GE(env.size(), 12u);
            EXPECT_LE(env.size(), 34u);
            for (const auto& e : env) {
                std::string text = e;
                std::string name = text.substr(0, text.find('='));
                if (kCredentialVariables.count(name) != 0) {
                    ++credentials;
                    EXPECT_THAT(text, HasSubstr("__CREDENTIAL__"));
                }
            }

            ASSERT_EQ(container["instances"].size(), 1u);
            const auto& instance = container["instances"][0];
            EXPECT_EQ(instance["container_name"], "/frc-" + c.set + "-" + names.back());
            EXPECT_EQ(instance["status"], "running");
            EXPECT_EQ(instance["runner_id"], "abc");
            for (const char* key : {"container_id", "image_id", "image_name", "created_at", "started_at", "pid"}) {
                EXPECT_TRUE(instance.contains(key)) << key;
            }
            // The inspect document is the same container as the Engine reports it.
            const auto& inspect = instance["inspect"];
            EXPECT_EQ(inspect["Id"], instance["container_id"]);
            EXPECT_EQ(inspect["Name"], instance["container_name"]);
            EXPECT_EQ(inspect["State"]["Pid"], instance["pid"]);
            EXPECT_EQ(inspect["Config"]["Env"], env);
            EXPECT_EQ(inspect["Config"]["Image"], config["image"]);
            EXPECT_EQ(inspect["HostConfig"]["Binds"], config["host_config"]["binds"]);
        }
        EXPECT_EQ(names, c.containers);
        EXPECT_GT(credentials, 0);
    }
}

}  // namespace
}  // namespace gvx::world
