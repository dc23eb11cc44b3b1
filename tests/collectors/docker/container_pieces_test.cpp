/*
 * Checks how ContainerPieces sorts a container summary into a platform service, a user instance or
 * another platform container, and which bundle entry path it builds for a suffix. One table gives
 * the name, the labels and the expected case and entry for each row. A second test shows that
 * entries whose labels would climb out of the bundle folder are refused with an error, while
 * climbs that stay inside are accepted. Every summary comes from container() with one fixed
 * 32-character ID, and entry names carry its first 12 characters.
 */
#include "collectors/docker/container_pieces.h"

#include <gtest/gtest.h>

namespace gvx::collectors::docker {
namespace {

const std::string kID = "0123456789abcdef0123456789abcdef";

// An empty name leaves Names empty, so only the labels can decide the case.
world::ContainerSummary container(std::string name, std::map<std::string, std::string> labels) {
    world::ContainerSummary c;
    c.Id = kID;
    if (!name.empty()) c.Names = {std::move(name)};
    c.Labels = std::move(labels);
    return c;
}

// Labels of a user instance; some rows use it as it is, others add a runner label to it.
const std::map<std::string, std::string> kInstance = {{kKindLabel, "ossidex"},
                                                      {kClusterIDLabel, "c1"},
                                                      {kInstanceIDLabel, "instance-0000000001"},
                                                      {kTypeVersionLabel, "8.1.0"},
                                                      {kVersionLabel, "3.7.0-latest"}};

TEST(ContainerPieces, NamesFollowTheThreeCases) {
    // ASSERT stops the test if the pattern does not compile, since every row depends on it.
    const RE2 re(kContainerNamePattern);
    ASSERT_TRUE(re.ok()) << re.error();
    using Case = ContainerPieces::Case;
    auto withRunner = [](std::map<std::string, std::string> labels) {
        labels[kRunnerNameLabel] = "zookeeper";
        return labels;
    };
    // A runner label picks the service case even beside a kind label and names the folder. The
    // version loses its pre-release part ("3.7.0-latest" gives "3.7.0") and leaves an empty field
    // when missing. Without either label the folder comes from the name: "/frc-proxy" gives
    // "proxy" while "/fac-xyz" is kept whole, and the trailing "/" makes the suffix a file inside
    // that folder.
    struct Row {
        const char* what;
        world::ContainerSummary c;
        Case kind;
        std::string stdoutEntry;
    } rows[] = {
        {"runner label", container("/frc-zookeeper-servers-zookeeper", withRunner({{kVersionLabel, "3.7.0-latest"}})),
         Case::PlatformService, "services/zookeeper/zookeeper_3.7.0_0123456789ab.stdout.log"},
        {"runner and kind label", container("/fac-x", withRunner(kInstance)), Case::PlatformService,
         "services/zookeeper/zookeeper_3.7.0_0123456789ab.stdout.log"},
        {"no version label", container("/frc-a-b", withRunner({})), Case::PlatformService,
         "services/zookeeper/zookeeper__0123456789ab.stdout.log"},
        {"version without pre-release", container("/frc-a-b", withRunner({{kVersionLabel, "3.7.0"}})),
         Case::PlatformService, "services/zookeeper/zookeeper_3.7.0_0123456789ab.stdout.log"},
        {"kind label", container("/fac-xyz", kInstance), Case::UserInstance,
         "ossidex/c1/instance-0000000001/0123456789ab_ossidex-8.1.0.log.stdout.log"},
        {"no labels, name matches", container("/frc-zookeeper-servers-zookeeper", {{kVersionLabel, "3.7.0-latest"}}),
         Case::OtherPlatform, "services/zookeeper/zookeeper_3.7.0_0123456789ab/.stdout.log"},
        {"no labels, one-word set", container("/frc-allocator-runner", {{kVersionLabel, "3.7.0-latest"}}),
         Case::OtherPlatform, "services/runner/runner_3.7.0_0123456789ab/.stdout.log"},
        {"no labels, /fac- without a match", container("/fac-xyz", {{kVersionLabel, "3.7.0-latest"}}),
         Case::OtherPlatform, "services/fac-xyz/fac-xyz_3.7.0_0123456789ab/.stdout.log"},
        {"no labels, /frc- without a match", container("/frc-proxy", {{kVersionLabel, "3.7.0"}}), Case::OtherPlatform,
         "services/proxy/proxy_3.7.0_0123456789ab/.stdout.log"},
    };
    for (const auto& r : rows) {
        auto pieces = ContainerPieces::For(r.c, re);
        EXPECT_EQ(pieces.Kind(), r.kind) << r.what;
        auto path = pieces.EntryPath(".stdout.log");
        // EntryPath can fail, so its error text is shown before the value is read.
        ASSERT_TRUE(path.has_value()) << r.what << ": " << path.error().message();
        EXPECT_EQ(*path, r.stdoutEntry) << r.what;
    }

    // Each piece of an instance is a file of its own in the instance folder.
    auto instance = ContainerPieces::For(container("/fac-xyz", kInstance), re);
    // Same stem as the stdout entry; only the suffix differs.
    EXPECT_EQ(*instance.EntryPath(".stderr.log"),
              "ossidex/c1/instance-0000000001/0123456789ab_ossidex-8.1.0.log.stderr.log");
    EXPECT_EQ(*instance.EntryPath(".top"), "ossidex/c1/instance-0000000001/0123456789ab_ossidex-8.1.0.log.top");
}

// Under the kind folder, "../services" resolves to "services/...", which is still inside the
// bundle, so only paths that resolve above the base are refused; a label starting with "/" is
// joined below the base.
TEST(ContainerPieces, EntriesThatWouldLeaveTheBundleFolderAreRefused) {
    const RE2 re(kContainerNamePattern);
    auto climbing = kInstance;
    climbing[kKindLabel] = "../../..";
    auto into = kInstance;
    into[kClusterIDLabel] = "../services";  // climbs, but stays below the base folder
    struct Row {
        world::ContainerSummary c;
        bool refused;
    } rows[] = {
        {container("/frc-a-b", {{kRunnerNameLabel, "../../../../etc"}}), true},
        {container("/frc-a-b", {{kRunnerNameLabel, "x"}, {kVersionLabel, "/../../../../.."}}), true},
        {container("/fac-x", climbing), true},
        {container("/fac-x", into), false},
        {container("/frc-a-b", {{kRunnerNameLabel, "/etc"}}), false},  // joined below the base
    };
    for (const auto& r : rows) {
        auto pieces = ContainerPieces::For(r.c, re);
        // Each suffix builds its own path, so both are checked for the same verdict.
        for (const char* suffix : {".stdout.log", ".top"}) {
            auto path = pieces.EntryPath(suffix);
            EXPECT_EQ(!path.has_value(), r.refused) << (path ? *path : path.error().message());
            if (!path) {
                // Every refusal carries this phrase in its message.
                EXPECT_NE(path.error().message().find("outside the bundle folder"), std::string::npos);
            }
        }
    }
}

}  // namespace
}  // namespace gvx::collectors::docker
