// The bundle's outcome: a file appears at the final name only when everything written reached
// it; any failure of the output leaves nothing there and says why.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <set>
#include <thread>

#include "logging/logging.h"
#include "store/tar/support/bundle_fixture.h"
#include "store/tar/support/faulty_fs.h"

namespace gvx::store::tar::testing {
namespace {

using namespace std::chrono_literals;

// Names in the test folder other than `keep`.
std::vector<std::string> namesBesides(const std::string& dir, const std::set<std::string>& keep = {}) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        std::string name = e.path().filename().string();
        // Everything in the folder not named in keep is returned.
        if (!keep.count(name)) names.push_back(name);
    }
    return names;
}

std::string incompressible(size_t n) {
    std::string s(n, '\0');
    // The fixed seed gives the same bytes on every run; random bytes barely compress, so the
    // output grows about as fast as the input.
    std::mt19937 rng(7);
    for (char& c : s) c = static_cast<char>(rng());
    return s;
}

class BundleOutcome : public BundleTest {
protected:
    // Creates the bundle through faulty so its output file gets the configured faults; the console
    // line is discarded.
    TarballPtr NewFaultyBundle() {
        bundlePath = dir.Path("bundle.tar.gz");
        ::testing::internal::CaptureStdout();
        auto created = createNewTar(faulty, bundlePath);
        ::testing::internal::GetCapturedStdout();
        if (!created) {
            ADD_FAILURE() << created.error().message();
            return nullptr;
        }
        return *created;
    }
    FaultyFs faulty;
};

TEST_F(BundleOutcome, AFinishedBundleAppearsOnlyAtItsFinalNameReadableByItsOwnerOnly) {
    auto tarball = NewBundle();
    ASSERT_TRUE(tarball->AddData("a.txt", "hello"));
    const std::string temporary = tarball->TemporaryPath();
    // rfind at position 0 is a prefix test: the temporary name is the final name plus ".partial-"
    // and a suffix.
    EXPECT_EQ(temporary.rfind(bundlePath + ".partial-", 0), 0u) << temporary;
    EXPECT_FALSE(std::filesystem::exists(bundlePath)) << "nothing at the final name while it is written";
    struct stat st {};
    ASSERT_EQ(::stat(temporary.c_str(), &st), 0);
    // The 07777 mask keeps the set-id and sticky bits too, so 0600 rules those out as well.
    EXPECT_EQ(st.st_mode & 07777, 0600u);

    tarball->Close();
    ASSERT_TRUE(tarball->Outcome()) << tarball->Outcome().error().message();
    ASSERT_EQ(::stat(bundlePath.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    // After Close only the bundle remains in the folder; no temporary file is left.
    EXPECT_EQ(namesBesides(dir.Path("")), std::vector<std::string>{"bundle.tar.gz"});
    EXPECT_TRUE(ReadBundle(bundlePath).complete);
}

// Whatever is at the bundle's name before the run (someone else's file, a link, a pipe, a
// folder) makes the creation fail, and is neither opened, written nor replaced.
TEST_F(BundleOutcome, ANameAlreadyTakenIsRefusedAndLeftAsItWas) {
    struct Case {
        const char* what;
        std::function<void(const std::string& path)> plant;
    };
    const std::string victim = dir.WriteFile("victim", "precious");
    const Case cases[] = {
        {"regular file", [](const std::string& p) { std::ofstream(p) << "someone else's"; }},
        {"link to a file", [&](const std::string& p) { ASSERT_EQ(::symlink(victim.c_str(), p.c_str()), 0); }},
        {"dangling link", [&](const std::string& p) { ASSERT_EQ(::symlink((victim + "-new").c_str(), p.c_str()), 0); }},
        {"named pipe", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0666), 0); }},
        {"folder", [](const std::string& p) { ASSERT_EQ(::mkdir(p.c_str(), 0755), 0); }},
    };
    for (const auto& c : cases) {
        // Each case gets its own name from its index, taken-0.tar.gz to taken-4.tar.gz.
        const std::string path = dir.Path(std::string("taken-") + std::to_string(&c - cases) + ".tar.gz");
        c.plant(path);
        struct stat before {};
        // lstat records the planted link itself, so the dangling link does not make it fail.
        ASSERT_EQ(::lstat(path.c_str(), &before), 0);

        ::testing::internal::CaptureStdout();
        auto created = createNewTar(fs, path);
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), "") << c.what;
        ASSERT_FALSE(created) << c.what;
        // Every kind is refused with the same "file exists" message.
        EXPECT_EQ(created.error().message(),
                  "could not create tarball file '" + path + "', got error 'open " + path + ": file exists'")
            << c.what;

        struct stat after {};
        ASSERT_EQ(::lstat(path.c_str(), &after), 0) << c.what;
        // Same inode, size and time show the planted thing was neither replaced nor written.
        EXPECT_EQ(after.st_ino, before.st_ino) << c.what;
        EXPECT_EQ(after.st_size, before.st_size) << c.what;
        EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec) << c.what;
    }
    EXPECT_EQ(ReadFile(victim), "precious");
    // The dangling link's target was not created, so creation did not follow the link.
    EXPECT_FALSE(std::filesystem::exists(victim + "-new"));
    for (const auto& name : namesBesides(dir.Path(""))) {
        EXPECT_EQ(name.find(".partial-"), std::string::npos) << "no temporary file is left: " << name;
    }
}

// Each way an output can fail: the outcome names the cause, nothing is at the final name and
// the temporary file is gone.
TEST_F(BundleOutcome, AnyOutputFailureLeavesNothingAndNamesTheCause) {
    struct Case {
        const char* what;
        Faults faults;
        int errnum;
        std::string op;
    };
    // Faults are {writeLimit, writeErrno, syncErrno, closeErrno}; a limit of -1 never fails
    // writes.
    const Case cases[] = {
        {"disk full at the first write", {0, ENOSPC, 0, 0}, ENOSPC, "write"},
        {"I/O error after 100 KiB", {100 * 1024, EIO, 0, 0}, EIO, "write"},
        // The first compressed block is a little over 1 MiB of noise: this is inside the second.
        {"disk full in the middle of the second block", {1536 * 1024, ENOSPC, 0, 0}, ENOSPC, "write"},
        {"disk full when flushed", {-1, 0, ENOSPC, 0}, ENOSPC, "sync"},
        {"failing close", {-1, 0, 0, EIO}, EIO, "close"},
    };
    // Four additions of 512 KiB give about 2 MiB of output, enough to pass the 1536 KiB limit.
    const std::string noise = incompressible(512 * 1024);
    for (const auto& c : cases) {
        faulty.faults = c.faults;
        auto tarball = NewFaultyBundle();
        ASSERT_TRUE(tarball) << c.what;
        // Results are ignored because with a write fault some additions fail; only the outcome is
        // checked.
        for (int i = 0; i < 4; ++i) (void)tarball->AddData("noise-" + std::to_string(i), noise);

        tarball->Close();
        Status outcome = tarball->Outcome();
        ASSERT_FALSE(outcome) << c.what;
        EXPECT_EQ(outcome.error().errnum(), c.errnum) << c.what << ": " << outcome.error().message();
        // The message starts with the failed operation and the temporary path, as in "write
        // <bundle>.partial-...".
        EXPECT_EQ(outcome.error().message().rfind(c.op + " " + bundlePath + ".partial-", 0), 0u)
            << c.what << ": " << outcome.error().message();
        // Neither the final name nor the temporary file remains.
        EXPECT_EQ(namesBesides(dir.Path("")), std::vector<std::string>{}) << c.what;
    }
}

TEST_F(BundleOutcome, FinalizeReportsTheFailureAfterAddingTheLog) {
    // Writes fail from the first byte on.
    faulty.faults = Faults{0, ENOSPC, 0, 0};
    auto tarball = NewFaultyBundle();
    std::string log = dir.WriteFile("run.log", "records\n");
    Status finished = tarball->Finalize(nullptr, fs, log, "base/gvx-diagnostics.log");
    ASSERT_FALSE(finished);
    EXPECT_EQ(finished.error().errnum(), ENOSPC) << finished.error().message();
    // Only the source log is left; the bundle left nothing behind.
    EXPECT_EQ(namesBesides(dir.Path("")), std::vector<std::string>{"run.log"});
}

// A name taken after the bundle was created is not replaced at the end either.
TEST_F(BundleOutcome, ANameTakenWhileWritingIsNotReplaced) {
    auto tarball = NewBundle();
    ASSERT_TRUE(tarball->AddData("a.txt", "a"));
    // Planted after the bundle was created and before Close.
    dir.WriteFile("bundle.tar.gz", "planted meanwhile");
    tarball->Close();
    ASSERT_FALSE(tarball->Outcome());
    // The outcome is an already-exists error and the planted file keeps its content.
    EXPECT_TRUE(tarball->Outcome().error().IsExist()) << tarball->Outcome().error().message();
    EXPECT_EQ(ReadFile(bundlePath), "planted meanwhile");
    EXPECT_EQ(namesBesides(dir.Path("")), std::vector<std::string>{"bundle.tar.gz"});
}

TEST_F(BundleOutcome, DiscardRemovesTheUnfinishedBundleButNotAFinishedOne) {
    auto tarball = NewBundle();
    ASSERT_TRUE(tarball->AddData("a.txt", "a"));
    // Discarding before Close removes the temporary file; the later Close then fails and creates
    // nothing.
    tarball->Discard();
    EXPECT_EQ(namesBesides(dir.Path("")), std::vector<std::string>{});
    tarball->Close();
    EXPECT_FALSE(tarball->Outcome());
    EXPECT_EQ(namesBesides(dir.Path("")), std::vector<std::string>{});

    auto finished = NewBundle("finished.tar.gz");
    finished->Close();
    // Discard after a finished Close leaves the bundle and its good outcome in place.
    finished->Discard();
    EXPECT_TRUE(finished->Outcome());
    EXPECT_TRUE(ReadBundle(dir.Path("finished.tar.gz")).complete);
}

// An addition stuck in a read that never returns holds the bundle: Finalize gives up after its
// deadline, names the file, and leaves nothing behind.
TEST_F(BundleOutcome, FinalizeGivesUpOnAStuckAdditionAndNamesItsFile) {
    Gate gate;
    // Only files opened through faulty are gated; the bundle is written through fs, so just the
    // source opened by AddFile below hangs.
    faulty.stuckReads = &gate;
    auto tarball = NewBundle();
    // A short deadline keeps the test fast; it also appears in the error message.
    tarball->SetFinalizeDeadline(200ms);
    const std::string source = dir.WriteFile("hung.log", "never read");
    world::FileInfo info = Lstat(source);
    std::thread stuck([&] { (void)tarball->AddFile(faulty, source, info, "hung.log"); });
    // Finalize starts only once the addition is blocked in Read.
    ASSERT_TRUE(gate.Entered());

    const std::string log = dir.WriteFile("run.log", "records\n");
    auto logging = logging::Logging::New(fs, dir.Path("finalize.log"));
    ASSERT_TRUE(logging);
    Status finished = tarball->Finalize(logging->get(), fs, log, "base/gvx-diagnostics.log");
    ASSERT_FALSE(finished);
    EXPECT_EQ(finished.error().message(),
              "the bundle is incomplete: adding '" + source + "' did not finish within 200ms");
    EXPECT_NE(ReadFile(dir.Path("finalize.log")).find("\tERROR\tstore.tar\tthe bundle is incomplete: adding '"),
              std::string::npos);
    // Nothing is at either name even while the addition is still blocked.
    EXPECT_FALSE(std::filesystem::exists(bundlePath));
    EXPECT_FALSE(std::filesystem::exists(tarball->TemporaryPath()));

    // Releasing lets the stuck thread return so it can be joined; the bundle stays failed and
    // nothing appears.
    gate.Release();
    stuck.join();
    tarball->Close();
    EXPECT_FALSE(tarball->Outcome());
    EXPECT_FALSE(std::filesystem::exists(bundlePath));
}

}  // namespace
}  // namespace gvx::store::tar::testing
