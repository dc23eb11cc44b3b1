// The results folder lies in a temporary folder other users can write to: whatever was planted
// under its name must be removed, never followed.

#include "collectors/zkstat/host_folder.h"
#include "testsupport/outcome_printer.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include <gtest/gtest.h>

#include "collectors/zkstat/zkstat.h"
#include "testsupport/temp_dir.h"
#include "world/real/os_fs.h"
#include "zkstat_fakes.h"

namespace gvx::collectors::zkstat {
namespace {

namespace fs = std::filesystem;

// One way of planting something in the temporary folder; `what` becomes the test's name.
struct Planted {
    const char* what;
    // Plants something below `tmp` that points at `victim`.
    std::function<void(const std::string& tmp, const std::string& victim)> plant;
};

class PlantedInTemporaryFolder : public ::testing::TestWithParam<Planted> {};

// Each case runs the whole collector with Basepath set to a temporary folder holding the planted
// object, with a victim folder outside it, then checks the bundle, the victim and what is left in
// the temporary folder.
TEST_P(PlantedInTemporaryFolder, IsRemovedNotFollowed) {
    testsupport::TempDir dir("gvx-zkstat-host");
    const std::string tmp = dir.Mkdir("tmp");
    const std::string victim = dir.Mkdir("victim");
    dir.WriteFile("victim/keep", "precious");
    dir.WriteFile("victim/0/keep", "precious too");
    // A results file name inside the victim's folder 1, whose content must stay as it is.
    dir.WriteFile("victim/1/zk-stats.csv", "someone else's");
    // A single data folder, so this run's results go only under index 0.
    const std::string data = dir.Mkdir("storage/r1/services/zookeeper/data");
    GetParam().plant(tmp, victim);

    world::OsFs os;
    auto host = testing::ToolHost(os);
    host->docker->images = {testing::FakeDockerClient::Image({"norvane-gvx:3.0.0"})};
    config::Config cfg = testing::MakeConfig(host, tmp + "/bundle.tar.gz", tmp + "/diag.log");
    cfg.Basepath = tmp;
    cfg.NorvaneFolder = dir.Path("storage");

    EXPECT_EQ(ZkstatCollector().Run(cfg), Outcome::Collected("collected ZooKeeper stats"));

    auto entries = testing::BundleEntries(cfg, tmp + "/bundle.tar.gz");
    // Exactly two entries, so no file reached through a planted link or left by an earlier run was
    // bundled.
    EXPECT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries["diag/gvx/zk-stats/0/translog.ndjson"], "logs-stats of " + data);
    // The victim is untouched and nothing of ours stays in the temporary folder.
    EXPECT_EQ(gvx::world::ReadFile(os, victim + "/keep").value_or(""), "precious");
    EXPECT_EQ(gvx::world::ReadFile(os, victim + "/0/keep").value_or(""), "precious too");
    EXPECT_EQ(gvx::world::ReadFile(os, victim + "/1/zk-stats.csv").value_or(""), "someone else's");
    EXPECT_FALSE(fs::exists(victim + "/0/zk-stats.csv"));
    std::error_code ec;
    // symlink_status looks at the name itself, so a planted link left behind, even a dangling one,
    // would still count as existing.
    EXPECT_FALSE(fs::exists(fs::symlink_status(tmp + "/zk-stats", ec)));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PlantedInTemporaryFolder,
    ::testing::Values(Planted{"results_root_is_a_link",
                              [](auto& tmp, auto& victim) { fs::create_directory_symlink(victim, tmp + "/zk-stats"); }},
                      Planted{"folder_zero_is_a_link",
                              [](auto& tmp, auto& victim) {
                                  // The results folder is real, but its entry 0, where this run's
                                  // results go, leads into the victim's folder.
                                  fs::create_directory(tmp + "/zk-stats");
                                  fs::create_directory_symlink(victim + "/0", tmp + "/zk-stats/0");
                              }},
                      Planted{"results_root_links_to_a_file",
                              [](auto& tmp, auto& victim) { fs::create_symlink(victim + "/keep", tmp + "/zk-stats"); }},
                      Planted{"stale_results_of_an_earlier_run",
                              [](auto& tmp, auto&) {
                                  // Leftovers of an earlier run, including an index folder this
                                  // run does not use; none may reach the bundle or stay behind.
                                  fs::create_directories(tmp + "/zk-stats/0");
                                  std::ofstream(tmp + "/zk-stats/0/zk-nodetype-stats.csv") << "stale";
                                  fs::create_directories(tmp + "/zk-stats/7");
                              }}),
    [](const auto& info) { return std::string(info.param.what); });

// Simulates another user recreating zk-stats between its removal and its creation: Prepare must
// then fail with an exists error rather than use a folder it did not make.
TEST(HostFolders, NameTakenAgainBeforeCreationIsAnError) {
    // A file system on which "zk-stats" reappears right after it was removed.
    class Racing : public world::OsFs {
    public:
        Status RemoveAll(const std::string& path) override {
            Status s = OsFs::RemoveAll(path);
            // Matches only paths ending in the nine characters "/zk-stats".
            if (path.size() >= 9 && path.substr(path.size() - 9) == "/zk-stats") fs::create_directory(path);
            return s;
        }
    };
    testsupport::TempDir dir("gvx-zkstat-host");
    Racing racing;
    HostFolders folders(racing, dir.path());
    Status prepared = folders.Prepare(0);
    ASSERT_FALSE(prepared.has_value());
    EXPECT_TRUE(prepared.error().IsExist()) << prepared.error().message();
}

}  // namespace
}  // namespace gvx::collectors::zkstat
