/*
 * Tests the Ossidex client over FakeServer, a RoundTripper that answers GET "/" (the product
 * check) from root and any other request from a queue whose last entry repeats, recording each
 * request. The cases cover which root answers pass the product check and whether a pass is
 * remembered, and which failures are retried with what backoff. They also check the URL, headers
 * and credentials put on each request, and how NewClient resolves its address from configuration,
 * the environment or a CloudID. newClient supplies a default address and the transport; get sends
 * a GET for a path.
 */
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/utsname.h>

#include <curl/curl.h>
#include <fmt/format.h>

#include <cctype>

#include <deque>
#include <mutex>

#include "ossidex/client.h"
#include "testsupport/stalled_listener.h"
#include "world/real/curl_transport.h"

namespace gvx::ossidex {
namespace {

using world::HttpRequest;
using world::HttpResponse;

// Answers GET "/" with `root` and everything else from `answers` (the last one repeats),
// remembering every request.
class FakeServer : public world::RoundTripper {
public:
    // The whole request is handled under the lock, so requests from several threads are recorded
    // and answered one at a time.
    Result<HttpResponse> RoundTrip(const HttpRequest& request) override {
        std::lock_guard lock(mutex);
        sent.push_back(request);
        const size_t host = request.url.find("://");
        const size_t slash = request.url.find('/', host == std::string::npos ? 0 : host + 3);
        // Only a GET for exactly "/" is treated as the product check; any query or longer path
        // goes to the queue.
        if (request.method == "GET" && slash != std::string::npos && request.url.substr(slash) == "/") {
            ++rootRequests;
            return root;
        }
        // With nothing queued, a 200 carrying the product header and an empty JSON body.
        if (answers.empty()) return HttpResponse{200, {{"x-norvane-product", "Ossidex"}}, "{}"};
        auto answer = answers.front();
        // The last entry is never removed, so one queued answer serves every retry.
        if (answers.size() > 1) answers.pop_front();
        return answer;
    }
    std::mutex mutex;
    std::vector<HttpRequest> sent;
    int rootRequests = 0;
    Result<HttpResponse> root = HttpResponse{200, {{"x-norvane-product", "Ossidex"}}, "{}"};
    std::deque<Result<HttpResponse>> answers;
};

// A root answer naming the version number, build flavor and tagline to test the product check
// with.
HttpResponse infoAnswer(const std::string& number, const std::string& tagline, const std::string& flavor) {
    return HttpResponse{200,
                        {{"content-type", "application/json; charset=UTF-8"}},
                        R"({"name":"n1","version":{"number":")" + number + R"(","build_flavor":")" + flavor +
                            R"("},"tagline":")" + tagline + R"("})"};
}

// Lets a table entry build a Config inline with a lambda.
template <typename F>
Config cfgWith(F&& set) {
    Config c;
    set(c);
    return c;
}

ClientPtr newClient(std::shared_ptr<world::RoundTripper> transport, Config cfg = {}) {
    // The default address is added only when neither Addresses nor CloudID is set, so a config
    // with either is left as it is.
    if (cfg.Addresses.empty() && cfg.CloudID.empty()) cfg.Addresses = {"http://search.local:9200"};
    cfg.Transport = std::move(transport);
    auto client = NewClient(std::move(cfg));
    // Throws so each caller gets a ready client without checking a Result.
    if (!client) throw std::runtime_error(client.error().message());
    return *client;
}

// The URL is only a path; the client puts the configured address in front of it.
Result<HttpResponse> get(Client& client, const std::string& path) {
    HttpRequest req;
    req.method = "GET";
    req.url = path;
    return client.Perform(req);
}

TEST(ProductCheck, Outcomes) {
    const std::string tagline(productTagline), flavor(productBuildFlavor);
    struct Case {
        const char* name;
        Result<HttpResponse> root;
        std::string error;  // empty: the request goes out
    } cases[] = {
        {"product header", HttpResponse{200, {{"x-norvane-product", "Ossidex"}}, ""}, ""},
        {"7.10 foreign flavor", infoAnswer("7.10.0", tagline, "other"), std::string(kUnsupportedDistributionError)},
        {"7.10 foreign tagline", infoAnswer("7.10.0", "Other", flavor), std::string(kUnknownProductError)},
        {"7.10 genuine", infoAnswer("7.10.0", tagline, flavor), ""},
        {"7.14 foreign flavor", infoAnswer("7.14.0", tagline, "other"), ""},
        {"8.14 anything", infoAnswer("8.14.0", "x", "y"), ""},
        {"8.0 foreign tagline", infoAnswer("8.0.0", "x", "y"), std::string(kUnknownProductError)},
        {"6.8 tagline", infoAnswer("6.8.0", tagline, "x"), ""},
        {"6.8 foreign tagline", infoAnswer("6.8.0", "x", flavor), std::string(kUnknownProductError)},
        {"5.6", infoAnswer("5.6.0", tagline, flavor), std::string(kUnknownProductError)},
        {"unparsable version", infoAnswer("seven", tagline, flavor), ""},
        {"no version", HttpResponse{200, {{"content-type", "application/json"}}, R"({"tagline":"x"})"},
         std::string(kUnknownProductError)},
        {"not json", HttpResponse{200, {{"content-type", "text/plain"}}, "hello"}, std::string(kUnknownProductError)},
        {"bad json", HttpResponse{200, {{"content-type", "application/json"}}, "{"},
         "error decoding Ossidex informations: "},
        {"401", HttpResponse{401, {}, "no"}, ""},
        {"403", HttpResponse{403, {}, "no"}, ""},
        {"500", HttpResponse{500, {}, "boom"}, "cannot retrieve informations from Ossidex"},
        {"transport error", Error("connection reset by peer"), "connection reset by peer"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto server = std::make_shared<FakeServer>();
        server->root = c.root;
        Config cfg;
        cfg.DisableRetry = true;
        auto client = newClient(server, cfg);
        auto res = get(*client, "/_search");
        // This case must fail with an empty message, which a starts_with check against an empty
        // prefix could not tell apart from any other message, hence the separate branch.
        const bool unparsable = std::string(c.name) == "unparsable version";
        if (c.error.empty() && !unparsable) {
            ASSERT_TRUE(res) << res.error().message();
            // The product check and then the real request, with the path joined to the default
            // address.
            ASSERT_EQ(server->sent.size(), 2u);
            EXPECT_EQ(server->sent[1].url, "http://search.local:9200/_search");
        } else {
            ASSERT_FALSE(res);
            if (unparsable) {
                EXPECT_EQ(res.error().message(), "");
            } else {
                EXPECT_TRUE(res.error().message().starts_with(c.error)) << res.error().message();
            }
            EXPECT_EQ(server->sent.size(), 1u) << "nothing is sent after a failed check";
        }
    }
}

// A failed check is not remembered: each call repeats it, giving 2 root requests. The first pass
// is remembered: after it, later calls send no root request, so the count stays at 3.
TEST(ProductCheck, SuccessIsRememberedFailureIsNot) {
    auto server = std::make_shared<FakeServer>();
    server->root = HttpResponse{500, {}, ""};
    Config cfg;
    cfg.DisableRetry = true;
    auto client = newClient(server, cfg);
    EXPECT_FALSE(get(*client, "/a"));
    EXPECT_FALSE(get(*client, "/a"));
    EXPECT_EQ(server->rootRequests, 2);
    server->root = HttpResponse{200, {{"x-norvane-product", "Ossidex"}}, ""};
    EXPECT_TRUE(get(*client, "/a"));
    EXPECT_TRUE(get(*client, "/a"));
    EXPECT_EQ(server->rootRequests, 3);
}

// With UseResponseCheckOnly there is no root request; instead a successful response is checked,
// and a 200 without the product header fails with kUnknownProductError.
TEST(ProductCheck, ResponseCheckOnly) {
    auto server = std::make_shared<FakeServer>();
    server->answers = {HttpResponse{200, {}, "{}"}};
    Config cfg;
    cfg.UseResponseCheckOnly = true;
    auto client = newClient(server, cfg);
    auto res = get(*client, "/a");
    ASSERT_FALSE(res);
    EXPECT_EQ(res.error().message(), kUnknownProductError);
    EXPECT_EQ(server->rootRequests, 0);
    // A 404 is not checked, so the missing header does not fail the call.
    server->answers = {HttpResponse{404, {}, "{}"}};
    EXPECT_TRUE(get(*client, "/a")) << "only successful answers are checked";
}

// Five 503s are queued; the product check goes to root, four attempts take 1 to 4, and the last
// 503 comes back as a response, not an error; the backoff runs between attempts with 1, 2 and 3.
TEST(Retry, StatusRetriedFourTimesThenLastAnswerGiven) {
    auto server = std::make_shared<FakeServer>();
    for (int i = 1; i <= 5; ++i) server->answers.push_back(HttpResponse{503, {}, "attempt " + std::to_string(i)});
    std::vector<int> waits;
    Config cfg;
    cfg.RetryBackoff = [&](int attempt) {
        waits.push_back(attempt);
        return std::chrono::milliseconds(1);
    };
    auto client = newClient(server, cfg);
    auto res = get(*client, "/_search");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 503);
    EXPECT_EQ(res->body, "attempt 4");
    EXPECT_EQ(server->sent.size(), 5u);  // product check and 4 attempts
    EXPECT_EQ(waits, (std::vector<int>{1, 2, 3}));
    for (size_t i = 1; i < server->sent.size(); ++i) EXPECT_EQ(server->sent[i].url, "http://search.local:9200/_search");
}

// By this table, refused connections are tried 4 times, and an empty reply is tried 4 times even
// with DisableRetry. Timeouts are tried once unless EnableRetryOnTimeout is set. With DisableRetry
// a 502 is tried once, and a 404 is never retried.
TEST(Retry, WhichFailuresAreRetried) {
    struct Case {
        const char* name;
        Result<HttpResponse> answer;
        Config cfg;
        size_t attempts;
    } cases[] = {
        {"refused", Error("GET \"x\": Failed to connect to h port 1: Connection refused"), Config(), 4},
        {"end of stream", Error("GET \"x\": Empty reply from server"),
         cfgWith([](Config& c) { c.DisableRetry = true; }), 4},
        {"time-out", Error("GET \"x\": request timeout after 30s"), Config(), 1},
        {"time-out allowed", Error("GET \"x\": request timeout after 30s"),
         cfgWith([](Config& c) { c.EnableRetryOnTimeout = true; }), 4},
        {"retries off", Error("GET \"x\": Connection refused"), cfgWith([](Config& c) { c.DisableRetry = true; }), 1},
        {"502 off", HttpResponse{502, {}, ""}, cfgWith([](Config& c) { c.DisableRetry = true; }), 1},
        {"404", HttpResponse{404, {}, ""}, Config(), 1},
        {"own statuses", HttpResponse{429, {}, ""}, cfgWith([](Config& c) {
             // MaxRetries 1 allows one retry after the first attempt, so a 429 is sent twice,
             // while a 504 outside the own list is sent once.
             c.RetryOnStatus = {429};
             c.MaxRetries = 1;
         }),
         2},
        {"504 not in own list", HttpResponse{504, {}, ""}, cfgWith([](Config& c) { c.RetryOnStatus = {429}; }), 1},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto server = std::make_shared<FakeServer>();
        server->answers = {c.answer};
        // The product check is switched off so sent counts only attempts at "/x".
        c.cfg.UseResponseCheckOnly = true;
        auto client = newClient(server, c.cfg);
        (void)get(*client, "/x");
        EXPECT_EQ(server->sent.size(), c.attempts);
    }
}

// Counting forwards each call to the real CurlTransport, counting how many attempts actually reach
// it.
TEST(Retry, RefusedConnectionOnTheRealTransport) {
    // Counts what reaches the real sender; port 1 on loopback refuses.
    struct Counting : world::RoundTripper {
        Result<HttpResponse> RoundTrip(const HttpRequest& r) override {
            ++calls;
            return real.RoundTrip(r);
        }
        world::CurlTransport real;
        int calls = 0;
    };
    auto counting = std::make_shared<Counting>();
    Config cfg;
    testsupport::ClosedPort closed;
    cfg.Addresses = {"http://" + closed.Address()};
    cfg.UseResponseCheckOnly = true;
    auto client = newClient(counting, cfg);
    auto res = get(*client, "/");
    ASSERT_FALSE(res);
    // A refused connection on the real transport is tried 4 times, as in the table's "refused"
    // case.
    EXPECT_EQ(counting->calls, 4);
}

TEST(Retry, BackoffEndsWithTheContext) {
    auto server = std::make_shared<FakeServer>();
    server->answers = {HttpResponse{503, {}, ""}};
    Config cfg;
    cfg.UseResponseCheckOnly = true;
    // A 30 s backoff against a 20 ms deadline: the wait ends with the context, so the second
    // attempt is never sent.
    cfg.RetryBackoff = [](int) { return std::chrono::seconds(30); };
    auto client = newClient(server, cfg);
    HttpRequest req;
    req.url = "/x";
    req.context = Context::WithTimeout(nullptr, std::chrono::milliseconds(20));
    auto res = client->Perform(req);
    ASSERT_FALSE(res);
    // The context's error, not the 503, is returned.
    EXPECT_EQ(res.error().message(), "context deadline exceeded");
    EXPECT_EQ(server->sent.size(), 1u);
}

TEST(Transport, HeadersPathAndAuthentication) {
    auto server = std::make_shared<FakeServer>();
    Config cfg;
    cfg.Addresses = {"https://proxy.local:12443/api/v1/deployments/d1/ossidex/r1/proxy/"};
    cfg.Username = "admin";
    cfg.Password = "s3cret";
    cfg.Header = {{"X-Management-Request", "true"}};
    cfg.UseResponseCheckOnly = true;
    auto client = newClient(server, cfg);
    HttpRequest req;
    req.method = "POST";
    req.url = "/_search?scroll=60000ms";
    req.body = "{}";
    req.SetHeader("x-norvane-client-meta", "h=s");
    (void)client->Perform(req);
    ASSERT_EQ(server->sent.size(), 1u);
    const auto& sent = server->sent[0];
    // The address's own path is kept and the request path goes after it without a doubled slash.
    EXPECT_EQ(sent.url, "https://proxy.local:12443/api/v1/deployments/d1/ossidex/r1/proxy/_search?scroll=60000ms");
    EXPECT_EQ(sent.Header("X-Management-Request"), "true");
    // Built from what the host and the compiler of this test say, not from the transport's own
    // formatting.
    utsname host{};
    ASSERT_EQ(uname(&host), 0);
    std::string os = host.sysname;
    // The expected User-Agent uses the lowercase system name, e.g. "Linux" becomes "linux".
    for (auto& c : os) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
#if defined(__clang__)
    // For clang the expected compiler version ends in "p"; for GCC it is the plain three-part
    // number.
    const std::string compiler = fmt::format("{}.{}.{}p", __clang_major__, __clang_minor__, __clang_patchlevel__);
#else
    const std::string compiler = fmt::format("{}.{}.{}", __GNUC__, __GNUC_MINOR__, __GNUC_PATCHLEVEL__);
#endif
    EXPECT_EQ(sent.Header("User-Agent"), fmt::format("ox-cpp/7.17.10 ({} {}; c++ {})", os, host.machine, compiler));
    // The request's own meta value "h=s" is expected after the client's values.
    EXPECT_EQ(sent.Header("x-norvane-client-meta"), fmt::format("ox=7.17.10,cpp={},t=7.17.10,hc={},h=s", compiler,
                                                                curl_version_info(CURLVERSION_NOW)->version));
    ASSERT_TRUE(sent.auth);
    EXPECT_EQ(sent.auth->user, "admin");
    EXPECT_EQ(sent.auth->password, "s3cret");
    // Without compatibility mode no Accept header is added.
    EXPECT_FALSE(sent.Header("Accept"));
}

// Compatibility mode sets Accept and Content-Type, DisableMetaHeader removes even the request's
// own meta header, a configured User-Agent replaces the default, and the API key becomes an
// Authorization header.
TEST(Transport, OptionalHeadersAndCompression) {
    auto server = std::make_shared<FakeServer>();
    Config cfg;
    cfg.UseResponseCheckOnly = true;
    cfg.EnableCompatibilityMode = true;
    cfg.DisableMetaHeader = true;
    cfg.CompressRequestBody = true;
    cfg.APIKey = "k1";
    cfg.Header = {{"User-Agent", "mine/1"}};
    auto client = newClient(server, cfg);
    HttpRequest req;
    req.method = "POST";
    req.url = "/x";
    req.body = std::string(1000, 'a');
    req.SetHeader("x-norvane-client-meta", "h=s");
    (void)client->Perform(req);
    const auto& sent = server->sent.at(0);
    EXPECT_EQ(sent.Header("Accept"), std::string(oxtransport::kCompatibilityMediaType));
    EXPECT_EQ(sent.Header("Content-Type"), std::string(oxtransport::kCompatibilityMediaType));
    EXPECT_FALSE(sent.Header("x-norvane-client-meta"));
    EXPECT_EQ(sent.Header("User-Agent"), "mine/1");
    EXPECT_EQ(sent.Header("Authorization"), "APIKey k1");
    EXPECT_EQ(sent.Header("Content-Encoding"), "gzip");
    ASSERT_GE(sent.body.size(), 2u);
    // 0x1f is the first byte of a gzip stream, and 1000 repeated 'a' compress to well under 100
    // bytes, which shows the body was compressed rather than only labelled.
    EXPECT_EQ(static_cast<unsigned char>(sent.body[0]), 0x1f);
    EXPECT_LT(sent.body.size(), 100u);
}

TEST(Transport, StrippedVersions) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {{"7.17.10", "7.17.10"},
                 {"8.0.0-SNAPSHOT", "8.0.0p"},
                 {"go1.20devel", "0.0p"},
                 {"1.2devel", "0.0p"},
                 {"", "0.0p"},
                 {"12", "12"}};
    // A numeric version stays as it is; anything after the numbers is dropped and "p" appended; a
    // value that does not start with digits gives "0.0p".
    for (const auto& c : cases) EXPECT_EQ(oxtransport::buildStrippedVersion(c.in), c.out) << c.in;
    // Only 1 and the spellings t, T, TRUE, true and True count as on; "yes" and mixed case like
    // "tRuE" do not.
    for (const char* on : {"1", "t", "T", "TRUE", "true", "True"}) EXPECT_TRUE(oxtransport::parseBoolEnv(on));
    for (const char* off : {"", "0", "yes", "tRuE", "false"}) EXPECT_FALSE(oxtransport::parseBoolEnv(off));
}

TEST(NewClient, AddressResolution) {
    // "c2VydmVyJGhvc3Q=" is "server$host".
    struct Case {
        const char* name;
        Config cfg;
        const char* env;
        std::string url;  // first URL, or the error
        bool ok;
    } cases[] = {
        {"address", cfgWith([](Config& c) { c.Addresses = {"http://a:1/"}; }), nullptr, "http://a:1", true},
        {"environment", Config(), " http://e1:9200 , http://e2:9200", "http://e1:9200", true},
        {"default", Config(), nullptr, "http://localhost:9200", true},
        {"cloud id", cfgWith([](Config& c) { c.CloudID = "name:c2VydmVyJGhvc3Q="; }), nullptr, "https://host.server",
         true},
        {"both", cfgWith([](Config& c) {
             c.Addresses = {"http://a"};
             c.CloudID = "x:eQ==";
         }),
         nullptr, "cannot create client: both Addresses and CloudID are set", false},
        {"cloud id parts", cfgWith([](Config& c) { c.CloudID = "a:b:c"; }), nullptr,
         "cannot create client: cannot parse CloudID: unexpected format: \"a:b:c\"", false},
        {"cloud id pieces", cfgWith([](Config& c) { c.CloudID = "a:eHl6"; }), nullptr,
         "cannot create client: cannot parse CloudID: invalid encoded value: [xyz]", false},
        {"bad url", cfgWith([](Config& c) { c.Addresses = {"http://a:port"}; }), nullptr,
         "cannot create client: cannot parse url: parse ", false},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Cases without an environment value clear OSSIDEX_URL so an earlier case cannot leak into
        // them; the environment list is split on commas and trimmed, and its first entry is used.
        if (c.env) {
            setenv("OSSIDEX_URL", c.env, 1);
        } else {
            unsetenv("OSSIDEX_URL");
        }
        // NewClient is called directly, so no default address is added here; the "default" case
        // shows the client's own localhost:9200.
        c.cfg.Transport = std::make_shared<FakeServer>();
        auto client = NewClient(c.cfg);
        ASSERT_EQ(bool(client), c.ok) << (client ? "" : client.error().message());
        if (c.ok) {
            // A trailing slash in the configured address does not appear in the resolved URL.
            EXPECT_EQ((*client)->Transport().URLs().front().String(), c.url);
        } else {
            EXPECT_TRUE(client.error().message().starts_with(c.url)) << client.error().message();
        }
    }
    // Cleared after the loop so later tests do not inherit the value.
    unsetenv("OSSIDEX_URL");
}

// Credentials in the URL win over Username and Password, and "%40" is decoded to "@".
TEST(NewClient, UserInformationReplacesCredentials) {
    auto server = std::make_shared<FakeServer>();
    Config cfg;
    cfg.Addresses = {"http://operator:pa%40ss@a:1"};
    cfg.Username = "x";
    cfg.Password = "y";
    cfg.UseResponseCheckOnly = true;
    auto client = newClient(server, cfg);
    (void)get(*client, "/");
    ASSERT_TRUE(server->sent.at(0).auth);
    EXPECT_EQ(server->sent[0].auth->user, "operator");
    EXPECT_EQ(server->sent[0].auth->password, "pa@ss");
    // The credentials are removed from the URL that is sent.
    EXPECT_EQ(server->sent[0].url, "http://a:1/");
}

// A version needs three numeric parts and may carry a suffix such as -SNAPSHOT.
TEST(ParseOssidexVersion, Forms) {
    auto v = ParseOssidexVersion("7.17.10-SNAPSHOT");
    ASSERT_TRUE(v);
    EXPECT_EQ(v->major, 7);
    EXPECT_EQ(v->minor, 17);
    EXPECT_EQ(v->patch, 10);
    // Two parts, a leading v, an empty string and a word are all refused, each with an empty error
    // message.
    for (const char* bad : {"7.17", "v7.1.0", "", "x"}) {
        auto r = ParseOssidexVersion(bad);
        ASSERT_FALSE(r) << bad;
        EXPECT_EQ(r.error().message(), "");
    }
}

}  // namespace
}  // namespace gvx::ossidex
