// A whole `run --simulated` of the program: it works on the in-memory host, then leaves a copy
// of the bundle in the working directory and nothing in the temporary folder it was given.

#include <sys/stat.h>

#include <filesystem>
#include <sstream>

#include <gmock/gmock.h>

#include "testsupport/subprocess.h"
#include "testsupport/temp_dir.h"

namespace gvx::world {
namespace {

namespace fs = std::filesystem;
using testsupport::RunProcess;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::StartsWith;

TEST(SimulatedRun, ExportsTheBundleToTheWorkingDirectory) {
    testsupport::TempDir cwd("gvx-simulated-run");
    // A temporary folder that exists only on the simulated host.
    const std::string tmpFolder = cwd.Path("simulated-tmp");
    auto r = RunProcess(GVX_BINARY, {"run", "--simulated", "-u", "simulated-user", "-t", tmpFolder},
                        {{"GVX_API_PASSWORD", "simulated-password"}}, cwd.path());
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_THAT(r.err, HasSubstr("found /mnt/data/norvane for runner abc"));

    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(cwd.path())) files.push_back(e.path());
    ASSERT_EQ(files.size(), 1u) << "only the exported bundle";
    const std::string file = files[0].filename().string();
    ASSERT_THAT(file, MatchesRegex("gvxdiag-abc-[0-9]{8}-[0-9]{6}\\.tar\\.gz"));
    const std::string name = file.substr(0, file.size() - 7);
    EXPECT_FALSE(fs::exists(tmpFolder)) << "the run wrote to the real host";

    // The bundle on the simulated host is the one reported; the copy follows.
    EXPECT_THAT(r.out, HasSubstr("Finished creating file: " + tmpFolder + "/" + file + " (total: "));
    EXPECT_THAT(r.out, HasSubstr("\nExporting tar file to local filesystem as " + file + "\n"));

    struct stat st {};
    ASSERT_EQ(stat(files[0].c_str(), &st), 0);
    mode_t mask = umask(0);
    umask(mask);
    EXPECT_EQ(st.st_mode & 07777, 0666u & ~mask);

    auto listing = RunProcess("/bin/tar", {"-tzf", files[0].string()});
    ASSERT_EQ(listing.status, 0) << listing.err;
    std::vector<std::string> entries;
    std::istringstream lines(listing.out);
    for (std::string line; std::getline(lines, line);) entries.push_back(line);
    ASSERT_GE(entries.size(), 2u);
    EXPECT_EQ(entries.front(), name + "/manifest.json");
    EXPECT_EQ(entries.back(), name + "/gvx-diagnostics.log");
    for (const auto& e : entries) EXPECT_THAT(e, StartsWith(name + "/"));
}

}  // namespace
}  // namespace gvx::world
