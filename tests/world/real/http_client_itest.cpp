// The real HTTP client against stand-in servers on loopback: unchecked certificates, old TLS
// versions, time limits, cancellation, proxies from the environment, what goes on the wire,
// connection reuse and concurrent use.

#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testsupport/stalled_listener.h"
#include "testsupport/test_certificate.h"
#include "testsupport/tls_stand_in_server.h"
#include "world/real/curl_transport.h"
#include "world/real/real_world.h"
#include "world/world.h"

namespace gvx::world {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using testsupport::CertificateParams;
using testsupport::MakeSelfSignedCertificate;
using testsupport::StandInServer;
using testsupport::StandInTls;

using Clock = std::chrono::steady_clock;

void servePing(StandInServer& server) {
    server.Http().Get("/ping",
                      [](const httplib::Request&, httplib::Response& res) { res.set_content("pong", "text/plain"); });
}

HttpRequest get(const std::string& url) {
    HttpRequest request;
    request.url = url;
    return request;
}

// Limits short enough that a test waits a fraction of a second, long enough for a busy machine.
HttpClientLimits shortLimits() {
    HttpClientLimits limits;
    limits.connectTimeout = 400ms;
    limits.tlsHandshakeTimeout = 400ms;
    limits.responseHeaderTimeout = 400ms;
    limits.requestTimeout = 10s;
    return limits;
}

TEST(HttpClientTest, AcceptsAnyServerCertificate) {
    struct Case {
        const char* title;
        CertificateParams certificateParams;
    };
    const std::vector<Case> cases = {
        {"self-signed, valid", {}},
        {"expired", {.notBefore = -48h, .notAfter = -24h}},
        {"not yet valid", {.notBefore = 24h, .notAfter = 48h}},
        {"other host name", {.commonName = "other.example", .altNames = {"other.example"}}},
        {"RSA key", {.rsa = true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        StandInServer server(StandInTls{.certificate = MakeSelfSignedCertificate(c.certificateParams)});
        servePing(server);
        server.Start();
        auto client = NewHTTPClient();
        auto got = client->Do(get(server.Url("/ping")));
        ASSERT_TRUE(got) << got.error().message();
        EXPECT_EQ(got->status, 200);
        EXPECT_EQ(got->body, "pong");
    }
}

TEST(HttpClientTest, SpeaksTls11AndLaterOnly) {
    struct Case {
        const char* title;
        int version;
        bool accepted;
    };
    const std::vector<Case> cases = {
        {"TLS 1.0 only", TLS1_VERSION, false},
        {"TLS 1.1 only", TLS1_1_VERSION, true},
        {"TLS 1.2 only", TLS1_2_VERSION, true},
        {"TLS 1.3 only", TLS1_3_VERSION, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        StandInServer server(StandInTls{.minVersion = c.version, .maxVersion = c.version});
        servePing(server);
        server.Start();
        auto client = NewHTTPClient();
        auto got = client->Do(get(server.Url("/ping")));
        if (c.accepted) {
            ASSERT_TRUE(got) << got.error().message();
            EXPECT_EQ(got->body, "pong");
        } else {
            ASSERT_FALSE(got);
            EXPECT_THAT(got.error().message(), HasSubstr(server.Url("/ping")));
        }
    }
}

// What the server saw of one request.
struct Seen {
    std::string method;
    std::string path;
    std::string body;
    std::multimap<std::string, std::string> headers;
};

class RecordingServer {
public:
    explicit RecordingServer(StandInServer& server) {
        auto record = [this](const httplib::Request& req, httplib::Response& res) {
            {
                std::lock_guard lock(mutex);
                Seen s{req.method, req.path, req.body, {}};
                for (const auto& [k, v] : req.headers) {
                    // httplib adds these itself.
                    if (k != "REMOTE_ADDR" && k != "REMOTE_PORT" && k != "LOCAL_ADDR" && k != "LOCAL_PORT") {
                        s.headers.emplace(k, v);
                    }
                }
                seen.push_back(std::move(s));
            }
            res.status = req.path == "/missing" ? 404 : 200;
            res.set_header("X-Answer-Header", "Answer Value");
            res.set_header("Set-Cookie", "a=1");
            res.set_header("Set-Cookie", "b=2");
            if (req.method != "HEAD") res.set_content(req.method + " " + req.path, "text/plain");
        };
        auto& http = server.Http();
        for (const char* path : {"/echo", "/missing"}) {
            http.Get(path, record);
            http.Post(path, record);
            http.Put(path, record);
            http.Delete(path, record);
            http.Patch(path, record);
            http.Options(path, record);
        }
    }
    std::mutex mutex;
    std::vector<Seen> seen;
};

// Accepts one connection on 127.0.0.1, keeps the raw bytes of one request (headers and a body
// of Content-Length bytes) and answers with a fixed response.
class WireRecorder {
public:
    WireRecorder() {
        thread_ = std::thread([this] {
            int fd = ::accept4(listener_.Fd(), nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) return;
            std::string data;
            char buf[4096];
            size_t want = std::string::npos;
            while (want == std::string::npos || data.size() < want) {
                ssize_t n = ::read(fd, buf, sizeof buf);
                if (n <= 0) break;
                data.append(buf, static_cast<size_t>(n));
                const auto end = data.find("\r\n\r\n");
                if (want == std::string::npos && end != std::string::npos) {
                    size_t length = 0;
                    const auto at = data.find("Content-Length: ");
                    if (at != std::string::npos && at < end) length = std::stoul(data.substr(at + 16));
                    want = end + 4 + length;
                }
            }
            const std::string answer =
                "HTTP/1.1 201 Created\r\nX-Answer-Header: Answer Value\r\nSet-Cookie: a=1\r\nset-cookie: b=2\r\n"
                "Content-Length: 2\r\nConnection: close\r\n\r\nok";
            ssize_t ignored = ::write(fd, answer.data(), answer.size());
            (void)ignored;
            ::close(fd);
            request_ = data;
        });
    }
    ~WireRecorder() {
        ::shutdown(listener_.Fd(), SHUT_RDWR);  // wakes the accept when nothing came
        if (thread_.joinable()) thread_.join();
    }
    std::string Url(const std::string& path) const { return "http://" + listener_.Address() + path; }
    // The recorded request, once the exchange is over.
    std::string Request() {
        if (thread_.joinable()) thread_.join();
        return request_;
    }

private:
    testsupport::SilentListener listener_;
    std::thread thread_;
    std::string request_;
};

TEST(HttpClientTest, SendsExactlyTheRequestItIsGiven) {
    struct Case {
        const char* title;
        HttpRequest request;
        std::string wire;  // after the request line's target
    };
    HttpRequest post;
    post.method = "POST";
    post.body = "{\"query\":true}";
    post.SetHeader("X-Gvx-Probe", "one");
    post.SetHeader("x-gvx-probe", "two");  // replaces the earlier one
    post.SetHeader("X-Empty", "");
    post.auth = BasicAuth{"operator", "pa:ss word"};
    HttpRequest searchWithBody;
    searchWithBody.body = "{\"size\":0}";
    searchWithBody.SetHeader("Content-Type", "application/json");
    HttpRequest plainGet;
    plainGet.SetHeader("Accept", "application/json");
    const std::vector<Case> cases = {
        {"POST with body, headers and credentials", post,
         "POST /p?q=1 HTTP/1.1\r\nHost: {host}\r\nAuthorization: Basic b3BlcmF0b3I6cGE6c3Mgd29yZA==\r\n"
         "x-gvx-probe: two\r\nX-Empty:\r\nContent-Length: 14\r\n\r\n{\"query\":true}"},
        {"GET with a body", searchWithBody,
         "GET /p?q=1 HTTP/1.1\r\nHost: {host}\r\nContent-Type: application/json\r\nContent-Length: 10\r\n\r\n"
         "{\"size\":0}"},
        {"GET without a body", plainGet, "GET /p?q=1 HTTP/1.1\r\nHost: {host}\r\nAccept: application/json\r\n\r\n"},
    };
    for (auto c : cases) {
        SCOPED_TRACE(c.title);
        WireRecorder recorder;
        c.request.url = recorder.Url("/p?q=1");
        auto got = NewHTTPClient()->Do(c.request);
        ASSERT_TRUE(got) << got.error().message();
        EXPECT_EQ(got->status, 201);
        EXPECT_EQ(got->body, "ok");
        EXPECT_EQ(got->Header("x-answer-header"), "Answer Value");
        EXPECT_EQ(got->headers.count("x-answer-header"), 1u);  // names kept in lower case
        EXPECT_EQ(got->Header("Set-Cookie"), "b=2");           // a repeated header keeps its last value
        std::string wire = c.wire;
        const std::string host = recorder.Url("").substr(7);
        wire.replace(wire.find("{host}"), 6, host);
        EXPECT_EQ(recorder.Request(), wire);
    }
}

TEST(HttpClientTest, MethodsBodiesAndStatuses) {
    struct Case {
        std::string method;
        std::string path;
        std::string body;
        int status;
        std::string answer;
    };
    const std::vector<Case> cases = {
        {"GET", "/echo", "", 200, "GET /echo"},
        {"HEAD", "/echo", "", 200, ""},
        {"PUT", "/echo", "part", 200, "PUT /echo"},
        {"PUT", "/echo", "", 200, "PUT /echo"},
        {"PATCH", "/echo", "x", 200, "PATCH /echo"},
        {"DELETE", "/echo", "", 200, "DELETE /echo"},
        {"OPTIONS", "/echo", "", 200, "OPTIONS /echo"},
        {"GET", "/missing", "", 404, "GET /missing"},  // any status is an answer
    };
    StandInServer server;
    RecordingServer recorder(server);
    server.Start();
    auto client = NewHTTPClient();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.method + " " + c.path + " body=" + c.body);
        HttpRequest request = get(server.Url(c.path));
        request.method = c.method;
        request.body = c.body;
        auto got = client->Do(request);
        ASSERT_TRUE(got) << got.error().message();
        EXPECT_EQ(got->status, c.status);
        EXPECT_EQ(got->body, c.answer);
        std::lock_guard lock(recorder.mutex);
        ASSERT_FALSE(recorder.seen.empty());
        EXPECT_EQ(recorder.seen.back().method, c.method);
        EXPECT_EQ(recorder.seen.back().body, c.body);
    }
}

TEST(HttpClientTest, RefusesWhatWouldNotBeASingleHttpRequest) {
    StandInServer server;
    RecordingServer recorder(server);
    server.Start();
    auto client = NewHTTPClient();
    std::vector<HttpRequest> requests;
    {
        HttpRequest r = get(server.Url("/echo"));
        r.SetHeader("X-Injected", "a\r\nX-Other: b");
        requests.push_back(r);
    }
    {
        HttpRequest r = get(server.Url("/echo"));
        r.SetHeader("Bad Name", "v");
        requests.push_back(r);
    }
    requests.push_back(get("file:///etc/hostname"));
    requests.push_back(get("ftp://127.0.0.1:" + std::to_string(server.Port()) + "/"));
    for (const auto& r : requests) {
        SCOPED_TRACE(r.url);
        auto got = client->Do(r);
        EXPECT_FALSE(got);
    }
    EXPECT_TRUE(recorder.seen.empty());
}

TEST(HttpClientTest, FollowsRedirectsOfReadingRequestsOnly) {
    StandInServer server;
    server.Http().Get("/old", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/new"); });
    server.Http().Post("/old", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/new"); });
    server.Http().Get("/new", [](const httplib::Request& req, httplib::Response& res) {
        res.set_content("new " + req.get_header_value("Authorization"), "text/plain");
    });
    server.Start();
    auto client = NewHTTPClient();

    HttpRequest request = get(server.Url("/old"));
    request.auth = BasicAuth{"u", "p"};
    auto got = client->Do(request);
    ASSERT_TRUE(got) << got.error().message();
    EXPECT_EQ(got->status, 200);
    EXPECT_EQ(got->body, "new Basic dTpw");

    request.method = "POST";
    got = client->Do(request);
    ASSERT_TRUE(got) << got.error().message();
    EXPECT_EQ(got->status, 302);
    EXPECT_EQ(got->Header("Location"), "/new");
}

// An answer that never ends fails its own request once past the size limit; the client goes on
// answering other requests, and memory holds no more than the limit.
TEST(HttpClientTest, EndlessAnswerFailsThatRequestOnly) {
    StandInServer server;
    server.Http().Get("/endless", [](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider("application/json", [](size_t, httplib::DataSink& sink) {
            static const std::string chunk(64 * 1024, '[');
            return sink.write(chunk.data(), chunk.size());
        });
    });
    servePing(server);
    server.Start();
    HttpClientLimits limits;
    limits.maxBodyBytes = 1 << 20;
    auto client = NewHTTPClient(limits);

    auto endless = client->Do(get(server.Url("/endless")));
    ASSERT_FALSE(endless);
    EXPECT_THAT(endless.error().message(), HasSubstr("the answer is larger than 1048576 bytes"));
    auto ping = client->Do(get(server.Url("/ping")));
    ASSERT_TRUE(ping) << ping.error().message();
    EXPECT_EQ(ping->body, "pong");
    EXPECT_EQ(HttpClientLimits{}.maxBodyBytes, size_t{64} << 20);
}

TEST(HttpClientTest, EachTimeLimitEndsItsOwnPhase) {
    StandInServer holding;  // answers the TLS handshake, then never sends headers
    holding.Http().Get("/hold", [&](const httplib::Request&, httplib::Response&) { holding.HoldUntilReleased(); });
    StandInServer stalling;  // sends headers, then stalls in the body
    stalling.Http().Get("/stall", [&](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider("text/plain", [&](size_t, httplib::DataSink& sink) {
            sink.write("first", 5);
            stalling.HoldUntilReleased();
            sink.done();
            return true;
        });
    });
    holding.Start();
    stalling.Start();
    testsupport::SilentListener silent;
    testsupport::UnreachableListener unreachable;

    struct Case {
        const char* title;
        std::string url;
        HttpClientLimits limits;
        std::string error;
        Clock::duration atLeast;
    };
    HttpClientLimits wholeRequest = shortLimits();
    wholeRequest.requestTimeout = 600ms;
    HttpClientLimits headerOnly;
    headerOnly.responseHeaderTimeout = 400ms;
    const std::vector<Case> cases = {
        {"no TCP connection", "http://" + unreachable.Address() + "/", shortLimits(), "connect timeout after 400ms",
         400ms},
        {"no TLS handshake", "https://" + silent.Address() + "/", shortLimits(), "TLS handshake timeout after 400ms",
         400ms},
        {"no answer over plain HTTP", "http://" + silent.Address() + "/", shortLimits(),
         "timeout awaiting response headers after 400ms", 400ms},
        {"no answer over TLS", holding.Url("/hold"), headerOnly, "timeout awaiting response headers after 400ms",
         400ms},
        {"body never ends", stalling.Url("/stall"), wholeRequest, "request timeout after 600ms", 600ms},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        auto client = NewHTTPClient(c.limits);
        const auto start = Clock::now();
        auto got = client->Do(get(c.url));
        const auto took = Clock::now() - start;
        ASSERT_FALSE(got);
        EXPECT_EQ(got.error().message(), "GET \"" + c.url + "\": " + c.error);
        EXPECT_GE(took, c.atLeast);
        EXPECT_LT(took, 5s);
    }
}

TEST(HttpClientTest, ContextEndsTheRequestAtOnce) {
    StandInServer server;
    server.Http().Get("/hold", [&](const httplib::Request&, httplib::Response&) { server.HoldUntilReleased(); });
    servePing(server);
    server.Start();
    auto client = NewHTTPClient();  // the program's own limits: only the context can end these early

    {
        SCOPED_TRACE("cancelled while waiting for the answer");
        auto ctx = Context::WithCancel(Context::Background());
        HttpRequest request = get(server.Url("/hold"));
        request.context = ctx;
        std::thread canceller([&] {
            server.WaitUntilHeld(1);
            ctx->Cancel();
        });
        const auto start = Clock::now();
        auto got = client->Do(request);
        const auto took = Clock::now() - start;
        canceller.join();
        ASSERT_FALSE(got);
        EXPECT_EQ(got.error().message(), "GET \"" + request.url + "\": context canceled");
        EXPECT_LT(took, 5s);
    }
    {
        SCOPED_TRACE("deadline passes while waiting for the answer");
        HttpRequest request = get(server.Url("/hold"));
        request.context = Context::WithTimeout(nullptr, 300ms);
        const auto start = Clock::now();
        auto got = client->Do(request);
        const auto took = Clock::now() - start;
        ASSERT_FALSE(got);
        EXPECT_EQ(got.error().message(), "GET \"" + request.url + "\": context deadline exceeded");
        EXPECT_GE(took, 300ms);
        EXPECT_LT(took, 5s);
    }
    {
        SCOPED_TRACE("cancelled before the start: nothing is sent");
        testsupport::SilentListener silent;  // would hold the request if it were sent
        auto ctx = Context::WithCancel(nullptr);
        ctx->Cancel();
        HttpRequest request = get("http://" + silent.Address() + "/");
        request.context = ctx;
        auto got = client->Do(request);
        ASSERT_FALSE(got);
        EXPECT_THAT(got.error().message(), HasSubstr("context canceled"));
    }
    {
        SCOPED_TRACE("the client still works after ended requests");
        auto got = client->Do(get(server.Url("/ping")));
        ASSERT_TRUE(got) << got.error().message();
        EXPECT_EQ(got->body, "pong");
    }
}

// Sets environment variables for one test and puts the old values back afterwards.
class ScopedEnv {
public:
    void Set(const char* name, const std::string& value) {
        const char* old = std::getenv(name);
        saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        ::setenv(name, value.c_str(), 1);
    }
    void Unset(const char* name) {
        const char* old = std::getenv(name);
        saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        ::unsetenv(name);
    }
    ~ScopedEnv() {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->second) {
                ::setenv(it->first.c_str(), it->second->c_str(), 1);
            } else {
                ::unsetenv(it->first.c_str());
            }
        }
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST(HttpClientTest, IgnoresProxySettingsOfTheEnvironment) {
    StandInServer tlsServer;
    servePing(tlsServer);
    tlsServer.Start();
    StandInServer plainServer(StandInServer::PlainHttp{});
    servePing(plainServer);
    plainServer.Start();
    // A proxy that would answer every request itself, so a request through it is noticed.
    StandInServer proxy(StandInServer::PlainHttp{});
    std::atomic<int> proxied{0};
    proxy.Http().set_error_handler([&](const httplib::Request&, httplib::Response& res) {
        ++proxied;
        res.status = 200;
        res.set_content("from proxy", "text/plain");
    });
    proxy.Start();

    ScopedEnv env;
    for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
        env.Set(name, proxy.BaseUrl());
    }
    env.Unset("no_proxy");
    env.Unset("NO_PROXY");

    auto client = NewHTTPClient();
    for (const auto* server : {&tlsServer, &plainServer}) {
        SCOPED_TRACE(server->BaseUrl());
        auto got = client->Do(get(server->Url("/ping")));
        ASSERT_TRUE(got) << got.error().message();
        EXPECT_EQ(got->body, "pong");
    }
    EXPECT_EQ(proxied, 0);
}

TEST(HttpClientTest, ReusesIdleConnections) {
    StandInServer server;
    std::mutex mutex;
    std::set<int> clientPorts;
    server.Http().Get("/port", [&](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard lock(mutex);
        clientPorts.insert(req.remote_port);
        res.set_content("ok", "text/plain");
    });
    server.Start();
    auto client = NewHTTPClient();
    for (int i = 0; i < 5; ++i) {
        auto got = client->Do(get(server.Url("/port")));
        ASSERT_TRUE(got) << got.error().message();
    }
    EXPECT_EQ(clientPorts.size(), 1u) << "each request opened its own connection";
}

TEST(HttpClientTest, ServesConcurrentRequestsOnOneClient) {
    StandInServer server;
    server.Http().Get(R"(/item/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
        res.set_content("item " + req.matches[1].str(), "text/plain");
    });
    server.Start();
    auto client = NewHTTPClient();
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 10; ++i) {
                const std::string id = std::to_string(t * 100 + i);
                auto got = client->Do(get(server.Url("/item/" + id)));
                if (!got || got->body != "item " + id) ++wrong;
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(wrong, 0);
}

TEST(HttpClientTest, RealWorldHandsOutANewClientOnEveryCall) {
    StandInServer server(StandInTls{.certificate = MakeSelfSignedCertificate({.notAfter = -1h})});
    servePing(server);
    server.Start();
    auto first = RealWorld()->HTTPClient();
    auto second = RealWorld()->HTTPClient();
    ASSERT_TRUE(first && second);
    EXPECT_NE(first->Transport(), second->Transport());
    for (const auto& client : {first, second}) {
        auto got = client->Do(get(server.Url("/ping")));
        ASSERT_TRUE(got) << got.error().message();
        EXPECT_EQ(got->body, "pong");
    }
}

TEST(HttpClientTest, LargeBodiesBothWays) {
    StandInServer server;
    server.Http().Post("/size", [](const httplib::Request& req, httplib::Response& res) {
        res.set_content(std::string(3 << 20, 'y') + std::to_string(req.body.size()), "application/octet-stream");
    });
    server.Start();
    HttpRequest request = get(server.Url("/size"));
    request.method = "POST";
    request.body = std::string(2 << 20, 'x');
    auto got = NewHTTPClient()->Do(request);
    ASSERT_TRUE(got) << got.error().message();
    EXPECT_EQ(got->body.size(), (3u << 20) + 7);
    EXPECT_EQ(got->body.substr(3 << 20), std::to_string(2 << 20));
}

}  // namespace
}  // namespace gvx::world
