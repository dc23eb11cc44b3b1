/*
 * Tests build metadata. NewMetadata takes the build-time text, commit hash, GVX version and
 * command line and fills in the toolchain version. For every input here it also sets Version to
 * 1.1.2 and Architecture to amd64. VersionText renders the record as tab-aligned lines; ToJSON and
 * DumpJSON render it as an ordered manifest.
 */
#include <gtest/gtest.h>

#include "base/json.h"
#include "release/metadata.h"

namespace gvx::release {
namespace {

TEST(Metadata, FillsFieldsFromTheBuildTexts) {
    auto m = NewMetadata("2025-03-05T02:06:11Z", "0123456789abcdef0123456789abcdef01234567", "4.0.0-SNAPSHOT",
                         {"/usr/bin/gvx-diagnostics", "version"});
    EXPECT_EQ(m.Version, "1.1.2");
    EXPECT_EQ(m.GVXVersion, "4.0.0-SNAPSHOT");
    EXPECT_EQ(m.CommitHash, "0123456789abcdef0123456789abcdef01234567");
    EXPECT_FALSE(m.ToolchainVersion.empty());
    EXPECT_EQ(m.Architecture, "amd64");
    EXPECT_EQ(m.CmdLine, (std::vector<std::string>{"/usr/bin/gvx-diagnostics", "version"}));
    // The Built line shows the parsed time as weekday, month, day, time and year in UTC. The
    // toolchain line takes its label from ToolchainName.
    EXPECT_EQ(VersionText(m),
              "gvx-diagnostics\n"
              "\tVersion:\t1.1.2\n"
              "\tGVX Version:\t4.0.0-SNAPSHOT\n"
              "\tGit Commit:\t0123456789abcdef0123456789abcdef01234567\n"
              "\tBuilt:\t\tWed Mar 05 02:06:11 2025 UTC\n"
              "\t" +
                  ToolchainName() + " Version:\t" + m.ToolchainVersion +
                  "\n"
                  "\tArchitecture:\tamd64\n");
}

TEST(Metadata, UnparsableBuildDateGivesTheZeroTime) {
    auto m = NewMetadata("yesterday", "abc", "4.0.0", {"x"});
    // An unparsable build date leaves BuildTime empty instead of failing. Both renderings then
    // show the zero time in year 1.
    EXPECT_FALSE(m.BuildTime.has_value());
    EXPECT_NE(VersionText(m).find("\tBuilt:\t\tMon Jan 01 00:00:00 0001 UTC\n"), std::string::npos);
    EXPECT_EQ(ToJSON(m)["BuildTime"], "0001-01-01T00:00:00Z");
}

TEST(Metadata, ManifestKeepsFieldOrderAndTwoSpaceIndentation) {
    auto m = NewMetadata("2025-03-05T02:06:11.500+01:00", "abc", "4.0.0", {"a<b", "c"});
    m.ToolchainVersion = "12.2.0";
    EXPECT_EQ(DumpJSON(ToJSON(m)),
              "{\n"
              "  \"Version\": \"1.1.2\",\n"
              "  \"GVXVersion\": \"4.0.0\",\n"
              "  \"CommitHash\": \"abc\",\n"
              "  \"BuildTime\": \"2025-03-05T01:06:11.5Z\",\n"
              "  \"ToolchainVersion\": \"12.2.0\",\n"
              "  \"Architecture\": \"amd64\",\n"
              "  \"CmdLine\": [\n"
              "    \"a\\u003cb\",\n"
              "    \"c\"\n"
              "  ]\n"
              "}");
}

}  // namespace
}  // namespace gvx::release
