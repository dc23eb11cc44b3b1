/*
 * Checks how the Linux provider identifies the distribution below a given root directory. It reads
 * etc/os-release, fills gaps from etc/lsb-release and falls back to an etc/<distrib>-release file.
 * It also checks the error text when no release file is usable and the mapping from platform to
 * family. Each table case builds its own temporary root, so files never carry over between cases.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sysinfo/providers/linux/os_family.h"
#include "sysinfo/providers/linux/os_identity.h"
#include "sysinfo/support/host_tree.h"
#include "testsupport/temp_dir.h"

namespace gvx::sysinfo::providers::linuxos {
namespace {

using types::OSInfo;

// A path relative to the temporary root and the exact bytes to write there.
struct File {
    std::string path;
    std::string content;
};

// The parameters take codename before build, while OSInfo stores build before codename, so the
// helper swaps them. The type is always "linux".
OSInfo linuxOS(std::string family, std::string platform, std::string name, std::string version, int64_t major,
               int64_t minor, int64_t patch, std::string codename = "", std::string build = "") {
    return OSInfo{"linux", std::move(family), std::move(platform), std::move(name), std::move(version), major, minor,
                  patch,   std::move(build),  std::move(codename)};
}

TEST(OperatingSystem, ReadsOSReleaseVariants) {
    struct Case {
        const char* what;
        std::vector<File> files;
        OSInfo want;
    };
    // This line is 70 KiB, above the parser's line limit, so an os-release holding it fails to
    // parse as a whole.
    const std::string longLine = "COMMENT=" + std::string(70 * 1024, 'x') + "\n";
    // Worked examples from the table. An overflowing major gives 0 while minor 2 still parses. An
    // empty NAME and VERSION count as missing, so PRETTY_NAME and DISTRIB_RELEASE fill in. An
    // unparseable os-release is dropped completely, so even its ID=ubuntu is lost and only
    // alpine-release remains.
    const Case cases[] = {
        {"SUSE with ID_LIKE exactly suse uses its own pattern",
         {{"etc/os-release",
           "NAME=\"SLES\"\nVERSION=\"15-SP4\"\nVERSION_ID=\"15.4\"\nID=\"sles\"\nID_LIKE=\"suse\"\n"}},
         linuxOS("suse", "sles", "SLES", "15-SP4", 15, 4, 0)},
        {"the same version under another ID_LIKE takes the general pattern",
         {{"etc/os-release", "NAME=\"SLES\"\nVERSION=\"15-SP4\"\nID=\"sles\"\nID_LIKE=\"suse opensuse\"\n"}},
         linuxOS("suse", "sles", "SLES", "15-SP4", 15, 0, 0)},
        {"opensuse-leap gets its family by prefix",
         {{"etc/os-release",
           "NAME=\"openSUSE Leap\"\nVERSION=\"15.5\"\nID=\"opensuse-leap\"\nID_LIKE=\"suse opensuse\"\n"}},
         linuxOS("suse", "opensuse-leap", "openSUSE Leap", "15.5", 15, 5, 0)},
        {"codename from the version when no key names one",
         {{"etc/os-release", "NAME=\"Debian GNU/Linux\"\nVERSION=\"12 (bookworm)\"\nID=debian\n"}},
         linuxOS("debian", "debian", "Debian GNU/Linux", "12 (bookworm)", 12, 0, 0, "bookworm")},
        {"codename from a distribution's own key, build id kept",
         {{"etc/os-release",
           "NAME=Pop\nVERSION_ID=22.04\nID=pop\nID_LIKE=\"ubuntu debian\"\nPOP_CODENAME=jammy\nBUILD_ID=rolling\n"}},
         linuxOS("debian", "pop", "Pop", "22.04", 22, 4, 0, "jammy", "rolling")},
        {"no ID: platform is the name's first word, family from ID_LIKE's first known word",
         {{"etc/os-release", "NAME=\"Foo Linux\"\nVERSION_ID=3.1.4b\nID_LIKE=\"unknown debian\"\n"}},
         linuxOS("debian", "Foo", "Foo Linux", "3.1.4b", 3, 1, 0)},
        {"lsb-release fills what os-release lacks; empty values count as missing",
         {{"etc/lsb-release", "DISTRIB_ID=Ubuntu\nDISTRIB_RELEASE=20.04\nDISTRIB_CODENAME=focal\n"},
          {"etc/os-release", "NAME=\"\"\nPRETTY_NAME=\"Ubuntu 20.04.6 LTS\"\nVERSION=\n"}},
         linuxOS("debian", "Ubuntu", "Ubuntu 20.04.6 LTS", "20.04", 20, 4, 0, "focal")},
        {"os-release keys win over the same keys of lsb-release",
         {{"etc/lsb-release", "ID=fromlsb\nVERSION_CODENAME=old"},
          {"etc/os-release", "ID=alpine\nNAME=\"Alpine Linux\"\nVERSION_ID=3.19.1\nVERSION_CODENAME=new\n"}},
         linuxOS("alpine", "alpine", "Alpine Linux", "3.19.1", 3, 19, 1, "new")},
        {"numbers that overflow count as zero, unknown platform has no family",
         {{"etc/os-release", "ID=weird\nNAME=Weird\nVERSION=99999999999999999999.2\n"}},
         linuxOS("", "weird", "Weird", "99999999999999999999.2", 0, 2, 0)},
        {"an empty os-release falls back to the release file",
         {{"etc/os-release", ""}, {"etc/fedora-release", "Fedora release 39 (Thirty Nine)\n"}},
         linuxOS("redhat", "fedora", "Fedora", "39 (Thirty Nine)", 39, 0, 0, "Thirty Nine")},
        {"an unparseable os-release falls back to the release file",
         {{"etc/os-release", "ID=ubuntu\n" + longLine}, {"etc/alpine-release", "3.18.4\n"}},
         linuxOS("alpine", "alpine", "", "", 0, 0, 0)},
        {"a release file without a parenthesised codename still gets the brackets",
         {{"etc/rocky-release", "Rocky Linux release 9.3\n"}},
         linuxOS("redhat", "rocky", "Rocky", "9.3 ()", 9, 3, 0)},
    };
    for (const auto& c : cases) {
        testsupport::TempDir root("gvx-os");
        for (const auto& f : c.files) root.WriteFile(f.path, f.content);
        // The root is passed in, so every etc/ path is read below it rather than from the live
        // system.
        auto os = OperatingSystem(root.path());
        ASSERT_TRUE(os) << c.what << ": " << os.error().message();
        EXPECT_EQ(*os, c.want) << c.what;
    }
}

TEST(OperatingSystem, UbuntuKeepsTheCodenameKeyOverThePattern) {
    auto os = OperatingSystem(testing::FixtureRoot("ubuntu-host"));
    ASSERT_TRUE(os) << os.error().message();
    // The word LTS between the numbers and the parentheses keeps the pattern's codename empty.
    EXPECT_EQ(*os, linuxOS("debian", "ubuntu", "Ubuntu", "22.04.3 LTS (Jammy Jellyfish)", 22, 4, 3, "jammy"));
}

// The version text "7 (Core)" comes from os-release, but 7.9.2009 and "Core" must come from the
// centos7 fixture's release file.
TEST(OperatingSystem, RedhatFamilyTakesNumbersAndCodenameFromTheReleaseFile) {
    auto os = OperatingSystem(testing::FixtureRoot("centos7-host"));
    ASSERT_TRUE(os) << os.error().message();
    EXPECT_EQ(*os, linuxOS("redhat", "centos", "CentOS Linux", "7 (Core)", 7, 9, 2009, "Core"));
}

// For the redhat family a usable release file is required. Here rocky-release lacks its final line
// feed, so the whole call fails even though os-release is fine. The same text with "\n" succeeds
// in the table above.
TEST(OperatingSystem, RedhatFamilyWithoutUsableReleaseFileFails) {
    testsupport::TempDir root("gvx-os");
    root.WriteFile("etc/os-release", "ID=rocky\nNAME=Rocky\nVERSION=9.3\n");
    root.WriteFile("etc/rocky-release", "Rocky Linux release 9.3");
    auto os = OperatingSystem(root.path());
    ASSERT_FALSE(os);
    // The message is a fixed prefix followed by one "in <path>: failed to parse <path>" entry for
    // each rejected file.
    EXPECT_EQ(os.error().message(), "no valid /etc/<distrib>-release file found: in " + root.Path("etc/rocky-release") +
                                        ": failed to parse " + root.Path("etc/rocky-release"));
}

TEST(DistribRelease, SkipsUnusableFilesAndTakesTheFirstValidOne) {
    // aaa-release has no line feed, broken-release dangles, dir-release is a folder and
    // empty-release is empty; lsb-release is never a candidate.
    auto os = OperatingSystem(testing::FixtureRoot("no-os-release-host"));
    // lsb-release is never a candidate even though its name ends in "-release".
    ASSERT_TRUE(os) << os.error().message();
    EXPECT_EQ(*os, linuxOS("redhat", "redhat", "Red", "6.10 (Santiago)", 6, 10, 0, "Santiago"));
}

TEST(DistribRelease, ReportsEveryFailureWhenNoFileIsUsable) {
    testsupport::TempDir root("gvx-os");
    root.WriteFile("etc/a-release", "one line");
    // This makes b-release a directory. It is skipped silently: the expected message lists only a
    // and c. os-release also never appears as a candidate.
    root.Mkdir("etc/b-release/x");
    root.WriteFile("etc/c-release", "another line");
    root.WriteFile("etc/os-release", "ID=centos\n");
    auto os = DistribRelease(root.path());
    ASSERT_FALSE(os);
    // Failures are listed in name order and joined by a line feed.
    EXPECT_EQ(os.error().message(), "no valid /etc/<distrib>-release file found: in " + root.Path("etc/a-release") +
                                        ": failed to parse " + root.Path("etc/a-release") + "\nin " +
                                        root.Path("etc/c-release") + ": failed to parse " + root.Path("etc/c-release"));

    testsupport::TempDir empty("gvx-os");
    auto none = DistribRelease(empty.path());
    ASSERT_FALSE(none);
    // With no candidates at all the call still fails. rfind with position 0 is a starts-with
    // check, since the rest of the text isn't fixed here.
    EXPECT_EQ(none.error().message().rfind("no valid /etc/<distrib>-release file found: ", 0), 0u);
}

// An exact, case-insensitive match comes first, then the longest matching prefix. So
// "opensuse-tumbleweed" and "manjaro-arm" resolve by prefix, while "gentoo" and "" get no family.
TEST(FamilyOf, MatchesExactlyThenByLongestPrefixIgnoringCase) {
    const std::pair<const char*, const char*> cases[] = {
        {"ubuntu", "debian"},
        {"Ubuntu", "debian"},
        {"CentOS", "redhat"},
        {"ol", "redhat"},
        {"amzn", "redhat"},
        {"opensuse-leap", "suse"},
        {"opensuse-tumbleweed", "suse"},
        {"sles", "suse"},
        {"manjaro-arm", "arch"},
        {"alpine", "alpine"},
        {"linuxmint", "debian"},
        {"gentoo", ""},
        {"", ""},
    };
    for (const auto& [platform, family] : cases) EXPECT_EQ(FamilyOf(platform), family) << platform;
    // Every platform of the table maps back to its family.
    for (const auto& [family, platforms] : familyMap()) {
        // at() throws if a platform of the family table is missing from the reverse map, so the
        // two tables must be kept in step.
        for (const auto& p : platforms) EXPECT_EQ(platformToFamilyMap().at(p), family);
    }
}

}  // namespace
}  // namespace gvx::sysinfo::providers::linuxos
