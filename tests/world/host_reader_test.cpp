// The host reading rules (host_reader.h, host_walk.h) against real kernel objects and the same
// rules on the in-memory host.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "testsupport/temp_dir.h"
#include "world/fs_util.h"
#include "world/host_reader.h"
#include "world/host_walk.h"
#include "world/real/os_fs.h"
#include "world/simulated/mem_fs.h"

namespace gvx::world {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;

// What may not be opened is refused without an open: a FIFO that nobody writes to would block
// a plain open for good, a device can be endless.
TEST(HostReader, NonRegularEntriesAreRefusedWithoutBlocking) {
    testsupport::TempDir dir;
    ASSERT_EQ(::mkfifo(dir.Path("pipe").c_str(), 0644), 0);
    OsFs os;
    for (const std::string& path : {dir.Path("pipe"), std::string("/dev/zero"), dir.path()}) {
        auto seen = Lstat(os, path);
        ASSERT_TRUE(seen) << path;
        auto opened = OpenHostFile(os, path, *seen);
        ASSERT_FALSE(opened) << path;
        EXPECT_TRUE(IsNotRegularContent(opened.error())) << opened.error().message();
        EXPECT_FALSE(ReadHostFile(os, path)) << path;
    }
}

// Between the walk's look and the open, the entry is swapped: for a FIFO (the open must not
// wait), for a link to another file, for another regular file. Each is refused.
TEST(HostReader, EntryReplacedAfterItWasSeenIsRefused) {
    testsupport::TempDir dir;
    dir.WriteFile("log", "seen\n");
    dir.WriteFile("other", "secret\n");
    OsFs os;
    auto seen = Lstat(os, dir.Path("log"));
    ASSERT_TRUE(seen);

    struct Swap {
        const char* what;
        std::function<void(const std::string&)> make;
    };
    const std::vector<Swap> swaps = {
        {"fifo", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0); }},
        {"link", [&](const std::string& p) { fs::create_symlink(dir.Path("other"), p); }},
        {"file", [&](const std::string& p) { fs::copy_file(dir.Path("other"), p); }},
    };
    int n = 0;
    for (const auto& s : swaps) {
        // Moved aside, not removed: a freed inode number could be handed to the newcomer.
        fs::rename(dir.Path("log"), dir.Path("aside-" + std::to_string(n++)));
        s.make(dir.Path("log"));
        auto opened = OpenHostFile(os, dir.Path("log"), *seen);
        ASSERT_FALSE(opened) << s.what;
        EXPECT_TRUE(IsNotRegularContent(opened.error())) << s.what << ": " << opened.error().message();
    }
}

TEST(HostReader, WholeFileReadsHaveACap) {
    testsupport::TempDir dir;
    dir.WriteFile("small", std::string(100, 'a'));
    dir.WriteFile("large", std::string(101, 'a'));
    OsFs os;
    auto small = ReadHostFile(os, dir.Path("small"), 100);
    ASSERT_TRUE(small) << small.error().message();
    EXPECT_EQ(small->size(), 100u);
    auto large = ReadHostFile(os, dir.Path("large"), 100);
    ASSERT_FALSE(large);
    EXPECT_TRUE(IsTooLarge(large.error())) << large.error().message();
    // A file that grew past the cap after its status was taken is refused as well.
    auto seen = Lstat(os, dir.Path("small"));
    dir.WriteFile("small", std::string(1000, 'a'));
    auto grown = ReadHostFile(os, dir.Path("small"), *seen, 100);
    ASSERT_FALSE(grown);
    EXPECT_TRUE(IsTooLarge(grown.error()));
}

// The in-memory host follows the same rules: a FIFO is refused, a replaced entry is refused,
// the cap holds.
TEST(HostReader, InMemoryHostFollowsTheSameRules) {
    MemMapFs mem;
    ASSERT_TRUE(mem.MkdirAll("/d", 0755));
    ASSERT_TRUE(WriteFile(mem, "/d/log", "seen\n", 0644));
    ASSERT_TRUE(mem.Mknod("/d/pipe", FileType::NamedPipe, 0644));
    auto pipe = Lstat(mem, "/d/pipe");
    ASSERT_TRUE(pipe);
    EXPECT_EQ(pipe->type, FileType::NamedPipe);
    auto refused = OpenHostFile(mem, "/d/pipe", *pipe);
    ASSERT_FALSE(refused);
    EXPECT_TRUE(IsNotRegularContent(refused.error()));

    auto seen = Lstat(mem, "/d/log");
    ASSERT_TRUE(seen);
    auto opened = OpenHostFile(mem, "/d/log", *seen);
    ASSERT_TRUE(opened) << opened.error().message();
    (void)(*opened)->Close();
    ASSERT_TRUE(mem.Remove("/d/log"));
    ASSERT_TRUE(WriteFile(mem, "/d/log", "other\n", 0644));
    auto replaced = OpenHostFile(mem, "/d/log", *seen);
    ASSERT_FALSE(replaced);
    EXPECT_TRUE(IsNotRegularContent(replaced.error()));

    auto capped = ReadHostFile(mem, "/d/log", 3);
    ASSERT_FALSE(capped);
    EXPECT_TRUE(IsTooLarge(capped.error()));
}

// The walk follows links that stay inside the folder walked, and hands over every other link
// (outside, dangling, looping on itself) with its target text, without entering it.
TEST(HostWalk, FollowsOnlyLinksThatStayInside) {
    testsupport::TempDir dir;
    dir.WriteFile("root/a/file", "a\n");
    dir.WriteFile("outside/secret", "s\n");
    fs::create_symlink("a", dir.Path("root/inside-dir"));
    fs::create_symlink(dir.Path("root/a/file"), dir.Path("root/inside-file"));
    fs::create_symlink(dir.Path("outside"), dir.Path("root/outside-dir"));
    fs::create_symlink("../outside/secret", dir.Path("root/outside-file"));
    fs::create_symlink("missing", dir.Path("root/dangling"));
    fs::create_symlink("self", dir.Path("root/self"));
    OsFs os;

    std::vector<std::string> seen;
    Status walked =
        WalkBeneath(os, dir.Path("root"), [&](const std::string& path, const HostEntry* e, const Error* err) {
            std::string rel = path.substr(dir.Path("root").size());
            if (err) {
                seen.push_back("error " + rel);
            } else if (e->keptLink) {
                seen.push_back("link " + rel + " -> " + e->info.linkTarget);
            } else {
                seen.push_back((e->info.IsDir() ? "dir " : "file ") + rel + " @ " +
                               e->source.substr(dir.path().size()));
            }
            return Ok();
        });
    ASSERT_TRUE(walked) << walked.error().message();
    EXPECT_THAT(seen, ElementsAre("dir  @ /root", "dir /a @ /root/a", "file /a/file @ /root/a/file",
                                  "link /dangling -> missing", "dir /inside-dir @ /root/a",
                                  "file /inside-dir/file @ /root/a/file", "file /inside-file @ /root/a/file",
                                  "link /outside-dir -> " + dir.Path("outside"),
                                  "link /outside-file -> ../outside/secret", "link /self -> self"));
}

}  // namespace
}  // namespace gvx::world
