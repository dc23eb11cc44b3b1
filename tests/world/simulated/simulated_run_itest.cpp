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
using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::StartsWith;
using testsupport::RunProcess;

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

    // Every credential the simulated platform hands out (placeholders in the container sets'
    // environments and the deployments' signing settings, marker values of the repository
    // keys) and the password given on the way in stay out of every entry, compressed entries
    // read unpacked. Python's tarfile and gzip read the bundle, not the program's reader.
    auto scan = RunProcess("/usr/bin/python3", {"-c",
                                                "import gzip,sys,tarfile\n"
                                                "secrets=[s.encode() for s in sys.argv[2:]]\n"
                                                "with tarfile.open(sys.argv[1],'r:gz') as t:\n"
                                                "  n=0\n"
                                                "  for m in t.getmembers():\n"
                                                "    if not m.isfile(): continue\n"
                                                "    n+=1\n"
                                                "    data=t.extractfile(m).read()\n"
                                                "    if data[:2]==b'\\x1f\\x8b': data+=gzip.decompress(data)\n"
                                                "    for s in secrets:\n"
                                                "      if s in data: print(m.name, s.decode())\n"
                                                "  print('files', n)\n",
                                                files[0].string(), "__CREDENTIAL__", "SIMULATED-ACCESS-KEY-MARKER",
                                                "SIMULATED-SECRET-KEY-MARKER", "simulated-password"});
    ASSERT_EQ(scan.status, 0) << scan.err;
    EXPECT_THAT(scan.out, MatchesRegex("files [0-9]+\n")) << "entries holding a credential:\n" << scan.out;
}

}  // namespace
}  // namespace gvx::world
