// The files container logs pass through on their way into the bundle.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "collectors/docker/log_spool.h"
#include "testsupport/temp_dir.h"
#include "world/real/real_world.h"
#include "world/world.h"

namespace gvx::collectors::docker {
namespace {

// Private to us (0600, made exclusively in the folder given) and gone once done with.
TEST(LogSpool, PrivateFileRemovedAfterwards) {
    testsupport::TempDir dir;
    std::string path;
    {
        auto spool = LogSpool::Create(*world::RealWorld(), dir.path(), "0123456789ab-stdout");
        ASSERT_TRUE(spool) << spool.error().message();
        path = spool->Path();
        EXPECT_EQ(std::filesystem::path(path).parent_path(), dir.path());
        struct stat st {};
        ASSERT_EQ(::lstat(path.c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_mode & 07777, 0600u);
        ASSERT_TRUE(spool->Append("line 1\n"));
        ASSERT_TRUE(spool->Append("line 2\n"));
        EXPECT_EQ(spool->Size(), 14);
        auto info = spool->Finish();
        ASSERT_TRUE(info) << info.error().message();
        EXPECT_EQ(info->size, 14);
    }
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(LogSpool, FolderThatCannotTakeItIsAnError) {
    auto spool = LogSpool::Create(*world::RealWorld(), "/nonexistent-folder-for-logs", "x");
    ASSERT_FALSE(spool);
    EXPECT_NE(spool.error().message().find("cannot create a file for a container log"), std::string::npos);
}

}  // namespace
}  // namespace gvx::collectors::docker
