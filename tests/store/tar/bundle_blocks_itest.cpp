// Bundles whose compressed stream is cut into blocks, read back by gzip, GNU tar and Python's
// tarfile: nothing at all, a single byte, and a file spanning many blocks.

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <random>

#include "store/tar/internal/parallel_gzip_writer.h"
#include "store/tar/support/bundle_fixture.h"
#include "testsupport/subprocess.h"

namespace gvx::store::tar::testing {
namespace {

// Text that compresses like logs, different in every block.
std::string manyBlocksOfText() {
    const size_t n = 6 * internal::ParallelGzipWriter::kDefaultBlockSize + 12345;
    std::mt19937 rng(11);
    std::string s;
    s.reserve(n + 128);
    while (s.size() < n) s += "svc-" + std::to_string(rng() % 7) + " event " + std::to_string(rng()) + "\n";
    s.resize(n);
    return s;
}

class BundleBlocks : public BundleTest {};

TEST_F(BundleBlocks, EveryReaderGetsBackWhatWasAdded) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> entries;
    };
    const Case cases[] = {
        {"empty", {}},
        {"one-byte", {{"b/one", "x"}}},
        {"many-blocks", {{"b/head.txt", "first"}, {"b/big.log", manyBlocksOfText()}, {"b/tail.txt", "last"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto tarball = NewBundle(std::string(c.name) + ".tar.gz");
        ASSERT_TRUE(tarball);
        for (const auto& [name, data] : c.entries) ASSERT_TRUE(tarball->AddData(name, data));
        tarball->Close();
        ASSERT_TRUE(tarball->Outcome()) << tarball->Outcome().error().message();

        auto tested = testsupport::RunProcess("/usr/bin/env", {"gzip", "-t", bundlePath});
        EXPECT_EQ(tested.status, 0) << tested.err;

        // GNU tar: names in order, then every content extracted.
        auto listed = testsupport::RunProcess("/usr/bin/env", {"tar", "-tzf", bundlePath});
        ASSERT_EQ(listed.status, 0) << listed.err;
        std::string names, expected;
        for (const auto& [name, data] : c.entries) {
            names += name + "\n";
            expected +=
                fmt::format("{} {} {:08x}\n", name, data.size(),
                            crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
        }
        EXPECT_EQ(listed.out, names);
        const std::string into = dir.Mkdir(std::string("extracted-") + c.name);
        auto extracted = testsupport::RunProcess("/usr/bin/env", {"tar", "-xzf", bundlePath, "-C", into});
        ASSERT_EQ(extracted.status, 0) << extracted.err;
        for (const auto& [name, data] : c.entries) {
            EXPECT_TRUE(ReadFile(into + "/" + name) == data) << name << " as GNU tar extracted it differs";
        }

        // Python: each entry's name, size and CRC-32 of its content.
        const char* script = R"PY(
import sys, tarfile, zlib
with tarfile.open(sys.argv[1], "r:gz") as t:
    for m in t:
        print("%s %d %08x" % (m.name, m.size, zlib.crc32(t.extractfile(m).read())))
)PY";
        auto read = testsupport::RunProcess("/usr/bin/env", {"python3", "-c", script, bundlePath});
        ASSERT_EQ(read.status, 0) << read.err;
        EXPECT_EQ(read.out, expected);
    }
}

}  // namespace
}  // namespace gvx::store::tar::testing
