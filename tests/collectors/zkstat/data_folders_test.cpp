/*
 * Checks findDataFolders on an in-memory file system with permission checks on: it returns the
 * ZooKeeper data folders below a storage folder in walk order, and for each entry it cannot list,
 * examine or stat it logs a warning and goes on. The warnings helper pulls the messages of WARN
 * records back out of the diagnostic log so the tests can compare them in order.
 */
#include "collectors/zkstat/data_folders.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "world/simulated/mem_fs.h"
#include "zkstat_fakes.h"

namespace gvx::collectors::zkstat {
namespace {

using ::testing::ElementsAre;

// Splits the log at line breaks, still reading a last line that has none, and returns each WARN
// record's message as the text after its last tab; for "time\tWARN\tzkstat logger\tmsg" that is
// msg.
std::vector<std::string> warnings(const std::string& log) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start < log.size()) {
        size_t end = log.find('\n', start);
        if (end == std::string::npos) end = log.size();
        std::string line = log.substr(start, end - start);
        if (line.find("\tWARN\t") != std::string::npos) out.push_back(line.substr(line.rfind('\t') + 1));
        start = end + 1;
    }
    return out;
}

TEST(DataFolders, FoundInWalkOrderWithUnreadableEntriesWarnedAndPassedOver) {
    world::MemMapFs mem;
    auto host = testing::ToolHost(mem);
    const std::string root = "/mnt/data/gvx";
    // r1 holds a data folder with another nested below it, r2 a plain one, r3 to r5 are made
    // unreadable below, r6 has a file named data, and r7's parent name is not exactly zookeeper.
    for (const char* dir : {"r1/services/zookeeper/data/version-2", "r1/services/zookeeper/data/nested/zookeeper/data",
                            "r2/services/zookeeper/data", "r3/locked/zookeeper/data", "r4/unsearchable/zookeeper/data",
                            "r5/broken/zookeeper/data", "r6/zookeeper", "r7/myzookeeper/data"}) {
        ASSERT_TRUE(mem.MkdirAll(root + "/" + dir, 0755));
    }
    ASSERT_TRUE(world::WriteFile(mem, root + "/r1/services/zookeeper/data/version-2/log.1", "x", 0644));
    // A file of that name is no data folder.
    ASSERT_TRUE(world::WriteFile(mem, root + "/r6/zookeeper/data", "x", 0644));
    ASSERT_TRUE(mem.MkdirAll("/log", 0755));
    ASSERT_TRUE(mem.Chmod(root + "/r3/locked", 0300));        // cannot be listed
    ASSERT_TRUE(mem.Chmod(root + "/r4/unsearchable", 0600));  // listed, but its entries cannot be examined
    host->statErrors.emplace(root + "/r5/broken", Error("stat " + root + "/r5/broken: input/output error", EIO));
    // Checks are turned on only after the setup, so the modes just set do not refuse the MkdirAll,
    // WriteFile and Chmod calls above.
    mem.SetPermissionChecks(true);

    auto logging = logging::Logging::New(mem, "/log/diag.log");
    ASSERT_TRUE(logging.has_value());
    auto folders = findDataFolders(*host, root, (*logging)->NewLogger("zkstat logger"));

    // r1's data folder comes before the one nested below it, so the walk keeps descending after a
    // match; r3 to r6 add nothing.
    EXPECT_THAT(folders, ElementsAre(root + "/r1/services/zookeeper/data",
                                     root + "/r1/services/zookeeper/data/nested/zookeeper/data",
                                     root + "/r2/services/zookeeper/data", root + "/r7/myzookeeper/data"));
    (*logging)->Sync();
    auto log = world::ReadFile(mem, "/log/diag.log");
    ASSERT_TRUE(log.has_value());
    EXPECT_THAT(warnings(*log), ElementsAre("Permission denied for dir " + root + "/r3/locked",
                                            "Permission denied for file " + root + "/r4/unsearchable/zookeeper",
                                            "Error stat " + root + "/r5/broken: input/output error"))
        << *log;
    EXPECT_NE(log->find("\tzkstat logger\tPermission denied for dir"), std::string::npos) << *log;
}

TEST(DataFolders, MissingStorageFolderIsWarnedAndGivesNone) {
    world::MemMapFs mem;
    auto host = testing::ToolHost(mem);
    ASSERT_TRUE(mem.MkdirAll("/log", 0755));
    auto logging = logging::Logging::New(mem, "/log/diag.log");
    ASSERT_TRUE(logging.has_value());
    // A missing root gives no folders and a single warning, an error naming the path, rather than
    // a failure.
    EXPECT_TRUE(findDataFolders(*host, "/nothing", (*logging)->NewLogger("zkstat logger")).empty());
    (*logging)->Sync();
    auto log = world::ReadFile(mem, "/log/diag.log");
    ASSERT_TRUE(log.has_value());
    EXPECT_THAT(warnings(*log), ElementsAre(::testing::StartsWith("Error ")));
    EXPECT_NE(log->find("/nothing"), std::string::npos) << *log;
}

}  // namespace
}  // namespace gvx::collectors::zkstat
