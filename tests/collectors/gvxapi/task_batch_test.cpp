/*
 * Exercises TaskBatch end to end: tasks are sent through an HttpClient backed by
 * testing::FakePlatform, and their answers are stored in a real gzipped tar bundle under the
 * "diag" prefix. The fixture builds that config and bundle. Each test starts tasks, calls Wait,
 * and then inspects the paths the platform received and the bundle entries. The two tests look at
 * time-outs: a follow-up whose parent timed out must never start, and a late answer must not be
 * stored, even though Wait lasts until that late work ends.
 */
#include "collectors/gvxapi/task_batch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "collectors/gvxapi/fake_platform.h"
#include "store/tar/tarball.h"
#include "testsupport/bundle_contents.h"
#include "testsupport/temp_dir.h"
#include "world/real/os_fs.h"

namespace gvx::collectors::gvxapi {
namespace {

using namespace std::chrono_literals;

// Builds a task with only its file name and request URI set. Callback and Cleanup stay empty.
Task makeTask(std::string filename, std::string uri) {
    Task task;
    task.Filename = std::move(filename);
    task.URI = std::move(uri);
    return task;
}

class TaskBatchTest : public ::testing::Test {
protected:
    // Standard output is captured around createNewTar so that its console output stays out of the
    // test log. Throwing from the constructor fails the test when no bundle can be created.
    TaskBatchTest() {
        cfg.APIendpoint = "https://coordinator:12443";
        cfg.HTTPclient = std::make_shared<world::HttpClient>(platform);
        ::testing::internal::CaptureStdout();
        auto tarball = store::tar::createNewTar(fs, dir.Path("b.tar.gz"));
        ::testing::internal::GetCapturedStdout();
        if (!tarball) throw std::runtime_error(tarball.error().message());
        tar = *tarball;
        cfg.Store = store::tar::SugaredTarwriter(tar, "diag");
    }

    // Closes the bundle before reading it back, so anything stored afterwards is not seen. Only
    // the entry names are kept, in bundle order.
    std::vector<std::string> EntryNames() {
        tar->Close();
        std::vector<std::string> names;
        for (const auto& [name, data] : testsupport::ReadBundleEntries(dir.Path("b.tar.gz"))) names.push_back(name);
        return names;
    }

    testsupport::TempDir dir{"gvx-task-batch-test"};
    world::OsFs fs;
    store::tar::TarballPtr tar;
    std::shared_ptr<testing::FakePlatform> platform = std::make_shared<testing::FakePlatform>();
    config::Config cfg = config::Config::New();
};

TEST_F(TaskBatchTest, AFollowUpWaitingForTheSlotOfItsTimedOutParentIsNotStarted) {
    // One slot: the parent holds it while it starts its follow-up, and frees it only by
    // timing out; the follow-up then gets the slot but its parent has been given up on.
    Task parent = makeTask("parent.json", "/parent");
    parent.Callback = [](const std::string&, const config::Config&) { return Tasks{makeTask("child.json", "/child")}; };
    // The 1 and 100ms give the single slot and the short time-out that the comment above relies
    // on. The parent's callback returns one follow-up, child.json.
    auto batch = TaskBatch::New(cfg, "2.4.0", 1, 100ms, logging::Logger());
    batch->Start(parent);
    batch->Wait();
    // Gives a child that was wrongly started time to reach the platform before the sent paths are
    // checked.
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(platform->SentPaths(), std::set<std::string>{"/parent"});
    EXPECT_EQ(EntryNames(), std::vector<std::string>{"diag/gvx/parent.json"});
}

TEST_F(TaskBatchTest, WaitCoversWorkPastItsTimeOutAndALateAnswerIsNotStored) {
    std::atomic<bool> cleanupEnded{false};
    Task slow = makeTask("slow.json", "/slow");
    // The cleanup sleeps 300ms, well past the 50ms time-out. The slow answer is therefore late and
    // not stored, while cleanupEnded shows that Wait still waited for it to finish.
    slow.Cleanup = [&cleanupEnded](const std::string& answer) -> Result<std::string> {
        std::this_thread::sleep_for(300ms);
        cleanupEnded = true;
        return answer;
    };
    auto batch = TaskBatch::New(cfg, "2.4.0", 5, 50ms, logging::Logger());
    batch->Start(slow);
    batch->Start(makeTask("fast.json", "/fast"));
    batch->Wait();
    // Once Wait returns the bundle may be closed: nothing of the batch is still at work.
    EXPECT_TRUE(cleanupEnded);
    EXPECT_EQ(EntryNames(), std::vector<std::string>{"diag/gvx/fast.json"});
    // Closed: later tasks do nothing.
    batch->Start(makeTask("late.json", "/late"));
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(platform->SentPaths(), (std::set<std::string>{"/slow", "/fast"}));
}

}  // namespace
}  // namespace gvx::collectors::gvxapi
