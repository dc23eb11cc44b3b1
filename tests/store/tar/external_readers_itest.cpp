// Finished bundles read by the everyday tools a support engineer would use.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "store/tar/sugared_tarwriter.h"
#include "store/tar/support/bundle_fixture.h"
#include "testsupport/subprocess.h"

namespace gvx::store::tar::testing {
namespace {

// The folder every entry is written under; the extraction test expects exactly this one name at
// the top of the extracted tree.
constexpr const char* kBase = "gvx-diagnostics-host-20250305-020611";

class ExternalReadersTest : public BundleTest {
protected:
    // A bundle with every kind of entry the program writes.
    void SetUp() override {
        std::string log = dir.WriteFile("host/app.log", "line 1\nline 2\n");
        // Mode 04750 sets the set-user-id bit, which GNU tar lists as -rwsr-x--- and Python
        // reports as 04750.
        ASSERT_EQ(chmod(log.c_str(), 04750), 0);
        std::string folder = dir.Mkdir("host/shared");
        // Mode 01777 adds the sticky bit, listed as drwxrwxrwt.
        ASSERT_EQ(chmod(folder.c_str(), 01777), 0);
        std::string link = dir.Path("host/current.log");
        // The link target is relative, and the readers must report it unchanged as app.log.
        ASSERT_EQ(symlink("app.log", link.c_str()), 0);

        auto tarball = NewBundle(std::string(kBase) + ".tar.gz");
        SugaredTarwriter writer(tarball, kBase);
        // The manifest gets fixed header fields rather than host ones: owner 0/0, mode 0644, no
        // user name, and 15 bytes, the length of {"version":"1"}.
        ASSERT_TRUE(writer.AddManifest("{\"version\":\"1\"}"));
        ASSERT_TRUE(writer.AddSystemFile(fs, log, Lstat(log), "app.log"));
        ASSERT_TRUE(writer.AddSystemFile(fs, folder, Lstat(folder), "shared"));
        ASSERT_TRUE(writer.AddSystemFile(fs, link, Lstat(link), "current.log"));
        // With the base and gvx/ in front, this name is far longer than 100 characters; Python
        // shows that it is carried by a pax path record.
        ASSERT_TRUE(writer.AddGVXData(std::string(130, 'n') + ".json", "long"));
        ASSERT_TRUE(writer.AddSystemData("r\xc3\xa9sum\xc3\xa9.txt", "utf8"));
        // The bundle must be closed before any reader opens bundlePath.
        tarball->Close();
        extractDir = dir.Mkdir("extracted");
    }

    std::string extractDir;
};

TEST_F(ExternalReadersTest, GnuTarListsEveryEntryWithItsHeaderFields) {
    // --numeric-owner makes the owner column show numbers, so it can be matched against getuid and
    // getgid.
    auto listed = testsupport::RunProcess("/usr/bin/env", {"tar", "--numeric-owner", "-tzvf", bundlePath});
    ASSERT_EQ(listed.status, 0) << listed.err;
    // The one name with bytes outside ASCII is stored as bytes, marked hdrcharset=BINARY (no
    // locale is needed to write it); GNU tar does not know the mark, says so, and lists the
    // bytes unchanged.
    EXPECT_EQ(listed.err, "tar: Ignoring unknown extended header keyword 'hdrcharset'\n");
    const std::string base = kBase;
    uid_t uid = getuid();
    gid_t gid = getgid();
    // Prefixes of the first four listed lines: mode, owner and size. The log is 14 bytes; the
    // folder and the link have size 0; the three host entries carry the test process's own ids
    // because their headers come from Lstat of real files.
    std::vector<std::string> expected = {
        "-rw-r--r-- 0/0 15 ",
        fmt::format("-rwsr-x--- {}/{} 14 ", uid, gid),
        fmt::format("drwxrwxrwt {}/{} 0 ", uid, gid),
        fmt::format("lrwxrwxrwx {}/{} 0 ", uid, gid),
    };
    std::istringstream lines(listed.out);
    std::vector<std::string> got;
    for (std::string line; std::getline(lines, line);) got.push_back(line);
    // Six lines: manifest, log, folder, link, long name and UTF-8 name, in the order they were
    // added.
    ASSERT_EQ(got.size(), 6u) << listed.out;
    for (size_t i = 0; i < expected.size(); ++i) {
        // The size column is right-aligned; squeeze blanks before comparing.
        std::string squeezed;
        for (char c : got[i]) {
            // A blank is kept only when it follows a non-blank, so "0/0      15 " becomes "0/0 15
            // ".
            if (c != ' ' || squeezed.empty() || squeezed.back() != ' ') squeezed += c;
        }
        // rfind with position 0 succeeds only when expected[i] is a prefix of the squeezed line.
        EXPECT_EQ(squeezed.rfind(expected[i], 0), 0u) << got[i];
    }
    EXPECT_NE(got[0].find(base + "/manifest.json"), std::string::npos);
    // The link is listed with its target after an arrow, under system/ because it was added with
    // AddSystemFile.
    EXPECT_NE(got[3].find(base + "/system/current.log -> app.log"), std::string::npos) << got[3];
    EXPECT_NE(got[4].find(base + "/gvx/" + std::string(130, 'n') + ".json"), std::string::npos);
    EXPECT_NE(got[5].find(base + "/system/r\xc3\xa9sum\xc3\xa9.txt"), std::string::npos) << got[5];
}

TEST_F(ExternalReadersTest, GnuTarExtractsOneTopLevelFolderNamedLikeTheBundle) {
    auto extracted = testsupport::RunProcess("/usr/bin/env", {"tar", "-xzf", bundlePath, "-C", extractDir});
    ASSERT_EQ(extracted.status, 0) << extracted.err;
    std::vector<std::string> top;
    // Every top-level name is collected, so an entry stored outside the base folder would make
    // this list longer than one.
    for (const auto& e : std::filesystem::directory_iterator(extractDir)) top.push_back(e.path().filename().string());
    EXPECT_EQ(top, std::vector<std::string>{kBase});
    std::string root = extractDir + "/" + kBase;
    EXPECT_EQ(ReadFile(root + "/manifest.json"), "{\"version\":\"1\"}");
    EXPECT_EQ(ReadFile(root + "/system/app.log"), "line 1\nline 2\n");
    EXPECT_EQ(ReadFile(root + "/gvx/" + std::string(130, 'n') + ".json"), "long");
    EXPECT_EQ(ReadFile(root + "/system/r\xc3\xa9sum\xc3\xa9.txt"), "utf8");
    // is_symlink does not follow the link, so this checks that the link itself was recreated.
    EXPECT_TRUE(std::filesystem::is_symlink(root + "/system/current.log"));
}

TEST_F(ExternalReadersTest, PythonTarfileReadsTheSameHeaders) {
    // Content is read only for regular files; the folder and the link get null data.
    const char* script = R"PY(
import json, sys, tarfile
out = []
with tarfile.open(sys.argv[1], "r:gz") as t:
    for m in t.getmembers():
        data = t.extractfile(m).read().decode() if m.isfile() else None
        out.append({"name": m.name, "type": m.type.decode(), "mode": m.mode, "size": m.size, "uid": m.uid,
                    "gid": m.gid, "uname": m.uname, "gname": m.gname, "linkname": m.linkname,
                    "pax": sorted(m.pax_headers.keys()), "data": data, "mtime": m.mtime})
print(json.dumps(out))
)PY";
    auto run = testsupport::RunProcess("/usr/bin/env", {"python3", "-c", script, bundlePath});
    ASSERT_EQ(run.status, 0) << run.err;
    auto members = nlohmann::json::parse(run.out);
    // The same six members GNU tar listed, in the same order.
    ASSERT_EQ(members.size(), 6u) << run.out;
    const std::string base = kBase;

    EXPECT_EQ(members[0]["name"], base + "/manifest.json");
    EXPECT_EQ(members[0]["type"], "0");
    EXPECT_EQ(members[0]["mode"], 0644);
    EXPECT_EQ(members[0]["uid"], 0);
    EXPECT_EQ(members[0]["uname"], "");
    EXPECT_EQ(members[0]["pax"], nlohmann::json::array());
    EXPECT_EQ(members[0]["data"], "{\"version\":\"1\"}");

    EXPECT_EQ(members[1]["mode"], 04750);
    EXPECT_EQ(members[1]["uid"], getuid());
    EXPECT_NE(members[1]["uname"], "");
    EXPECT_EQ(members[1]["data"], "line 1\nline 2\n");
    // Tar type codes: 5 is a directory, 2 a symbolic link, 0 a regular file as in the manifest.
    EXPECT_EQ(members[2]["type"], "5");
    EXPECT_EQ(members[2]["mode"], 01777);
    EXPECT_EQ(members[3]["type"], "2");
    EXPECT_EQ(members[3]["linkname"], "app.log");
    EXPECT_EQ(members[4]["name"], base + "/gvx/" + std::string(130, 'n') + ".json");
    // The long name has a pax path record and no other pax keys.
    EXPECT_EQ(members[4]["pax"], nlohmann::json::array({"path"}));
    EXPECT_EQ(members[5]["name"], base + "/system/r\xc3\xa9sum\xc3\xa9.txt");
    EXPECT_EQ(members[5]["data"], "utf8");
}

}  // namespace
}  // namespace gvx::store::tar::testing
