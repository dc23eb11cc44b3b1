/*
 * Checks Task by itself: version constraints, URL building, and DoRequest and
 * ExecuteTaskWithWaitGroup. FakeTransport records each request and answers with a set status and
 * body, and a real tar bundle receives the stored answers. The fixture connects the config's HTTP
 * client to that transport and its store to the bundle under "diag". Entries closes the bundle to
 * read it back, so each test calls it last.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "collectors/gvxapi/task.h"
#include "collectors/path_segment.h"
#include "store/tar/tarball.h"
#include "testsupport/bundle_contents.h"
#include "testsupport/temp_dir.h"
#include "world/real/os_fs.h"

namespace gvx::collectors::gvxapi {
namespace {

using namespace std::chrono_literals;

// An empty versions string means no version constraint.
Task makeTask(std::string filename, std::string uri, std::string versions = "") {
    Task task;
    task.Filename = std::move(filename);
    task.URI = std::move(uri);
    task.Versions = std::move(versions);
    return task;
}

// Answers every request with a fixed status and body (or fails it), remembering what was sent.
class FakeTransport : public world::RoundTripper {
public:
    // The lock is needed because tasks run under a wait group can send from several threads at
    // once. With fail set, the request is recorded but no response is produced.
    Result<world::HttpResponse> RoundTrip(const world::HttpRequest& request) override {
        std::lock_guard lock(mutex);
        sent.push_back(request);
        if (fail) return Error("connection refused");
        world::HttpResponse response;
        response.status = status;
        response.body = body.empty() ? request.url : body;
        return response;
    }
    std::mutex mutex;
    std::vector<world::HttpRequest> sent;
    int status = 200;
    std::string body;
    bool fail = false;
};

class TaskTest : public ::testing::Test {
protected:
    // Every request is expected to carry these credentials as its auth. The stored entry names
    // gain the "diag" prefix from SugaredTarwriter.
    TaskTest() {
        cfg.APIendpoint = "https://host:12443";
        cfg.Auth = {"admin", "s3cret"};
        cfg.HTTPclient = std::make_shared<world::HttpClient>(transport);
        ::testing::internal::CaptureStdout();
        auto tarball = store::tar::createNewTar(fs, dir.Path("b.tar.gz"));
        ::testing::internal::GetCapturedStdout();
        if (!tarball) throw std::runtime_error(tarball.error().message());
        tar = *tarball;
        cfg.Store = store::tar::SugaredTarwriter(tar, "diag");
    }

    // Entry names and contents, in order, after closing the bundle.
    std::vector<std::pair<std::string, std::string>> Entries() {
        // Closing first flushes the gzip stream so that ReadBundleEntries sees complete entries.
        tar->Close();
        return testsupport::ReadBundleEntries(dir.Path("b.tar.gz"));
    }

    testsupport::TempDir dir{"gvx-task-test"};
    world::OsFs fs;
    store::tar::TarballPtr tar;
    std::shared_ptr<FakeTransport> transport = std::make_shared<FakeTransport>();
    config::Config cfg = config::Config::New();
};

// An empty constraint applies to any version, even one that cannot be parsed. Upper bounds are
// exclusive, so 2.4.0 fails "< 2.4.0". Among pre-releases, 4.0.0-SNAPSHOT and 2.13.0-rc1 count as
// at least 2.4.0, but 4.0.0-alpha.1 does not. Once a constraint is set, an unparsable version or
// constraint never applies.
TEST(CheckVersion, Table) {
    struct Case {
        const char* version;
        const char* constraint;
        bool applies;
    } cases[] = {
        {"not a version", "", true},          {"2.3.9", ">= 2.0.0, < 2.4.0", true},
        {"2.3.9", ">= 2.4.0", false},         {"2.4.0", ">= 2.0.0, < 2.4.0", false},
        {"2.4.0", ">= 2.4.0", true},          {"4.0.0-SNAPSHOT", ">= 2.4.0", true},
        {"4.0.0-alpha.1", ">= 2.4.0", false}, {"2.13.0-rc1", ">= 2.4.0", true},
        {"not a version", ">= 2.4.0", false}, {"2.4.0", "not a constraint", false},
    };
    for (const auto& c : cases) {
        Task task;
        task.Versions = c.constraint;
        EXPECT_EQ(task.checkVersion(c.version), c.applies) << c.version << " vs " << c.constraint;
    }
}

// The query survives the join. With a base path, double slashes and dot segments are removed:
// "api//v1/./x/../platform" under "/base/" becomes "/base/api/v1/platform".
TEST_F(TaskTest, UrlJoinsPathAndRestoresQuery) {
    Task task = makeTask("", "/api/v1/deployments/templates?region=gvx-region");
    EXPECT_EQ(task.URL(cfg), "https://host:12443/api/v1/deployments/templates?region=gvx-region");
    cfg.APIendpoint = "https://host:12443/base/";
    task.URI = "api//v1/./x/../platform";
    EXPECT_EQ(task.URL(cfg), "https://host:12443/base/api/v1/platform");
}

// An escaped id stays one segment when the URL is built.
TEST(TaskUrl, EscapedIdStaysOneSegment) {
    config::Config cfg = config::Config::New();
    cfg.APIendpoint = "https://h:1";
    // The slash and question mark in the id are percent-encoded. The ".." then cannot climb a
    // level, and the "?" cannot start a query.
    Task task = makeTask("", "/api/v1/deployments/" + *EscapePathSegment("../platform?x"));
    EXPECT_EQ(task.URL(cfg), "https://h:1/api/v1/deployments/..%2Fplatform%3Fx");
}

TEST_F(TaskTest, ErrorAnswersAreStoredAndEveryRequestCarriesAuthAndRedaction) {
    // 401 and 500 still succeed, return their bodies as the answer, and are stored. Only the 500
    // request adds a header, whose name is given in mixed case.
    for (int status : {401, 500}) {
        transport->status = status;
        transport->body = "answer " + std::to_string(status);
        Task task = makeTask("s" + std::to_string(status) + ".json", "/api/v1/x");
        if (status == 500) task.Headers = {{"x-management-REQUEST", "true"}};
        auto done = task.DoRequest(Context::Background(), cfg);
        ASSERT_TRUE(done) << done.error().message();
        EXPECT_EQ(done->answer, transport->body);
    }
    ASSERT_EQ(transport->sent.size(), 2u);
    for (const auto& r : transport->sent) {
        EXPECT_EQ(r.method, "GET");
        ASSERT_TRUE(r.auth);
        EXPECT_EQ(r.auth->user, "admin");
        EXPECT_EQ(r.auth->password, "s3cret");
        bool found = false;
        // Every request must carry the Redactsecrets header set to "true".
        for (const auto& [name, value] : r.headers) found |= name == "Redactsecrets" && value == "true";
        EXPECT_TRUE(found);
    }
    // The header can be found under another spelling of its name. It is sent under the canonical
    // spelling and placed ahead of the other headers.
    EXPECT_EQ(*transport->sent[1].Header("X-Management-Request"), "true");
    EXPECT_EQ(transport->sent[1].headers[0].first, "X-Management-Request");
    auto entries = Entries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0], (std::pair<std::string, std::string>{"diag/gvx/s401.json", "answer 401"}));
    EXPECT_EQ(entries[1], (std::pair<std::string, std::string>{"diag/gvx/s500.json", "answer 500"}));
}

// A failing Cleanup makes DoRequest return Cleanup's own error. In neither failure is anything
// stored or any follow-up asked for.
TEST_F(TaskTest, CleanupErrorOrTransportErrorStoresNothingAndStartsNoFollowUps) {
    std::atomic<int> callbacks{0};
    Task task = makeTask("a.json", "/a");
    task.Callback = [&](const std::string&, const config::Config&) {
        ++callbacks;
        return Tasks{};
    };
    task.Cleanup = [](const std::string&) -> Result<std::string> { return Error("bad json"); };
    auto done = task.DoRequest(Context::Background(), cfg);
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error().message(), "bad json");
    transport->fail = true;
    // Cleanup is cleared so that the second failure comes from the transport alone.
    task.Cleanup = nullptr;
    EXPECT_FALSE(task.DoRequest(Context::Background(), cfg));
    EXPECT_EQ(callbacks, 0);
    EXPECT_TRUE(Entries().empty());
}

TEST_F(TaskTest, StorageFailureIsReturnedWithoutFollowUps) {
    // The bundle is closed before the request, so storing the answer fails. The callback must then
    // not run.
    tar->Close();
    Task task = makeTask("a.json", "/a");
    int callbacks = 0;
    task.Callback = [&](const std::string&, const config::Config&) {
        ++callbacks;
        return Tasks{};
    };
    auto done = task.DoRequest(Context::Background(), cfg);
    ASSERT_FALSE(done);
    EXPECT_FALSE(done.error().message().empty());
    EXPECT_EQ(callbacks, 0);
}

// The follow-up reuses the parent's file name and must become a second entry rather than replace
// the first. Only the parent's Cleanup changes its stored answer.
TEST_F(TaskTest, FollowUpsWithTheSameNameGiveTwoEntriesAndCleanedAnswersAreStored) {
    Task parent = makeTask("list.json", "/list");
    parent.Cleanup = [](const std::string& a) -> Result<std::string> { return "clean " + a; };
    parent.Callback = [](const std::string&, const config::Config&) {
        // ">= 9.0.0" does not match version 2.4.0, so skipped.json is never sent.
        return Tasks{makeTask("list.json", "/one"), makeTask("skipped.json", "/no", ">= 9.0.0")};
    };
    // Five slots, so the parent and its follow-up never wait for each other.
    auto group = std::make_shared<runtime::BoundedWaitGroup>(5);
    ExecuteTaskWithWaitGroup(parent, cfg, "2.4.0", group, logging::Logger(), 1s);
    group->Wait();
    // The follow-up is counted from inside its parent's step, before the parent ends.
    auto entries = Entries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0], (std::pair<std::string, std::string>{"diag/gvx/list.json", "clean https://host:12443/list"}));
    EXPECT_EQ(entries[1], (std::pair<std::string, std::string>{"diag/gvx/list.json", "https://host:12443/one"}));
    // Only /list and /one are sent. /no never goes out.
    EXPECT_EQ(transport->sent.size(), 2u);
}

// With one slot held by a parent that wants to start a follow-up, the follow-up waits for the
// parent's slot; when the parent times out instead, the follow-up is given up, never stored,
// and Wait does not return while it could still start.
TEST_F(TaskTest, FollowUpOfATimedOutParentIsNeverStarted) {
    // The flag is held by shared_ptr and copied into both lambdas, so it stays valid wherever the
    // child's Cleanup might run.
    auto childRequested = std::make_shared<std::atomic<bool>>(false);
    Task parent = makeTask("parent.json", "/p");
    parent.Callback = [childRequested](const std::string&, const config::Config&) {
        Task child = makeTask("child.json", "/c");
        child.Cleanup = [childRequested](const std::string& a) -> Result<std::string> {
            childRequested->store(true);
            return a;
        };
        return Tasks{child};
    };
    // A single slot, which the parent holds while its callback asks for the child.
    auto group = std::make_shared<runtime::BoundedWaitGroup>(1);
    ExecuteTaskWithWaitGroup(parent, cfg, "2.4.0", group, logging::Logger(), 100ms);
    group->Wait();
    // Longer than the refused follow-up needs to notice its parent's end.
    std::this_thread::sleep_for(300ms);
    EXPECT_FALSE(childRequested->load());
    auto entries = Entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].first, "diag/gvx/parent.json");
    // The group is free again: nothing was counted for the refused follow-up.
    group->Add();
    group->Done();
    group->Wait();
}

}  // namespace
}  // namespace gvx::collectors::gvxapi
