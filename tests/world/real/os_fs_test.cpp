// What only the real host's file system shows: symbolic links, O_NOFOLLOW, file types,
// permission errors for an unprivileged user, and RealWorld.

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gmock/gmock.h>

#include "world/real/real_world.h"
#include "world/support/fs_envs.h"
#include "world/world.h"

namespace gvx::world::testing {
namespace {

using ::testing::ElementsAre;

// Forwards only the FileSystem interface, as a Config does: no LstatIfPossible.
class PlainFs : public FileSystem {
public:
    explicit PlainFs(FileSystem& inner) : inner_(inner) {}
    Status Chmod(const std::string& p, uint32_t m) override { return inner_.Chmod(p, m); }
    Status Chown(const std::string& p, int u, int g) override { return inner_.Chown(p, u, g); }
    Status Chtimes(const std::string& p, TimePoint a, TimePoint m) override { return inner_.Chtimes(p, a, m); }
    Result<FilePtr> Create(const std::string& p) override { return inner_.Create(p); }
    Status Mkdir(const std::string& p, uint32_t m) override { return inner_.Mkdir(p, m); }
    Status MkdirAll(const std::string& p, uint32_t m) override { return inner_.MkdirAll(p, m); }
    std::string Name() const override { return inner_.Name(); }
    Result<FilePtr> Open(const std::string& p) override { return inner_.Open(p); }
    Result<FilePtr> OpenFile(const std::string& p, int f, uint32_t m) override { return inner_.OpenFile(p, f, m); }
    Status Remove(const std::string& p) override { return inner_.Remove(p); }
    Status RemoveAll(const std::string& p) override { return inner_.RemoveAll(p); }
    Status Rename(const std::string& a, const std::string& b) override { return inner_.Rename(a, b); }
    Result<FileInfo> Stat(const std::string& p) override { return inner_.Stat(p); }

private:
    FileSystem& inner_;
};

class OsFsTest : public FsTest<OsFsEnv> {
protected:
    void Link(const std::string& target, const std::string& rel) {
        ASSERT_EQ(symlink(target.c_str(), P(rel).c_str()), 0) << strerror(errno);
    }
    std::vector<std::string> WalkNames(FileSystem& fs, const std::string& root) {
        std::vector<std::string> seen;
        Status s = Walk(fs, root, [&](const std::string& path, const FileInfo* info, const Error* err) -> Status {
            std::string rel = path.substr(P("").size());
            if (err != nullptr) {
                seen.push_back(rel + "!" + std::string(info ? "info" : "noinfo") + ":" + std::to_string(err->errnum()));
            } else {
                const char* kind = info->IsSymlink() ? "@" : info->IsDir() ? "/" : "";
                seen.push_back(rel + kind);
            }
            return Ok();
        });
        EXPECT_TRUE(s) << s.error().message();
        return seen;
    }
};

TEST_F(OsFsTest, Name) {
    EXPECT_EQ(fs().Name(), "OsFs");
    EXPECT_NE(dynamic_cast<Lstater*>(&fs()), nullptr);
}

TEST_F(OsFsTest, OpenFileWithNoFollowRefusesALink) {
    Put("target.txt", "t");
    Link(P("target.txt"), "link.txt");
    auto refused = fs().OpenFile(P("link.txt"), O_RDONLY | O_NOFOLLOW, 0);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().errnum(), ELOOP);
    EXPECT_EQ(Text(refused.error()), "open " + P("link.txt") + ": too many levels of symbolic links");
    auto followed = fs().OpenFile(P("link.txt"), O_RDONLY, 0);
    ASSERT_TRUE(followed);
    ASSERT_TRUE((*followed)->Close());
    EXPECT_TRUE(fs().OpenFile(P("target.txt"), O_RDONLY | O_NOFOLLOW, 0));
}

TEST_F(OsFsTest, StatFollowsLinksLstatDoesNot) {
    Put("target.txt", "abc");
    Link("target.txt", "link.txt");
    Link("nowhere", "dangling");
    auto st = fs().Stat(P("link.txt"));
    ASSERT_TRUE(st);
    EXPECT_TRUE(st->IsRegular());
    EXPECT_EQ(st->size, 3);
    EXPECT_EQ(st->name, "link.txt");
    auto lst = env.fs.LstatIfPossible(P("link.txt"));
    ASSERT_TRUE(lst);
    EXPECT_TRUE(lst->IsSymlink());
    EXPECT_TRUE(fs().Stat(P("dangling")).error().IsNotExist());
    EXPECT_TRUE(env.fs.LstatIfPossible(P("dangling")));
    EXPECT_EQ(Text(env.fs.LstatIfPossible(P("nope")).error()), "lstat " + P("nope") + ": no such file or directory");
}

TEST_F(OsFsTest, FileTypesAndModeBits) {
    ASSERT_EQ(mkfifo(P("fifo").c_str(), 0600), 0);
    auto fifo = fs().Stat(P("fifo"));
    ASSERT_TRUE(fifo);
    EXPECT_EQ(fifo->type, FileType::NamedPipe);
    auto null = fs().Stat("/dev/null");
    ASSERT_TRUE(null);
    EXPECT_EQ(null->type, FileType::CharDevice);
    ASSERT_TRUE(fs().Mkdir(P("g"), 0755));
    ASSERT_EQ(chmod(P("g").c_str(), 02775), 0);
    EXPECT_EQ(fs().Stat(P("g"))->perm, 02775u);
    Put("own", "x");
    auto own = fs().Stat(P("own"));
    ASSERT_TRUE(own);
    EXPECT_EQ(own->uid, geteuid());
    EXPECT_EQ(own->gid, getegid());
    struct stat st {};
    ASSERT_EQ(stat(P("own").c_str(), &st), 0);
    EXPECT_EQ(own->ino, st.st_ino);
    EXPECT_EQ(own->dev, st.st_dev);
}

TEST_F(OsFsTest, CreateAppliesTheUmask) {
    mode_t old = umask(022);
    auto f = fs().Create(P("u"));
    umask(old);
    ASSERT_TRUE(f);
    ASSERT_TRUE((*f)->Close());
    EXPECT_EQ(fs().Stat(P("u"))->perm, 0644u);
}

TEST_F(OsFsTest, RemoveAllDoesNotFollowLinks) {
    Put("outside/keep.txt", "keep");
    Put("tree/inner/file", "x");
    Link(P("outside"), "tree/to-outside");
    Link(P("outside"), "tree/inner/also-outside");
    Link(P("outside"), "top-link");
    // A link given directly: the link goes, the target stays.
    ASSERT_TRUE(fs().RemoveAll(P("top-link")));
    EXPECT_FALSE(env.fs.LstatIfPossible(P("top-link")));
    EXPECT_EQ(Get("outside/keep.txt"), "keep");
    // Links inside the tree: removed themselves, never descended into.
    ASSERT_TRUE(fs().RemoveAll(P("tree")));
    EXPECT_FALSE(env.fs.LstatIfPossible(P("tree")));
    EXPECT_EQ(Get("outside/keep.txt"), "keep");
}

TEST_F(OsFsTest, RemoveAllOfADeepTree) {
    std::string rel = "deep";
    for (int i = 0; i < 40; ++i) rel += "/level" + std::to_string(i);
    Put(rel + "/f", "x");
    ASSERT_TRUE(fs().RemoveAll(P("deep")));
    EXPECT_FALSE(fs().Stat(P("deep")));
}

TEST_F(OsFsTest, MkdirAllThroughALinkToAFolder) {
    ASSERT_TRUE(fs().Mkdir(P("real"), 0755));
    Link(P("real"), "alias");
    EXPECT_TRUE(fs().MkdirAll(P("alias"), 0755));
    EXPECT_TRUE(fs().MkdirAll(P("alias/x/y"), 0755));
    EXPECT_TRUE(fs().Stat(P("real/x/y")));
}

TEST_F(OsFsTest, WalkWithLstaterDoesNotFollowLinks) {
    Put("a/file", "f");
    Put("b/inner", "i");
    Link(P("b"), "a/to-b");
    Link(P("a/file"), "a/to-file");
    Link("nowhere", "a/dangling");
    EXPECT_THAT(WalkNames(fs(), P("a")), ElementsAre("/a/", "/a/dangling@", "/a/file", "/a/to-b@", "/a/to-file@"));
}

TEST_F(OsFsTest, WalkThroughPlainFileSystemFollowsLinks) {
    Put("a/file", "f");
    Put("b/inner", "i");
    Link(P("b"), "a/to-b");
    Link(P("a/file"), "a/to-file");
    Link("nowhere", "a/dangling");
    PlainFs plain(fs());
    EXPECT_THAT(WalkNames(plain, P("a")), ElementsAre("/a/", "/a/dangling!noinfo:" + std::to_string(ENOENT), "/a/file",
                                                      "/a/to-b/", "/a/to-b/inner", "/a/to-file"));
}

TEST_F(OsFsTest, GlobExaminesWithLstatWhenOffered) {
    Link("nowhere", "dangling");
    auto withLstat = Glob(fs(), P("dangling"));
    ASSERT_TRUE(withLstat);
    EXPECT_THAT(*withLstat, ElementsAre(P("dangling")));
    PlainFs plain(fs());
    auto withStat = Glob(plain, P("dangling"));
    ASSERT_TRUE(withStat);
    EXPECT_TRUE(withStat->empty());
}

// Root reads every folder, so as root the walk runs in a child that has become the user nobody
// first (the way the tests are run in CI and by the README); as any other user it runs here.
TEST_F(OsFsTest, WalkReportsAnUnreadableFolderOnce) {
    Put("top/locked/secret", "s");
    Put("top/open/f", "f");
    const std::vector<std::string> expected{"/top/", "/top/locked/", "/top/locked!info:" + std::to_string(EACCES),
                                            "/top/open/", "/top/open/f"};
    ASSERT_EQ(chmod(P("").c_str(), 0755), 0);  // the temporary folder is the owner's only
    ASSERT_EQ(chmod(P("top/locked").c_str(), 0), 0);
    if (geteuid() != 0) {
        EXPECT_EQ(WalkNames(fs(), P("top")), expected);
    } else {
        ::testing::FLAGS_gtest_death_test_style = "threadsafe";
        auto walkAsNobody = [&] {
            if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) return 2;
            std::vector<std::string> seen = WalkNames(fs(), P("top"));
            if (seen == expected) return 0;
            std::fprintf(stderr, "walked: %s\n", ::testing::PrintToString(seen).c_str());
            return 1;
        };
        EXPECT_EXIT(std::_Exit(walkAsNobody()), ::testing::ExitedWithCode(0), "");
    }
    ASSERT_EQ(chmod(P("top/locked").c_str(), 0755), 0);
}

TEST(RealWorld, IsOneOsFsBackedHost) {
    WorldPtr a = RealWorld();
    WorldPtr b = RealWorld();
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a.get(), b.get());
    EXPECT_EQ(a->Name(), "OsFs");
    EXPECT_NE(dynamic_cast<Lstater*>(a.get()), nullptr);
    gvx::testsupport::TempDir dir;
    ASSERT_TRUE(WriteFile(*a, dir.Path("f"), "via world", 0644));
    auto data = ReadFile(*a, dir.Path("f"));
    ASSERT_TRUE(data);
    EXPECT_EQ(*data, "via world");
    ASSERT_EQ(symlink("f", dir.Path("l").c_str()), 0);
    auto l = dynamic_cast<Lstater*>(a.get())->LstatIfPossible(dir.Path("l"));
    ASSERT_TRUE(l);
    EXPECT_TRUE(l->IsSymlink());
    EXPECT_TRUE(a->RemoveAll(dir.Path("nothing-here")));
}

}  // namespace
}  // namespace gvx::world::testing
