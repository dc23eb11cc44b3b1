/*
 * Tests SugaredTarwriter, which puts each addition under the bundle's base folder in a place
 * chosen by the operation: the manifest at the top, then services/, cluster paths, gvx/ or
 * system/. The fixture opens a fresh bundle for each test and builds a writer over it. Each test
 * adds entries, then closes the bundle with CloseAndRead and checks names and contents in order.
 * Other tests cover names that escape the base folder, the text WriteJSON stores, errors after
 * close, copies of a writer, and a writer that has no bundle.
 */
#include "store/tar/sugared_tarwriter.h"

#include <gtest/gtest.h>

#include <functional>

#include "store/tar/support/bundle_fixture.h"

namespace gvx::store::tar::testing {
namespace {

constexpr const char* kBase = "gvx-diagnostics-host-20250305-020611";

class SugaredTarwriterTest : public BundleTest {
protected:
    void SetUp() override {
        tarball = NewBundle(std::string(kBase) + ".tar.gz");
        // The member starts default-constructed, a writer with no bundle, as the detached test
        // shows, and is replaced here by one bound to the new bundle.
        writer = SugaredTarwriter(tarball, kBase);
        file = dir.WriteFile("source.log", "source content");
        // Every *File case below copies this one file, so its expected data is always "source
        // content".
        info = Lstat(file);
    }

    TarballPtr tarball;
    SugaredTarwriter writer;
    std::string file;
    world::FileInfo info;
};

TEST_F(SugaredTarwriterTest, EveryOperationPlacesItsEntryUnderTheBaseFolder) {
    struct Case {
        std::function<Status()> add;
        std::string entry;
        std::string data;
    };
    // Entries must appear in the bundle in this order. Names are normalised: x/../y.txt becomes
    // system/y.txt, and /etc/hosts/ loses both of its slashes.
    std::vector<Case> cases = {
        {[&] { return writer.AddManifest("{}"); }, "manifest.json", "{}"},
        {[&] { return writer.AddServiceData("runner", "docker/inspect.json", "s"); },
         "services/runner/docker/inspect.json", "s"},
        {[&] {
             // The component list is joined under the service folder; without it, as in the proxy
             // case, the entry is the service path itself.
             return writer.AddServiceFile(fs, file, info, "allocator", {"logs", "current.log"});
         },
         "services/allocator/logs/current.log", "source content"},
        {[&] { return writer.AddServiceFile(fs, file, info, "proxy"); }, "services/proxy", "source content"},
        {[&] { return writer.AddClusterData("ossidex", "c1", "instance-0", "stats.json", "c"); },
         "ossidex/c1/instance-0/stats.json", "c"},
        {[&] { return writer.AddClusterFile(fs, file, info, "vistrel/c2/instance-1/logs/v.log"); },
         "vistrel/c2/instance-1/logs/v.log", "source content"},
        {[&] { return writer.AddGVXData("container_sets/x.json", "g"); }, "gvx/container_sets/x.json", "g"},
        {[&] { return writer.AddGVXFile(fs, file, info, "metrics/export.json"); }, "gvx/metrics/export.json",
         "source content"},
        {[&] { return writer.AddSystemData("x/../y.txt", "y"); }, "system/y.txt", "y"},
        {[&] { return writer.AddSystemFile(fs, file, info, "/etc/hosts/"); }, "system/etc/hosts", "source content"},
    };
    for (const Case& c : cases) {
        Status st = c.add();
        EXPECT_TRUE(st) << c.entry << ": " << st.error().message();
    }
    Bundle bundle = CloseAndRead(*tarball);
    // Equal counts show that no operation added an extra entry.
    ASSERT_EQ(bundle.entries.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(bundle.entries[i].name, std::string(kBase) + "/" + cases[i].entry);
        EXPECT_EQ(bundle.entries[i].data, cases[i].data) << cases[i].entry;
    }
}

// Names that come from the host or from API answers must not place entries outside the
// bundle's folder, or replace the folder itself.
TEST_F(SugaredTarwriterTest, PathsLeavingTheBaseFolderAreRefused) {
    // Each name either climbs out with .. or, as with the empty cluster path, names the base
    // folder itself.
    std::vector<std::function<Status()>> escapes = {
        [&] { return writer.AddSystemData("../../etc/x", "x"); },
        [&] { return writer.AddServiceData("..", "../outside", "x"); },
        [&] {
            return writer.AddServiceFile(fs, file, info, "..", {"..", "x"});
        },
        [&] { return writer.AddServiceFile(fs, file, info, "../.."); },
        [&] { return writer.AddClusterData("..", "..", "x", "y", "x"); },
        [&] { return writer.AddClusterFile(fs, file, info, "../sibling.log"); },
        [&] { return writer.AddClusterFile(fs, file, info, ""); },  // the base folder itself
        [&] { return writer.AddGVXData("../../../x", "x"); },
        [&] { return writer.AddGVXFile(fs, file, info, "../.."); },
        [&] { return writer.AddSystemFile(fs, file, info, "../../x"); },
    };
    for (size_t i = 0; i < escapes.size(); ++i) {
        Status st = escapes[i]();
        ASSERT_FALSE(st) << "case " << i;
        // Every refusal message names the base folder.
        EXPECT_NE(st.error().message().find("outside the bundle folder '" + std::string(kBase) + "'"),
                  std::string::npos)
            << st.error().message();
    }
    EXPECT_FALSE(writer.WriteJSON("../../x.json", nlohmann::ordered_json::object()));
    // An addition after the refusals still succeeds, and the single entry read back shows that the
    // refused calls wrote nothing.
    ASSERT_TRUE(writer.AddSystemData("inside.txt", "in"));

    Bundle bundle = CloseAndRead(*tarball);
    ASSERT_EQ(bundle.entries.size(), 1u);
    EXPECT_EQ(bundle.entries[0].name, std::string(kBase) + "/system/inside.txt");
}

TEST_F(SugaredTarwriterTest, WriteJSONStoresIndentedEscapedJSONWithoutTrailingNewline) {
    // ordered_json keeps insertion order, so the stored keys run zeta, alpha, empty rather than
    // alphabetically.
    nlohmann::ordered_json value = {
        {"zeta", "<b>&</b>"}, {"alpha", {1, 2}}, {"empty", nlohmann::ordered_json::object()}};
    ASSERT_TRUE(writer.WriteJSON("docker/info.json", value));
    Bundle bundle = CloseAndRead(*tarball);
    ASSERT_EQ(bundle.entries.size(), 1u);
    EXPECT_EQ(bundle.entries[0].name, std::string(kBase) + "/system/docker/info.json");
    EXPECT_EQ(bundle.entries[0].data,
              "{\n  \"zeta\": \"\\u003cb\\u003e\\u0026\\u003c/b\\u003e\",\n  \"alpha\": [\n    1,\n    2\n  ],\n"
              "  \"empty\": {}\n}");
}

TEST_F(SugaredTarwriterTest, WriteJSONReturnsTheAdditionsErrorAfterClose) {
    // The bundle is closed before writing; the message wraps the tar error and names the full
    // entry path, placed under system/.
    tarball->Close();
    Status written = writer.WriteJSON("late.json", nlohmann::ordered_json::array());
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().message(), "could not write header for file '" + std::string(kBase) +
                                             "/system/late.json', got error 'archive/tar: write after close'");
}

TEST_F(SugaredTarwriterTest, CopiesShareOneBundleAndFilepathIsTheNameAsCreated) {
    // The copy writes into the same bundle as the original, so both entries arrive in one archive.
    SugaredTarwriter copy = writer;
    ASSERT_TRUE(writer.AddGVXData("a.json", "a"));
    ASSERT_TRUE(copy.AddGVXData("b.json", "b"));
    EXPECT_EQ(copy.Filepath(), bundlePath);
    Bundle bundle = CloseAndRead(*tarball);
    EXPECT_EQ(bundle.entries.size(), 2u);
}

TEST(SugaredTarwriterDetached, EveryAdditionFails) {
    // A default-constructed writer has no bundle: every addition fails, and Filepath is empty.
    SugaredTarwriter writer;
    world::OsFs fs;
    world::FileInfo info;
    EXPECT_FALSE(writer.AddManifest("{}"));
    EXPECT_FALSE(writer.AddServiceData("s", "r", "d"));
    EXPECT_FALSE(writer.AddServiceFile(fs, "/etc/hostname", info, "s"));
    EXPECT_FALSE(writer.AddClusterData("k", "c", "i", "f", "d"));
    EXPECT_FALSE(writer.AddClusterFile(fs, "/etc/hostname", info, "r"));
    EXPECT_FALSE(writer.AddGVXData("f", "d"));
    EXPECT_FALSE(writer.AddGVXFile(fs, "/etc/hostname", info, "r"));
    EXPECT_FALSE(writer.AddSystemData("r", "d"));
    EXPECT_FALSE(writer.AddSystemFile(fs, "/etc/hostname", info, "r"));
    EXPECT_FALSE(writer.WriteJSON("x.json", nlohmann::ordered_json::object()));
    EXPECT_EQ(writer.Filepath(), "");
}

}  // namespace
}  // namespace gvx::store::tar::testing
