// The tests' shared bundle reader fails the calling test on a damaged bundle, so a check such as
// "no entry holds X" cannot pass on a bundle that was cut short. The bundles come from GNU tar.

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "testsupport/bundle_contents.h"
#include "testsupport/temp_dir.h"

#include "store/tar/support/bundle_reader.h"

namespace gvx::testsupport {
namespace {

// Bytes that gzip cannot shrink much, so a cut lands inside the entry's data.
std::string noise(std::size_t size, std::uint32_t seed) {
    std::string out(size, '\0');
    for (auto& c : out) {
        seed = seed * 1664525u + 1013904223u;
        c = static_cast<char>(seed >> 24);
    }
    return out;
}

class BundleContentsTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir.WriteFile("in/a.log", "first\n");
        dir.WriteFile("in/b.bin", noise(300000, 7));
        std::string command = "tar -C '" + dir.Path("in") + "' -czf '" + dir.Path("b.tar.gz") + "' a.log b.bin";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        bytes = store::tar::testing::ReadFile(dir.Path("b.tar.gz"));
    }
    TempDir dir{"gvx-bundle-contents"};
    std::string bytes;
};

TEST_F(BundleContentsTest, ReadsAWholeBundleWithoutAFailure) {
    BundleEntries entries = ReadBundleEntries(dir.Path("b.tar.gz"));
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].first, "a.log");
    EXPECT_EQ(entries[0].second, "first\n");
    EXPECT_EQ(entries[1].first, "b.bin");
    EXPECT_TRUE(entries[1].second == noise(300000, 7));
    EXPECT_EQ(ReadBundleEntriesFromBytes(bytes), entries);
}

TEST_F(BundleContentsTest, EveryDamageFailsTheTest) {
    struct Case {
        const char* what;
        std::string bundle;
    };
    std::vector<Case> cases{
        {"cut inside the second entry's data", bytes.substr(0, bytes.size() / 2)},
        {"cut inside the first header", bytes.substr(0, 20)},
        {"cut before the gzip trailer", bytes.substr(0, bytes.size() - 4)},
        {"not a bundle", "plain text, no archive at all"},
        {"nothing", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_NONFATAL_FAILURE(ReadBundleEntriesFromBytes(c.bundle), "bundle");
    }
    EXPECT_NONFATAL_FAILURE(ReadBundleEntries(dir.Path("missing.tar.gz")), "cannot open bundle");
}

}  // namespace
}  // namespace gvx::testsupport
