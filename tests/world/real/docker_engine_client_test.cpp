// The Engine client against a stand-in Engine on a Unix socket: what goes on the wire, how the
// Engine's answers and failures come back, cancellation, streams and concurrent use.

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "world/docker_fake_engine.h"
#include "world/docker_stdcopy.h"
#include "world/real/docker_engine_client.h"
#include "world/real/real_world.h"
#include "world/world.h"

namespace gvx::world {
namespace {

using namespace std::chrono_literals;
using dockertest::Answer;
using dockertest::Chunk;
using dockertest::ChunkedHead;
using dockertest::FakeConnection;
using dockertest::FakeEngine;
using dockertest::FakeRequest;
using dockertest::Frame;
using dockertest::LastChunk;

// Substring test on the request target, query included. engineAnswers tries its checks in order
// and the first match wins, so a new route must not be shadowed by an earlier, looser fragment.
bool has(const std::string& target, const char* part) { return target.find(part) != std::string::npos; }

// Plausible answers for every operation.
void engineAnswers(const FakeRequest& r, FakeConnection& c) {
    const auto& t = r.target;
    if (has(t, "/logs")) {
        // One chunk carries two multiplexed frames, stream 1 then stream 2, followed by the
        // terminating chunk. AnswersAreRead expects these to come apart as "out\n" on stdout and
        // "err\n" on stderr.
        c.Send(ChunkedHead(200) + Chunk(Frame(1, "out\n") + Frame(2, "err\n")) + std::string(LastChunk));
    } else if (has(t, "/stats")) {
        // The Ostype header is what AnswersAreRead expects to find in OSType. The body is a single
        // JSON sample, which the stats operations read to its end.
        c.Send(ChunkedHead(200, "Ostype: linux\r\n") + Chunk(R"({"read":"2024-01-01T00:00:00Z"})") +
               std::string(LastChunk));
    } else if (has(t, "/top")) {
        // The Processes rows are what AnswersAreRead compares against {{"1","sleep"}}.
        c.Send(Answer(200, R"({"Titles":["PID","CMD"],"Processes":[["1","sleep"]]})"));
    } else if (has(t, "/containers/json") || has(t, "/images/json")) {
        // Both list endpoints get an empty array, which must parse as a valid, empty list.
        c.Send(Answer(200, "[]"));
    } else if (has(t, "/create")) {
        // The create case in RequestsGoOutUnderThePinnedVersion checks for this Id and exactly one
        // warning, so changing either breaks that case.
        c.Send(Answer(201, R"({"Id":"new","Warnings":["w"]})"));
    } else if (has(t, "/start")) {
        // Written by hand to give a 204 with no body at all. The start operation must succeed on
        // an empty answer.
        c.Send("HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n");
    } else if (has(t, "/wait")) {
        // A null Error must be read as no error message.
        c.Send(Answer(200, R"({"StatusCode":0,"Error":null})"));
    } else {
        // Info, version and anything unmatched get an empty JSON object.
        c.Send(Answer(200, "{}"));
    }
}

// Logs options that ask for both stdout and stderr, shared by the tables below.
ContainerLogsOptions bothStreams() {
    ContainerLogsOptions o;
    o.ShowStdout = o.ShowStderr = true;
    return o;
}

// Throws instead of returning an error, so a bad option fails the calling test through the
// exception. The default version keeps its "v" prefix, which RequestsGoOutUnderThePinnedVersion
// relies on.
DockerClientPtr clientFor(const std::string& host, const std::string& version = "v1.24") {
    auto client = RealDocker().NewClientWithOpts(DockerClientOptions{version, host});
    if (!client) throw std::runtime_error(client.error().message());
    return *client;
}

using Operation = std::function<Status(DockerClient&, const ContextPtr&)>;

// Drops the value and keeps only success or the error, so calls with different result types fit
// one Operation type.
template <typename T>
Status statusOf(const Result<T>& r) {
    if (r) return Ok();
    return r.error();
}

// Reads the body to its end and throws the bytes away. A failure that only shows up mid-stream
// still turns into an error this way.
Status drained(Result<BodyReaderPtr> body) {
    if (!body) return body.error();
    std::string all;
    return ReadAll(**body, all);
}

// Every operation once, by name, for tables.
std::vector<std::pair<const char*, Operation>> everyOperation() {
    // Exactly ten entries. ConcurrentRequestsOnOneClient indexes this list modulo 10, so adding or
    // removing one means changing that test too.
    return {
        {"ContainerList", [](DockerClient& d, const ContextPtr& x) { return statusOf(d.ContainerList(x, {})); }},
        {"ImageList", [](DockerClient& d, const ContextPtr& x) { return statusOf(d.ImageList(x, {})); }},
        {"Info", [](DockerClient& d, const ContextPtr& x) { return statusOf(d.Info(x)); }},
        {"ServerVersion", [](DockerClient& d, const ContextPtr& x) { return statusOf(d.ServerVersion(x)); }},
        {"ContainerTop", [](DockerClient& d, const ContextPtr& x) { return statusOf(d.ContainerTop(x, "c", {})); }},
        {"ContainerStart", [](DockerClient& d, const ContextPtr& x) { return d.ContainerStart(x, "c", {}); }},
        {"ContainerCreate",
         [](DockerClient& d, const ContextPtr& x) {
             // Empty configs, with null networking and platform, and a fixed name.
             return statusOf(d.ContainerCreate(x, ContainerConfig{}, HostConfig{}, nullptr, nullptr, "n"));
         }},
        {"ContainerLogs",
         [](DockerClient& d, const ContextPtr& x) { return drained(d.ContainerLogs(x, "c", bothStreams())); }},
        {"ContainerStats",
         [](DockerClient& d, const ContextPtr& x) {
             // The stats body is read through to its end for the same reason as in drained.
             auto s = d.ContainerStats(x, "c", false);
             if (!s) return Status(s.error());
             std::string all;
             return ReadAll(*s->Body, all);
         }},
        {"ContainerWait",
         [](DockerClient& d, const ContextPtr& x) { return statusOf(d.ContainerWait(x, "c", "removed").get()); }},
    };
}

// One row of the wire table: the call to make, plus the method and exact request target the engine
// must record for it.
struct WireCase {
    const char* title;
    Operation call;
    std::string method;
    std::string target;
};

TEST(DockerEngineClient, RequestsGoOutUnderThePinnedVersion) {
    FakeEngine engine(engineAnswers);
    auto docker = clientFor(engine.Host());
    // The client reports the version it was given, unchanged.
    EXPECT_EQ(docker->ClientVersion(), "v1.24");
    auto ctx = Context::Background();
    // Builds a logs call for container "abc" that differs only in Since, so the table can compare
    // how each time form is turned into the query.
    auto logs = [](std::string since) {
        return [since](DockerClient& d, const ContextPtr& x) {
            ContainerLogsOptions o;
            o.ShowStdout = o.ShowStderr = true;
            o.Since = since;
            return drained(d.ContainerLogs(x, "abc", o));
        };
    };
    // The expected targets fix the parameter order and encoding. Filters go out as percent-encoded
    // {"label":{"a=b":true}}. A timestamp becomes Unix seconds with nine fraction digits, so
    // 03:04:05.123456789Z gives 1704164645.123456789, and the +01:00 form names the same instant.
    // Unix seconds pass through unchanged. 23:59:59.25 before the epoch gives whole seconds -1
    // plus a fraction of .25, written as -1.250000000 and not as -0.75.
    const std::vector<WireCase> cases = {
        {"running containers, default options",
         [](DockerClient& d, const ContextPtr& x) { return statusOf(d.ContainerList(x, {})); }, "GET",
         "/v1.24/containers/json"},
        {"all options and filters",
         [](DockerClient& d, const ContextPtr& x) {
             ContainerListOptions o;
             // Booleans are sent as "1", and only options that are set appear in the query.
             o.All = o.Size = true;
             o.Limit = 3;
             o.Filters = {{"label", {"a=b"}}};
             return statusOf(d.ContainerList(x, o));
         },
         "GET", "/v1.24/containers/json?all=1&size=1&limit=3&filters=%7B%22label%22%3A%7B%22a%3Db%22%3Atrue%7D%7D"},
        {"images", [](DockerClient& d, const ContextPtr& x) { return statusOf(d.ImageList(x, {})); }, "GET",
         "/v1.24/images/json"},
        {"info", [](DockerClient& d, const ContextPtr& x) { return statusOf(d.Info(x)); }, "GET", "/v1.24/info"},
        {"version", [](DockerClient& d, const ContextPtr& x) { return statusOf(d.ServerVersion(x)); }, "GET",
         "/v1.24/version"},
        {"logs since a time with nanoseconds", logs("2024-01-02T03:04:05.123456789Z"), "GET",
         "/v1.24/containers/abc/logs?stdout=1&stderr=1&since=1704164645.123456789"},
        {"logs since a time with a zone offset", logs("2024-01-02T04:04:05+01:00"), "GET",
         "/v1.24/containers/abc/logs?stdout=1&stderr=1&since=1704164645.000000000"},
        {"logs since Unix seconds", logs("1704164645.5"), "GET",
         "/v1.24/containers/abc/logs?stdout=1&stderr=1&since=1704164645.5"},
        {"logs since before 1970", logs("1969-12-31T23:59:59.25Z"), "GET",
         "/v1.24/containers/abc/logs?stdout=1&stderr=1&since=-1.250000000"},
        {"one statistics sample",
         [](DockerClient& d, const ContextPtr& x) { return statusOf(d.ContainerStats(x, "abc", false)); }, "GET",
         "/v1.24/containers/abc/stats?stream=0"},
        {"process list without ps arguments",
         [](DockerClient& d, const ContextPtr& x) { return statusOf(d.ContainerTop(x, "abc", {})); }, "GET",
         "/v1.24/containers/abc/top"},
        {"process list with ps arguments",
         [](DockerClient& d, const ContextPtr& x) {
             // The ps arguments are joined by a space, which is sent as %20.
             return statusOf(d.ContainerTop(x, "abc", {"aux", "-o"}));
         },
         "GET", "/v1.24/containers/abc/top?ps_args=aux%20-o"},
        {"an id cannot leave its path segment",
         [](DockerClient& d, const ContextPtr& x) { return statusOf(d.ContainerTop(x, "../../info?x=1#y", {})); },
         "GET", "/v1.24/containers/..%2F..%2Finfo%3Fx%3D1%23y/top"},
        {"start", [](DockerClient& d, const ContextPtr& x) { return d.ContainerStart(x, "abc", {}); }, "POST",
         "/v1.24/containers/abc/start"},
        {"wait until removed",
         [](DockerClient& d, const ContextPtr& x) { return statusOf(d.ContainerWait(x, "abc", "removed").get()); },
         "POST", "/v1.24/containers/abc/wait?condition=removed"},
        {"create with a name",
         [](DockerClient& d, const ContextPtr& x) {
             // Only Image is set, which is what the body check after the loop expects.
             ContainerConfig config;
             config.Image = "img";
             auto created = d.ContainerCreate(x, config, HostConfig{}, nullptr, nullptr, "zkstat_1");
             // Turns a successful answer that was parsed wrong into a failure of this case.
             if (created && (created->Id != "new" || created->Warnings.size() != 1)) return Status(Error("bad answer"));
             return statusOf(created);
         },
         "POST", "/v1.24/containers/create?name=zkstat_1"},
    };
    // The count is taken before and after each call, so every call must send exactly one request,
    // neither zero nor two.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        size_t before = engine.Requests().size();
        Status s = c.call(*docker, ctx);
        EXPECT_TRUE(s.has_value()) << s.error().message();
        auto requests = engine.Requests();
        ASSERT_EQ(requests.size(), before + 1);
        EXPECT_EQ(requests.back().method, c.method);
        EXPECT_EQ(requests.back().target, c.target);
    }
    // The create case is last in the table, so this checks its body. Only the field that was set
    // and an empty HostConfig are serialised.
    EXPECT_EQ(engine.Requests().back().body, R"({"Image":"img","HostConfig":{}})");

    // A version given without "v" still goes out prefixed: "1.41" becomes /v1.41/info.
    auto unprefixed = clientFor(engine.Host(), "1.41");
    ASSERT_TRUE(unprefixed->Info(ctx).has_value());
    EXPECT_EQ(engine.Requests().back().target, "/v1.41/info");
}

TEST(DockerEngineClient, AnswersAreRead) {
    FakeEngine engine(engineAnswers);
    auto docker = clientFor(engine.Host());
    auto ctx = Context::Background();

    auto logs = docker->ContainerLogs(ctx, "c", bothStreams());
    ASSERT_TRUE(logs.has_value()) << logs.error().message();
    std::string out, err;
    // StdCopy splits the multiplexed frames by stream number.
    EXPECT_TRUE(StdCopy(out, err, **logs).has_value());
    EXPECT_EQ(out, "out\n");
    EXPECT_EQ(err, "err\n");

    auto stats = docker->ContainerStats(ctx, "c", false);
    ASSERT_TRUE(stats.has_value()) << stats.error().message();
    // OSType comes from the Ostype response header, not from the body.
    EXPECT_EQ(stats->OSType, "linux");
    std::string sample;
    EXPECT_TRUE(ReadAll(*stats->Body, sample).has_value());
    EXPECT_EQ(sample, R"({"read":"2024-01-01T00:00:00Z"})");

    auto top = docker->ContainerTop(ctx, "c", {});
    ASSERT_TRUE(top.has_value());
    EXPECT_EQ(top->Processes, (std::vector<std::vector<std::string>>{{"1", "sleep"}}));
}

// Each failure answer is replayed against all ten operations. The message is built from the JSON
// "message" field, from a plain-text body without its trailing newline, or from the status code
// when the body is empty. Only the 404 is expected to report IsNotExist.
TEST(DockerEngineClient, EngineFailuresCarryItsMessage) {
    struct Failure {
        const char* title;
        std::string answer;
        std::string message;
        bool notExist;
    };
    const std::vector<Failure> failures = {
        {"missing container", Answer(404, R"({"message":"No such container: c"})"),
         "Error response from the Docker Engine: No such container: c", true},
        {"plain text failure", Answer(500, "engine broke\n", "text/plain"),
         "Error response from the Docker Engine: engine broke", false},
        {"failure without a body", Answer(409, ""), "Error response from the Docker Engine: status 409", false},
    };
    for (const auto& f : failures) {
        // A new engine for each failure. The handler sends the same answer whatever the request
        // target is.
        FakeEngine engine([&](const FakeRequest&, FakeConnection& c) { c.Send(f.answer); });
        auto docker = clientFor(engine.Host());
        for (const auto& [name, call] : everyOperation()) {
            SCOPED_TRACE(std::string(f.title) + ": " + name);
            Status s = call(*docker, Context::Background());
            // This holds for the streaming operations too: the failure has to come back from the
            // call itself, before any body is handed over.
            ASSERT_FALSE(s.has_value());
            EXPECT_EQ(s.error().message(), f.message);
            EXPECT_EQ(s.error().IsNotExist(), f.notExist);
        }
    }
}

// A 200 whose body is empty, is not JSON, or is an array of numbers must fail for every operation
// that parses a document.
TEST(DockerEngineClient, AnswersThatAreNotTheEnginesDocumentsFail) {
    for (const char* body : {"", "not json", "[1,2]"}) {
        FakeEngine engine([&](const FakeRequest&, FakeConnection& c) { c.Send(Answer(200, body)); });
        auto docker = clientFor(engine.Host());
        auto ctx = Context::Background();
        SCOPED_TRACE(body);
        EXPECT_FALSE(docker->Info(ctx).has_value());
        EXPECT_FALSE(docker->ContainerTop(ctx, "c", {}).has_value());
        EXPECT_FALSE(docker->ContainerWait(ctx, "c", "removed").get().has_value());
        EXPECT_FALSE(docker->ContainerList(ctx, {}).has_value());
    }
}

// Creating a client against a socket that does not exist succeeds. Only the first request fails,
// and its message starts with the given prefix and the host; rfind at position 0 is the prefix
// test.
TEST(DockerEngineClient, NoEngineFailsOnTheFirstRequestOnly) {
    testsupport::TempDir dir;
    std::string host = "unix://" + dir.Path("absent.sock");
    auto docker = RealWorld()->NewClientWithOpts(DockerClientOptions{"v1.24", host});
    ASSERT_TRUE(docker.has_value()) << docker.error().message();
    EXPECT_EQ((*docker)->ClientVersion(), "v1.24");
    for (const auto& [name, call] : everyOperation()) {
        SCOPED_TRACE(name);
        Status s = call(**docker, Context::Background());
        ASSERT_FALSE(s.has_value());
        EXPECT_EQ(s.error().message().rfind("cannot connect to the Docker Engine at " + host + ": ", 0), 0u)
            << s.error().message();
    }
}

TEST(DockerEngineClient, RejectsOptionsAndArgumentsItCannotHonour) {
    // Refused when the client is built: a tcp scheme, a unix host with an empty path, an empty
    // host, a version with path characters, "latest", and a bare major number.
    for (const auto& [version, host] :
         std::vector<std::pair<std::string, std::string>>{{"v1.24", "tcp://127.0.0.1:2375"},
                                                          {"v1.24", "unix://"},
                                                          {"v1.24", ""},
                                                          {"v1.24/../../x", "unix:///var/run/docker.sock"},
                                                          {"latest", "unix:///var/run/docker.sock"},
                                                          {"v1", "unix:///var/run/docker.sock"}}) {
        SCOPED_TRACE(version + " " + host);
        EXPECT_FALSE(RealDocker().NewClientWithOpts(DockerClientOptions{version, host}).has_value());
    }

    FakeEngine engine(engineAnswers);
    auto docker = clientFor(engine.Host());
    auto ctx = Context::Background();
    Platform platform{"arm64", "linux", ""};
    // A platform with fields set is refused. The empty Platform on the next call is accepted.
    auto created = docker->ContainerCreate(ctx, ContainerConfig{}, HostConfig{}, nullptr, &platform, "n");
    EXPECT_FALSE(created.has_value());
    Platform none;
    EXPECT_TRUE(docker->ContainerCreate(ctx, ContainerConfig{}, HostConfig{}, nullptr, &none, "n").has_value());
    ContainerLogsOptions badSince;
    badSince.Since = "yesterday";
    // An unparseable Since is refused with the value quoted in the message.
    auto logs = docker->ContainerLogs(ctx, "c", badSince);
    ASSERT_FALSE(logs.has_value());
    EXPECT_EQ(logs.error().message(), R"(invalid value for "since": "yesterday")");
    // Both refusals happen before anything is sent. Only the create with an empty platform reached
    // the engine.
    EXPECT_EQ(engine.Requests().size(), 1u);  // only the create without a platform went out
}

// An Engine that accepts every request and never answers.
void silent(const FakeRequest&, FakeConnection& c) { c.WaitUntilGone(); }

// The engine never answers, so each operation can only end through cancellation. The 10s bound
// catches a call that does not notice the cancel.
TEST(DockerEngineClient, CancellationEndsRequestsTheEngineNeverAnswers) {
    FakeEngine engine(silent);
    auto docker = clientFor(engine.Host());
    for (const auto& [name, call] : everyOperation()) {
        SCOPED_TRACE(name);
        auto ctx = Context::WithCancel(Context::Background());
        // The context is captured by value, so the thread keeps it alive. The join comes before
        // the asserts, because leaving the thread joinable after an early ASSERT return would end
        // the program when the std::thread is destroyed.
        std::thread canceller([ctx] {
            std::this_thread::sleep_for(100ms);
            ctx->Cancel();
        });
        auto start = std::chrono::steady_clock::now();
        Status s = call(*docker, ctx);
        canceller.join();
        ASSERT_FALSE(s.has_value());
        EXPECT_EQ(s.error().message(), "context canceled");
        EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
    }
    // A deadline ends the call with a different message than a cancel does.
    auto ctx = Context::WithTimeout(Context::Background(), 150ms);
    auto info = docker->Info(ctx);
    ASSERT_FALSE(info.has_value());
    EXPECT_EQ(info.error().message(), "context deadline exceeded");
}

// The logs body must be handed over while the engine still holds the connection open.
TEST(DockerEngineClient, StreamIsHandedOverBeforeItEnds) {
    FakeEngine engine([](const FakeRequest&, FakeConnection& c) {
        c.Send(ChunkedHead(200) + Chunk(Frame(1, "first\n")));
        c.WaitUntilGone();  // more would follow; the client stops reading first
    });
    auto docker = clientFor(engine.Host());
    auto logs = docker->ContainerLogs(Context::Background(), "c", bothStreams());
    ASSERT_TRUE(logs.has_value()) << logs.error().message();
    std::string got;
    char buffer[64];
    // Read may return fewer bytes than asked for, so the loop keeps reading until the whole first
    // frame has arrived.
    while (got.size() < Frame(1, "first\n").size()) {
        auto n = (*logs)->Read(buffer, sizeof buffer);
        ASSERT_TRUE(n.has_value());
        ASSERT_GT(*n, 0u);
        got.append(buffer, *n);
    }
    EXPECT_EQ(got, Frame(1, "first\n"));
    auto start = std::chrono::steady_clock::now();
    (*logs)->Close();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
    // A Read after Close returns zero bytes and no error.
    auto after = (*logs)->Read(buffer, sizeof buffer);
    ASSERT_TRUE(after.has_value());
    EXPECT_EQ(*after, 0u);
}

TEST(DockerEngineClient, StreamsLargerThanTheBufferArriveWhole) {
    std::string expectedOut, expectedErr, stream;
    // 600 frames of more than 5000 bytes each, over three megabytes in all. Each i divisible by 3
    // goes to stderr, which makes 200 stderr and 400 stdout frames.
    for (int i = 0; i < 600; ++i) {
        std::string line = fmt::format("line {} {}\n", i, std::string(static_cast<size_t>(5000 + i), 'x'));
        stream += Frame(i % 3 == 0 ? 2 : 1, line);
        (i % 3 == 0 ? expectedErr : expectedOut) += line;
    }
    FakeEngine engine([&](const FakeRequest&, FakeConnection& c) {
        c.Send(ChunkedHead(200));
        // 40000-byte chunks do not line up with frame boundaries, so frames and their headers
        // straddle chunks.
        for (size_t at = 0; at < stream.size(); at += 40000) c.Send(Chunk(std::string_view(stream).substr(at, 40000)));
        c.Send(LastChunk);
    });
    auto docker = clientFor(engine.Host());
    auto logs = docker->ContainerLogs(Context::Background(), "c", bothStreams());
    ASSERT_TRUE(logs.has_value());
    std::string out, err;
    EXPECT_TRUE(StdCopy(out, err, **logs).has_value());
    // Sizes are compared first so a failure stays readable. The full comparison uses EXPECT_TRUE
    // so that megabytes of text are not printed.
    EXPECT_EQ(out.size(), expectedOut.size());
    EXPECT_TRUE(out == expectedOut);
    EXPECT_TRUE(err == expectedErr);
}

TEST(DockerEngineClient, StreamCutShortKeepsWhatArrived) {
    FakeEngine engine([](const FakeRequest&, FakeConnection& c) {
        // The Engine goes away in the middle of the second frame and of the chunked body.
        std::string second = Frame(2, "second half");
        // The 12 bytes are the 8-byte frame header plus "seco". No terminating chunk is sent
        // before the handler returns.
        c.Send(ChunkedHead(200) + Chunk(Frame(1, "whole\n") + second.substr(0, 12)));
    });
    auto docker = clientFor(engine.Host());
    auto logs = docker->ContainerLogs(Context::Background(), "c", bothStreams());
    ASSERT_TRUE(logs.has_value());
    std::string out, err;
    Status s = StdCopy(out, err, **logs);
    // StdCopy reports the cut, yet what already arrived stays written, including the partial
    // "seco" on stderr.
    EXPECT_FALSE(s.has_value());
    EXPECT_EQ(out, "whole\n");
    EXPECT_EQ(err, "seco");
}

TEST(DockerEngineClient, WaitDeliversTheEnginesResult) {
    FakeEngine engine([](const FakeRequest&, FakeConnection& c) {
        // The delay keeps the answer from arriving before the wait request has gone out.
        std::this_thread::sleep_for(100ms);
        c.Send(Answer(200, R"({"StatusCode":3,"Error":{"Message":"exited badly"}})"));
    });
    auto docker = clientFor(engine.Host());
    auto future = docker->ContainerWait(Context::Background(), "c", "removed");
    auto result = future.get();
    ASSERT_TRUE(result.has_value()) << result.error().message();
    EXPECT_EQ(result->StatusCode, 3);
    // Error.Message from the answer lands in ErrorMessage.
    EXPECT_EQ(result->ErrorMessage, "exited badly");

    // Neither the future nor the client has to outlive the wait.
    auto dropped = clientFor(engine.Host());
    { auto ignored = dropped->ContainerWait(Context::Background(), "c", "removed"); }
    // The future is dropped unread and the client released while the wait may still be in flight.
    // The test only requires that neither hangs nor crashes.
    dropped.reset();
}

TEST(DockerEngineClient, ConcurrentRequestsOnOneClient) {
    FakeEngine engine(engineAnswers);
    auto docker = clientFor(engine.Host());
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    // Eight threads make ten calls each, 80 in all. (t + i) % 10 makes each thread go through all
    // ten operations from a different starting point.
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 10; ++i) {
                auto call = everyOperation()[static_cast<size_t>((t + i) % 10)].second;
                // The counter is atomic because every thread increments it.
                if (!call(*docker, Context::Background())) ++failures;
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(failures.load(), 0);
    // Exactly 80 requests arrive, so concurrent calls on one client are neither lost nor
    // duplicated.
    EXPECT_EQ(engine.Requests().size(), 80u);
}

}  // namespace
}  // namespace gvx::world
