// What only the in-memory file system shows: its name, path handling, permission checks,
// handles that outlive their entry, and concurrent use.

#include <fcntl.h>

#include <atomic>
#include <thread>

#include <gmock/gmock.h>

#include "world/support/fs_envs.h"

namespace gvx::world {
namespace {

using ::testing::ElementsAre;

// Checks what only the in-memory file system does, through its own calls and the shared helpers
// (WriteFile, ReadFile, ReadDirNames, Walk, Glob). Each test builds a fresh MemMapFs, so no state
// carries from one test to the next. The tests cover a root that starts empty with mode 0755,
// paths that are cleaned and taken from the root, modes stored with no umask, device and inode
// numbers, permission checks that stay off until asked for, and handles that keep working after
// their entry and the file system are gone. The last test has many threads share one instance and
// one append handle.
TEST(MemMapFs, NameAndEmptyRoot) {
    MemMapFs fs;
    EXPECT_EQ(fs.Name(), "MemMapFS");
    auto root = fs.Stat("/");
    ASSERT_TRUE(root);
    EXPECT_TRUE(root->IsDir());
    EXPECT_EQ(root->name, "/");
    EXPECT_EQ(root->perm, 0755u);
    auto names = ReadDirNames(fs, "/");
    ASSERT_TRUE(names);
    EXPECT_TRUE(names->empty());
    EXPECT_NE(dynamic_cast<Lstater*>(&fs), nullptr);
}

TEST(MemMapFs, PathsAreCleanedAndTakenFromTheRoot) {
    MemMapFs fs;
    // Doubled slashes, a dot segment and a trailing slash are cleaned away, so this makes /a, /a/b
    // and /a/b/c.
    ASSERT_TRUE(fs.MkdirAll("a//b/./c/", 0755));
    EXPECT_TRUE(fs.Stat("/a/b/c"));
    // The .. is resolved on the text: /a/b/../b is /a/b, so the file lands in the folder just
    // made.
    ASSERT_TRUE(WriteFile(fs, "/a/b/../b/c/f.txt", "x", 0644));
    // A relative path is taken from the root.
    auto data = ReadFile(fs, "a/b/c/f.txt");
    ASSERT_TRUE(data);
    EXPECT_EQ(*data, "x");
    // Going above the root stays at the root, so /../a is /a.
    EXPECT_TRUE(fs.Stat("/../a"));
    auto info = fs.Stat("/a/b/c/f.txt");
    ASSERT_TRUE(info);
    EXPECT_EQ(info->name, "f.txt");
    // A trailing slash asks for a folder, so on a file it gives ENOTDIR instead of the file's
    // status.
    EXPECT_EQ(fs.Stat("/a/b/c/f.txt/").error().errnum(), ENOTDIR);
    // The empty path is not cleaned to the root; it is reported as not existing.
    EXPECT_TRUE(fs.Stat("").error().IsNotExist());
    // A path ending in a slash cannot be created as a file, even though /a/new does not exist.
    EXPECT_EQ(fs.OpenFile("/a/new/", O_RDWR | O_CREAT, 0644).error().errnum(), EISDIR);
}

TEST(MemMapFs, NewEntriesHaveNoUmaskAndRootOwner) {
    MemMapFs fs;
    auto f = fs.Create("/f");
    ASSERT_TRUE(f);
    ASSERT_TRUE((*f)->Close());
    auto info = fs.Stat("/f");
    ASSERT_TRUE(info);
    // Create asks for 0666 and the mode is stored as given, since no umask clears any bits.
    EXPECT_EQ(info->perm, 0666u);
    EXPECT_EQ(info->uid, 0u);
    EXPECT_EQ(info->gid, 0u);
    ASSERT_TRUE(fs.Mkdir("/d", 0777));
    // Mkdir keeps every bit it is given, 0777 here.
    EXPECT_EQ(fs.Stat("/d")->perm, 0777u);
}

TEST(MemMapFs, EveryEntryAndInstanceIsIdentifiedApart) {
    MemMapFs a;
    MemMapFs b;
    ASSERT_TRUE(a.MkdirAll("/x/y", 0755));
    ASSERT_TRUE(b.MkdirAll("/x/y", 0755));
    auto ax = a.Stat("/x");
    auto ay = a.Stat("/x/y");
    auto bx = b.Stat("/x");
    EXPECT_EQ(ax->dev, ay->dev);
    EXPECT_NE(ax->ino, ay->ino);
    // Each instance gets its own device number, so dev and ino together tell entries of two
    // instances apart.
    EXPECT_NE(ax->dev, bx->dev);
    // Identity survives a rename.
    ASSERT_TRUE(a.Rename("/x/y", "/x/z"));
    EXPECT_EQ(a.Stat("/x/z")->ino, ay->ino);
}

TEST(MemMapFs, TimesFollowChanges) {
    MemMapFs fs;
    ASSERT_TRUE(fs.Mkdir("/d", 0755));
    // A time 1000 seconds after the clock's epoch, so any later change compares greater.
    TimePoint past = TimePoint(std::chrono::seconds(1000));
    ASSERT_TRUE(fs.Chtimes("/d", past, past));
    ASSERT_TRUE(WriteFile(fs, "/d/f", "x", 0644));
    EXPECT_GT(fs.Stat("/d")->modTime, past);  // adding an entry changes the folder
    ASSERT_TRUE(fs.Chtimes("/d/f", past, past));
    auto f = fs.OpenFile("/d/f", O_WRONLY | O_APPEND, 0);
    ASSERT_TRUE(f);
    ASSERT_TRUE((*f)->Write("y"));
    ASSERT_TRUE((*f)->Close());
    // A write through an open handle moves the file's time, not only WriteFile.
    EXPECT_GT(fs.Stat("/d/f")->modTime, past);
}

TEST(MemMapFs, HandlesOutliveTheirEntry) {
    // Declared outside the block so that the handle outlives both its entry and the MemMapFs that
    // made it.
    FilePtr handle;
    {
        MemMapFs fs;
        ASSERT_TRUE(WriteFile(fs, "/f", "content", 0644));
        auto f = fs.OpenFile("/f", O_RDWR, 0);
        ASSERT_TRUE(f);
        handle = *f;
        ASSERT_TRUE(fs.Rename("/f", "/g"));
        // The offset is still 0, so the one byte overwrites the first character: content becomes
        // Content.
        ASSERT_TRUE(handle->Write("C"));
        auto data = ReadFile(fs, "/g");
        ASSERT_TRUE(data);
        EXPECT_EQ(*data, "Content");
        ASSERT_TRUE(fs.Remove("/g"));
        EXPECT_FALSE(fs.Stat("/g"));
    }
    // Removed, and the file system gone: the handle still reads and writes its entry.
    ASSERT_TRUE(handle->Seek(0, SEEK_SET));
    auto data = ReadAll(*handle);
    ASSERT_TRUE(data);
    EXPECT_EQ(*data, "Content");
    // The handle keeps the name it was opened with, not the name it was renamed to.
    EXPECT_EQ(handle->Name(), "/f");
    ASSERT_TRUE(handle->Close());
}

TEST(MemMapFs, RemovalEdgeCases) {
    MemMapFs fs;
    ASSERT_TRUE(fs.MkdirAll("/a/b", 0755));
    auto root = fs.RemoveAll("/");
    ASSERT_FALSE(root);
    EXPECT_EQ(root.error().errnum(), EBUSY);
    EXPECT_TRUE(fs.Stat("/a/b"));  // nothing was removed
    // Remove and Rename of the root fail too; only the failure is checked, not which error.
    EXPECT_FALSE(fs.Remove("/"));
    EXPECT_FALSE(fs.Rename("/", "/x"));
}

TEST(MemMapFs, PermissionChecksWhenAsked) {
    MemMapFs fs;
    ASSERT_TRUE(fs.MkdirAll("/top/locked", 0755));
    ASSERT_TRUE(WriteFile(fs, "/top/locked/secret", "s", 0644));
    ASSERT_TRUE(WriteFile(fs, "/top/wo", "w", 0200));
    ASSERT_TRUE(fs.Mkdir("/top/ro", 0555));
    // The folder loses every bit while the file inside keeps 0644, so only the folder blocks
    // access.
    ASSERT_TRUE(fs.Chmod("/top/locked", 0));
    // Off: like root, everything is allowed.
    EXPECT_TRUE(ReadFile(fs, "/top/locked/secret"));
    EXPECT_TRUE(ReadFile(fs, "/top/wo"));
    fs.SetPermissionChecks(true);
    auto secret = ReadFile(fs, "/top/locked/secret");
    ASSERT_FALSE(secret);
    EXPECT_EQ(secret.error().errnum(), EACCES);
    // The error text gives the operation and the path as the caller wrote it.
    EXPECT_EQ(testing::Text(secret.error()), "open /top/locked/secret: permission denied");
    // Reaching an entry needs search permission on its folder, so even Stat fails.
    EXPECT_EQ(fs.Stat("/top/locked/secret").error().errnum(), EACCES);
    EXPECT_EQ(ReadDirNames(fs, "/top/locked").error().errnum(), EACCES);
    // The locked folder itself can be stat'ed, since its parent /top is 0755.
    EXPECT_TRUE(fs.Stat("/top/locked"));
    EXPECT_EQ(ReadFile(fs, "/top/wo").error().errnum(), EACCES);
    EXPECT_TRUE(WriteFile(fs, "/top/wo", "w2", 0644));
    // 0555 has no write bit, so nothing can be added to the folder, neither a file nor a folder.
    EXPECT_EQ(WriteFile(fs, "/top/ro/new", "x", 0644).error().errnum(), EACCES);
    EXPECT_EQ(fs.Mkdir("/top/ro/new", 0755).error().errnum(), EACCES);
    EXPECT_EQ(fs.RemoveAll("/top/locked").error().errnum(), EACCES);
    // A file made read-only by its own creation may still be written through that open.
    auto f = fs.OpenFile("/top/readonly", O_RDWR | O_CREAT, 0444);
    ASSERT_TRUE(f);
    EXPECT_TRUE((*f)->Write("ok"));
    ASSERT_TRUE((*f)->Close());
    // A later open is checked against the stored 0444 and refused.
    EXPECT_EQ(fs.OpenFile("/top/readonly", O_WRONLY, 0).error().errnum(), EACCES);
    fs.SetPermissionChecks(false);
    // With checks off again the same RemoveAll succeeds, so the earlier failure came only from the
    // checks.
    EXPECT_TRUE(fs.RemoveAll("/top/locked"));
}

TEST(MemMapFs, WalkReportsAnUnreadableFolderOnceAndGoesOn) {
    MemMapFs fs;
    ASSERT_TRUE(fs.MkdirAll("/top/locked", 0755));
    ASSERT_TRUE(WriteFile(fs, "/top/locked/secret", "s", 0644));
    ASSERT_TRUE(fs.Mkdir("/top/open", 0755));
    ASSERT_TRUE(WriteFile(fs, "/top/open/f", "f", 0644));
    ASSERT_TRUE(fs.Chmod("/top/locked", 0));
    fs.SetPermissionChecks(true);
    std::vector<std::string> seen;
    auto walk = [&](bool skipOnError) {
        seen.clear();
        return Walk(fs, "/top", [&](const std::string& path, const FileInfo* info, const Error* err) -> Status {
            if (err == nullptr) {
                seen.push_back(path);
                return Ok();
            }
            // A non-null info marks a folder whose status was read but whose listing failed; a
            // null info means the entry's status could not be read.
            seen.push_back(path + (info != nullptr && info->IsDir() ? " dir" : " ?") + ": " + testing::Text(*err));
            return skipOnError ? Status(SkipDir()) : Status(*err);
        });
    };
    // The collectors' way: a permission error on a folder skips it, the walk goes on.
    ASSERT_TRUE(walk(true));
    // The locked folder appears once as a plain entry and once with its listing error, then the
    // walk goes on to /top/open.
    EXPECT_THAT(seen, ElementsAre("/top", "/top/locked", "/top/locked dir: open /top/locked: permission denied",
                                  "/top/open", "/top/open/f"));
    // Returning the error ends the walk with it.
    Status stopped = walk(false);
    ASSERT_FALSE(stopped);
    EXPECT_EQ(stopped.error().errnum(), EACCES);
    // The walk stops at the error and returns it, so /top/open is never visited.
    EXPECT_THAT(seen, ElementsAre("/top", "/top/locked", "/top/locked dir: open /top/locked: permission denied"));
    // Without search permission, the entries of a readable folder have no status.
    ASSERT_TRUE(fs.Chmod("/top/locked", 0400));
    ASSERT_TRUE(walk(true));
    EXPECT_THAT(seen,
                ElementsAre("/top", "/top/locked", "/top/locked/secret ?: lstat /top/locked/secret: permission denied",
                            "/top/open", "/top/open/f"));
}

TEST(MemMapFs, ConcurrentUse) {
    MemMapFs fs;
    ASSERT_TRUE(fs.Mkdir("/shared", 0755));
    // One append handle shared by all threads; the final size shows whether any write was lost.
    auto log = fs.OpenFile("/shared/log", O_WRONLY | O_CREAT | O_APPEND, 0644);
    ASSERT_TRUE(log);
    FilePtr shared = *log;
    constexpr int kThreads = 8;
    constexpr int kRounds = 60;
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            // t % 3 puts up to three threads in each t folder, so their MkdirAll calls race on
            // shared parents: threads 1, 4 and 7 all make /work/t1.
            const std::string dir = "/work/t" + std::to_string(t % 3) + "/n" + std::to_string(t);
            for (int i = 0; i < kRounds; ++i) {
                if (!fs.MkdirAll(dir, 0755)) ++failures;
                const std::string file = dir + "/f" + std::to_string(i % 5);
                if (!WriteFile(fs, file, std::string(10, static_cast<char>('a' + t)), 0644)) ++failures;
                auto data = ReadFile(fs, file);
                if (!data || data->size() != 10) ++failures;
                if (!shared->Write("0123456789")) ++failures;
                // Every eighth round a glob and a full walk read the tree while other threads
                // change it; their results are ignored.
                if (i % 8 == 0) {
                    (void)Glob(fs, "/work/*/*/f?");
                    (void)Walk(fs, "/work", [](const std::string&, const FileInfo*, const Error*) { return Ok(); });
                }
                // Only this thread uses dir, so removing f0 cannot break its own write-then-read.
                if (i % 7 == 0) (void)fs.RemoveAll(dir + "/f0");
                (void)fs.Stat("/shared/log");
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(failures.load(), 0);
    ASSERT_TRUE(shared->Close());
    auto info = fs.Stat("/shared/log");
    ASSERT_TRUE(info);
    // Every write appends ten bytes: 8 threads × 60 rounds × 10 = 4800 bytes.
    EXPECT_EQ(info->size, int64_t{kThreads} * kRounds * 10);
}

}  // namespace
}  // namespace gvx::world
