// Reading the client-forwarder's ensemble state file.

#include "discovery/ensemble_state.h"

#include <gmock/gmock.h>
#include <sys/stat.h>

#include <filesystem>

#include "base/path.h"
#include "testsupport/temp_dir.h"
#include "world/fs_util.h"
#include "world/host_reader.h"
#include "world/real/real_world.h"
#include "world/simulated/mem_fs.h"
#include "world/world.h"

namespace gvx::discovery {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// The trailing slash of the store folder is dropped, and the fixed path below the runner is
// appended.
TEST(EnsembleState, PathIsJoinedAndCleaned) {
    EXPECT_EQ(EnsembleStateFilePath("/mnt/data/norvane/", "r1"),
              "/mnt/data/norvane/r1/services/client-forwarder/managed/ensemble-state-file.json");
}

TEST(EnsembleState, ReadsCoordinatorsInDocumentOrderWithMissingMembersZero) {
    world::MemMapFs fs;
    const std::string path = EnsembleStateFilePath("/data", "r1");
    ASSERT_TRUE(fs.MkdirAll(DirName(path), 0755));
    // Members besides coordinators, such as version, and unknown fields, such as extra, are
    // ignored. zeta comes first although alpha sorts before it, so order is taken from the text.
    ASSERT_TRUE(world::WriteFile(fs, path, R"({
      "version": 7,
      "coordinators": {
        "zeta": {"public_hostname": "10.0.0.7", "leader_port": 2193, "election_port": 2192,
                 "client_port": 2191, "extra": [1, 2]},
        "alpha": {"public_hostname": "fd00::7"},
        "mid": {}
      }
    })",
                                 0644));

    auto state = ReadEnsembleState(fs, "/data", "r1");
    ASSERT_TRUE(state) << state.error().message();
    ASSERT_EQ(state->Coordinators.size(), 3u);
    const Coordinator& z = state->Coordinators[0];
    EXPECT_EQ(z.Name, "zeta");
    EXPECT_EQ(z.PublicHostname, "10.0.0.7");
    EXPECT_EQ(z.LeaderPort, 2193);
    EXPECT_EQ(z.ElectionPort, 2192);
    EXPECT_EQ(z.ClientPort, 2191);
    EXPECT_EQ(state->Coordinators[1].Name, "alpha");
    EXPECT_EQ(state->Coordinators[1].PublicHostname, "fd00::7");
    // Missing ports read as 0 and a missing hostname reads as empty text; the IPv6 address is kept
    // without brackets.
    EXPECT_EQ(state->Coordinators[1].ClientPort, 0);
    EXPECT_EQ(state->Coordinators[2].Name, "mid");
    EXPECT_EQ(state->Coordinators[2].PublicHostname, "");
}

TEST(EnsembleState, DocumentsWithoutCoordinators) {
    // A null coordinators member, or a document that is just null, is read as no coordinators
    // rather than as an error.
    for (const char* doc : {"{}", R"({"coordinators": {}})", R"({"coordinators": null})", "null"}) {
        auto state = ParseEnsembleState(doc);
        ASSERT_TRUE(state) << doc << ": " << state.error().message();
        EXPECT_TRUE(state->Coordinators.empty()) << doc;
    }
}

TEST(EnsembleState, MalformedDocumentsAreParseErrors) {
    // Unlike null, an empty text, a cut-off object, a top-level array or coordinators given as an
    // array each fail with the same parse prefix.
    for (const char* doc : {"", "{", "not json", "[]", R"({"coordinators": []})"}) {
        auto state = ParseEnsembleState(doc);
        ASSERT_FALSE(state) << doc;
        EXPECT_THAT(state.error().message(), StartsWith("unable to parse client forwarder configuration file: "))
            << doc;
    }
}

// One coordinator entry of the wrong shape is left out with the reason; the others are kept.
TEST(EnsembleState, MalformedCoordinatorIsSkippedAndTheOthersKept) {
    // Each bad entry has the wrong shape in one way: not an object, a port given as a string or as
    // a fraction, or a hostname given as a number.
    for (const char* bad :
         {R"("x")", R"({"client_port": "2191"})", R"({"client_port": 21.5})", R"({"public_hostname": 7})"}) {
        const std::string doc = std::string(R"({"coordinators": {"a": {"public_hostname": "h1"}, "bad": )") + bad +
                                R"(, "c": {"public_hostname": "h3", "client_port": 2191}}})";
        auto state = ParseEnsembleState(doc);
        ASSERT_TRUE(state) << doc << ": " << state.error().message();
        // The entries around the bad one survive in order, and the port of c is read.
        ASSERT_EQ(state->Coordinators.size(), 2u) << doc;
        EXPECT_EQ(state->Coordinators[0].PublicHostname, "h1");
        EXPECT_EQ(state->Coordinators[1].PublicHostname, "h3");
        EXPECT_EQ(state->Coordinators[1].ClientPort, 2191);
        ASSERT_EQ(state->Skipped.size(), 1u) << doc;
        EXPECT_THAT(state->Skipped[0], StartsWith("skipping coordinator bad: ")) << doc;
    }
}

// A FIFO at the file's place (nobody writing to it) is refused at once instead of blocking the
// run's preparation; a file larger than 1 MiB is refused without being read.
TEST(EnsembleState, FifoOrOversizedFileIsRefusedWithoutReading) {
    testsupport::TempDir dir;
    const std::string path = EnsembleStateFilePath(dir.path(), "r1");
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    // A FIFO with no writer could block a plain read, so the test returning at all shows that the
    // refusal comes without waiting.
    ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0);
    auto fifo = ReadEnsembleStateFile(*world::RealWorld(), path);
    ASSERT_FALSE(fifo);
    EXPECT_TRUE(world::IsNotRegularContent(fifo.error())) << fifo.error().message();

    std::filesystem::remove(path);
    // (1 << 20) + 1 is 1048577 bytes, one over 1 MiB. The path is made relative to the temporary
    // folder by cutting off its prefix and slash.
    dir.WriteFile(path.substr(dir.path().size() + 1), std::string((1 << 20) + 1, ' '));
    auto large = ReadEnsembleStateFile(*world::RealWorld(), path);
    ASSERT_FALSE(large);
    EXPECT_TRUE(world::IsTooLarge(large.error())) << large.error().message();
    // Size refusals carry the open-error prefix with "clientForwarder", which differs from the
    // parse-error prefix with "client forwarder".
    EXPECT_THAT(large.error().message(), StartsWith("unable to open clientForwarder configuration: "));
}

TEST(EnsembleState, MissingFileIsAnOpenError) {
    world::MemMapFs fs;
    auto state = ReadEnsembleState(fs, "/data", "r1");
    ASSERT_FALSE(state);
    // The not-exist kind survives the added prefix, and the message names the full joined path.
    EXPECT_TRUE(state.error().IsNotExist());
    EXPECT_THAT(state.error().message(), StartsWith("unable to open clientForwarder configuration: "));
    EXPECT_THAT(state.error().message(),
                HasSubstr("/data/r1/services/client-forwarder/managed/ensemble-state-file.json"));
}

}  // namespace
}  // namespace gvx::discovery
