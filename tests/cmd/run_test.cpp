// A whole `run` against a sample storage folder: the bundle it leaves and what it prints.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "testsupport/subprocess.h"

namespace gvx::cmd {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using testsupport::RunProcess;

class RunCommand : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the XXXXXX in the writable array in place, and root_ copies the result
        // before the array leaves scope; each test so gets its own fresh tree.
        char pattern[] = "/tmp/gvx-run-test-XXXXXX";
        root_ = mkdtemp(pattern);
        storage_ = root_ / "storage";
        out_ = root_ / "out";
        // The runner folder "runner-a" with a containers folder and one proxy log is what lets the
        // run find an install; later tests delete parts of it to force failures.
        fs::create_directories(storage_ / "runner-a/services/runners/containers/docker");
        fs::create_directories(storage_ / "runner-a/services/proxy/logs");
        std::ofstream(storage_ / "runner-a/services/proxy/logs/proxy.log") << "a proxy record\n";
        fs::create_directories(out_);
    }
    // Removes the whole tree, the bundle and diagnostic log in the output folder included.
    void TearDown() override { fs::remove_all(root_); }

    // The first .tar.gz in the output folder, or an empty path when there is none; tests use the
    // empty path to assert that no bundle was left.
    fs::path bundle() const {
        for (const auto& e : fs::directory_iterator(out_)) {
            if (e.path().string().ends_with(".tar.gz")) return e.path();
        }
        return {};
    }

    fs::path root_, storage_, out_;
};

TEST_F(RunCommand, LeavesAWellFormedBundleWithManifestFirstAndLogLast) {
    // The output folder is given with a trailing slash, yet the expected lines below use the
    // iterator's single-slash path, so the program must not print it doubled.
    auto r = RunProcess(GVX_BINARY, {"run", "-f", storage_.string(), "-t", out_.string() + "/", "--disableApiCalls"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_THAT(
        r.err, HasSubstr("- Configuring GVX home folder\n    ✓ found " + storage_.string() + " for runner runner-a\n"));
    auto path = bundle();
    ASSERT_FALSE(path.empty());
    // Drops the 7 characters of ".tar.gz", leaving the bundle's stem, which is also the name of
    // the archive's single top-level folder.
    const std::string name = path.filename().string().substr(0, path.filename().string().size() - 7);
    EXPECT_THAT(name, MatchesRegex("gvxdiag-runner-a-[0-9]{8}-[0-9]{6}"));
    EXPECT_THAT(r.out, HasSubstr("++ Created tar output: " + path.string() + "\n"));
    // The total is in seconds or, when an "m" precedes the "s", in milliseconds.
    EXPECT_THAT(r.out, MatchesRegex("(.|\n)*Finished creating file: " + path.string() + " \\(total: [0-9.]+m?s\\)\n"));

    // GNU tar: one top-level folder, manifest first, the diagnostic log last.
    auto listing = RunProcess("/bin/tar", {"-tzf", path.string()});
    ASSERT_EQ(listing.status, 0) << listing.err;
    std::vector<std::string> entries;
    std::istringstream lines(listing.out);
    for (std::string line; std::getline(lines, line);) entries.push_back(line);
    ASSERT_GE(entries.size(), 2u);
    EXPECT_EQ(entries.front(), name + "/manifest.json");
    EXPECT_EQ(entries.back(), name + "/gvx-diagnostics.log");
    for (const auto& e : entries) EXPECT_THAT(e, ::testing::StartsWith(name + "/"));

    auto log = RunProcess("/bin/tar", {"-xzOf", path.string(), name + "/gvx-diagnostics.log"});
    // The log must end with the finalizing record, so nothing is logged after the log was put into
    // the archive.
    EXPECT_THAT(log.out, MatchesRegex("(.|\n)*\tINFO\tstore.tar\tFinalizing  the tar: [^\n]+\n$"));
    auto manifest = RunProcess("/bin/tar", {"-xzOf", path.string(), name + "/manifest.json"});
    // Requires the manifest to open with the Version key and close with the CmdLine array.
    EXPECT_THAT(manifest.out, MatchesRegex("\\{\n  \"Version\": \"1.1.2\",\n  \"GVXVersion\": (.|\n)*\"CmdLine\": \\[\n"
                                           "(.|\n)*\\]\n\\}"));

    // Python's tarfile reads it without complaint.
    auto py = RunProcess("/usr/bin/python3", {"-c",
                                              "import sys,tarfile\nwith tarfile.open(sys.argv[1], 'r:gz') as t:\n"
                                              "  print(len([m for m in t.getmembers()]))",
                                              path.string()});
    EXPECT_EQ(py.status, 0) << py.err;

    // The gzip header carries no name and a zero time.
    std::ifstream raw(path, std::ios::binary);
    unsigned char header[10];
    raw.read(reinterpret_cast<char*>(header), sizeof header);
    EXPECT_EQ(header[0], 0x1f);
    EXPECT_EQ(header[1], 0x8b);
    // Byte 3 is the flag byte; the mask 0x1e covers the header CRC, extra field, name and comment
    // flags.
    EXPECT_EQ(header[3] & 0x1e, 0) << "no name, comment or extra field";
    // Bytes 4 to 7 hold the modification time, so any nonzero byte means a time was written.
    EXPECT_EQ(header[4] | header[5] | header[6] | header[7], 0) << "zero modification time";
}

// Each collector's line, drawn from its outcome: mark, summary (or "<name> failed with error:
// <cause>"), elapsed time; one per collector, in the order they finish.
TEST_F(RunCommand, PrintsOneLinePerCollectorAsBefore) {
    // With the proxy folder gone there are no log files, which is the one failure the expected
    // list carries.
    fs::remove_all(storage_ / "runner-a/services/proxy");  // no log file: the logs collector fails
    auto r = RunProcess(GVX_BINARY, {"run", "-f", storage_.string(), "-t", out_.string() + "/", "--disableApiCalls"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    std::vector<std::string> lines;
    std::istringstream printed(r.out);
    for (std::string line; std::getline(printed, line);) {
        // A spinner frame may sit before a result on the same line, cleared by carriage return and
        // erase-to-end ("\r\x1b[K", 4 bytes); only the text after the last such sequence is kept.
        const auto erase = line.rfind("\r\x1b[K");
        if (erase != std::string::npos) line.erase(0, erase + 4);
        // Only result lines end in ")" and contain " (took: "; the elapsed time is cut off so the
        // lines compare equal from run to run.
        if (line.ends_with(")") && line.find(" (took: ") != std::string::npos) {
            lines.push_back(line.substr(0, line.rfind(" (took: ")));
            EXPECT_THAT(line, MatchesRegex(".* \\(took: [0-9.]+(ms|s)\\)"));
        }
    }
    // Eight collectors, the Docker one among them.
    ASSERT_EQ(lines.size(), 8u) << r.out;
    // Docker is there or not, depending on the machine.
    auto docker = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
        return line == "✓ collected Docker info and logs" || line.starts_with("✕ docker failed with error: ");
    });
    ASSERT_NE(docker, lines.end()) << r.out;
    lines.erase(docker);
    // Sorted because lines come in the order collectors finish, which varies.
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "⚠ skipping collection of API information for GVX and Ossidex",
                         "⚠ skipping collection of GVX gaugelet data",
                         "⚠ skipping collection of client forwarder connectivity",
                         "⚠ this host doesn't contain ZooKeeper data to analyze",
                         "✓ collected information on certificates",
                         "✓ collected system information",
                         "✕ failed to collect host logs: ✕ no GVX log files for host",
                     }));
}

TEST_F(RunCommand, StorageFolderWithoutRunnerEndsWithStatusOne) {
    fs::remove_all(storage_ / "runner-a");
    auto r = RunProcess(GVX_BINARY, {"run", "-f", storage_.string(), "-t", out_.string(), "--disableApiCalls"});
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.err, HasSubstr("✕ Failed to find GVX install at " + storage_.string()));
    EXPECT_THAT(r.err, HasSubstr("please set the -f, --gvxHomeFolder argument"));
    EXPECT_TRUE(bundle().empty());
}

TEST_F(RunCommand, UnreadableDeploymentsFileIsFatal) {
    auto r = RunProcess(GVX_BINARY, {"run", "-f", storage_.string(), "-t", out_.string(), "--disableApiCalls",
                                     "--deployments", "file:" + (root_ / "missing.txt").string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.err, HasSubstr("missing.txt"));
}

TEST_F(RunCommand, PlantedSymlinkAtTheBundlePathIsRefused) {
    // The first run tells us the names; a second run in the same second would reuse them, so
    // plant links for the next few seconds' names instead.
    auto now = std::time(nullptr);
    // Links are planted for the next 30 seconds of local-time stamps in the bundle name's format,
    // so whichever second the run picks its name in, a link already sits there.
    for (int i = 0; i < 30; ++i) {
        std::time_t t = now + i;
        std::tm local{};
        localtime_r(&t, &local);
        char stamp[32];
        std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
        // Each link points at a path that does not exist, so any file created by following a link
        // would show up as "victim".
        fs::create_symlink(root_ / "victim", out_ / ("gvxdiag-runner-a-" + std::string(stamp) + ".tar.gz"));
    }
    auto r = RunProcess(GVX_BINARY, {"run", "-f", storage_.string(), "-t", out_.string(), "--disableApiCalls"});
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.err, HasSubstr("could not create tarball file '"));
    // The run must refuse the link rather than write through it, so the link's target is still
    // absent.
    EXPECT_FALSE(fs::exists(root_ / "victim"));
}

}  // namespace
}  // namespace gvx::cmd
