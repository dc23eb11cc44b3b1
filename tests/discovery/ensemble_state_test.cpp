// Reading the client-forwarder's ensemble state file.

#include "discovery/ensemble_state.h"

#include <gmock/gmock.h>

#include "helpers/path.h"
#include "world/fs_util.h"
#include "world/mem_fs.h"

namespace gvx::discovery {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

TEST(EnsembleState, PathIsJoinedAndCleaned) {
    EXPECT_EQ(EnsembleStateFilePath("/mnt/data/norvane/", "r1"),
              "/mnt/data/norvane/r1/services/client-forwarder/managed/ensemble-state-file.json");
}

TEST(EnsembleState, ReadsCoordinatorsInDocumentOrderWithMissingMembersZero) {
    world::MemMapFs fs;
    const std::string path = EnsembleStateFilePath("/data", "r1");
    ASSERT_TRUE(fs.MkdirAll(DirName(path), 0755));
    ASSERT_TRUE(world::WriteFile(fs, path, R"({
      "version": 7,
      "coordinators": {
        "zeta": {"public_hostname": "10.0.0.7", "leader_port": 2193, "election_port": 2192,
                 "client_port": 2191, "extra": [1, 2]},
        "alpha": {"public_hostname": "fd00::7"},
        "mid": {}
      }
    })", 0644));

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
    EXPECT_EQ(state->Coordinators[1].ClientPort, 0);
    EXPECT_EQ(state->Coordinators[2].Name, "mid");
    EXPECT_EQ(state->Coordinators[2].PublicHostname, "");
}

TEST(EnsembleState, DocumentsWithoutCoordinators) {
    for (const char* doc : {"{}", R"({"coordinators": {}})", R"({"coordinators": null})", "null"}) {
        auto state = ParseEnsembleState(doc);
        ASSERT_TRUE(state) << doc << ": " << state.error().message();
        EXPECT_TRUE(state->Coordinators.empty()) << doc;
    }
}

TEST(EnsembleState, MalformedDocumentsAreParseErrors) {
    for (const char* doc : {"", "{", "not json", "[]", R"({"coordinators": []})",
                            R"({"coordinators": {"a": "x"}})",
                            R"({"coordinators": {"a": {"client_port": "2191"}}})",
                            R"({"coordinators": {"a": {"client_port": 21.5}}})",
                            R"({"coordinators": {"a": {"public_hostname": 7}}})"}) {
        auto state = ParseEnsembleState(doc);
        ASSERT_FALSE(state) << doc;
        EXPECT_THAT(state.error().message(), StartsWith("unable to parse client forwarder configuration file: "))
            << doc;
    }
}

TEST(EnsembleState, MissingFileIsAnOpenError) {
    world::MemMapFs fs;
    auto state = ReadEnsembleState(fs, "/data", "r1");
    ASSERT_FALSE(state);
    EXPECT_TRUE(state.error().IsNotExist());
    EXPECT_THAT(state.error().message(), StartsWith("unable to open clientForwarder configuration: "));
    EXPECT_THAT(state.error().message(), HasSubstr("/data/r1/services/client-forwarder/managed/ensemble-state-file.json"));
}

}  // namespace
}  // namespace gvx::discovery
