// One behaviour table for both file systems: OsFs in a temporary folder and MemMapFs.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <set>

#include "world/support/fs_envs.h"

namespace gvx::world::testing {
namespace {

// Typed fixture: each TYPED_TEST below runs once per environment in FsEnvs. P builds a path under
// the test's root folder, and Put and Get write and read whole files there.
template <typename Env>
class FsBehaviour : public FsTest<Env> {};
TYPED_TEST_SUITE(FsBehaviour, FsEnvs, EnvNames);

// Reads at most n bytes in a single Read call and shrinks the buffer to the count returned. On an
// error the expectation fails and the result is empty, so an empty string means end of file only
// when no failure was reported.
std::string ReadN(File& f, size_t n) {
    std::string buf(n, '\0');
    auto r = f.Read(buf.data(), n);
    EXPECT_TRUE(r) << r.error().message();
    buf.resize(r ? *r : 0);
    return buf;
}

TYPED_TEST(FsBehaviour, CreateWriteSeekRead) {
    auto f = this->fs().Create(this->P("a.txt"));
    ASSERT_TRUE(f) << f.error().message();
    EXPECT_EQ((*f)->Name(), this->P("a.txt"));
    auto w = (*f)->Write("hello world");
    ASSERT_TRUE(w);
    // "hello world" is 11 bytes.
    EXPECT_EQ(*w, 11u);
    // Writing leaves the offset at 11, so without this seek the next read would return end of
    // file.
    auto pos = (*f)->Seek(0, SEEK_SET);
    ASSERT_TRUE(pos);
    EXPECT_EQ(*pos, 0);
    EXPECT_EQ(ReadN(**f, 100), "hello world");
    EXPECT_EQ(ReadN(**f, 100), "");  // end of file
    pos = (*f)->Seek(6, SEEK_SET);
    ASSERT_TRUE(pos);
    // Offset 6 yields bytes 6 to 8, "wor", and leaves the offset at 9, which the SEEK_CUR 0 call
    // reports.
    EXPECT_EQ(ReadN(**f, 3), "wor");
    pos = (*f)->Seek(0, SEEK_CUR);
    ASSERT_TRUE(pos);
    EXPECT_EQ(*pos, 9);
    // SEEK_END with -5 on an 11-byte file gives 11 - 5 = 6.
    pos = (*f)->Seek(-5, SEEK_END);
    ASSERT_TRUE(pos);
    EXPECT_EQ(*pos, 6);
    // A negative absolute offset is refused.
    EXPECT_FALSE((*f)->Seek(-1, SEEK_SET));
    auto info = (*f)->Stat();
    ASSERT_TRUE(info);
    // Stat on a handle reports only the base name, not the full path given to Create.
    EXPECT_EQ(info->name, "a.txt");
    EXPECT_EQ(info->size, 11);
    EXPECT_TRUE(info->IsRegular());
    EXPECT_TRUE((*f)->Sync());
    EXPECT_TRUE((*f)->Close());
}

TYPED_TEST(FsBehaviour, WriteAfterEndFillsWithZeros) {
    auto f = this->fs().Create(this->P("gap"));
    ASSERT_TRUE(f);
    // The offset goes past the end of the empty file; writing one byte at offset 3 makes the file
    // 4 bytes long.
    ASSERT_TRUE((*f)->Seek(3, SEEK_SET));
    ASSERT_TRUE((*f)->Write("x"));
    ASSERT_TRUE((*f)->Close());
    // The length 4 is passed explicitly because the literal holds NUL bytes; without it the string
    // would end at the first one.
    EXPECT_EQ(this->Get("gap"), std::string("\0\0\0x", 4));
}

TYPED_TEST(FsBehaviour, CreateTruncatesAnExistingFile) {
    this->Put("t.txt", "long content");
    auto f = this->fs().Create(this->P("t.txt"));
    ASSERT_TRUE(f);
    // Stat through the file system while the handle is still open already reports size 0, so
    // truncation happens at Create, not at Close.
    auto info = this->fs().Stat(this->P("t.txt"));
    ASSERT_TRUE(info);
    EXPECT_EQ(info->size, 0);
    ASSERT_TRUE((*f)->Write("new"));
    ASSERT_TRUE((*f)->Close());
    EXPECT_EQ(this->Get("t.txt"), "new");
}

TYPED_TEST(FsBehaviour, CreateNeedsTheParentFolder) {
    auto f = this->fs().Create(this->P("missing/a.txt"));
    ASSERT_FALSE(f);
    EXPECT_TRUE(f.error().IsNotExist()) << f.error().message();
    // Text gives the error as "op path: reason".
    EXPECT_EQ(Text(f.error()), "open " + this->P("missing/a.txt") + ": no such file or directory");
}

TYPED_TEST(FsBehaviour, OpenFileFlags) {
    // Every step below works on this one file and depends on the content the step before left:
    // "abc", then "abcde", then "Xbcde", then empty.
    const std::string p = this->P("flags.txt");
    // O_EXCL: a new file is made, an existing one refused.
    auto f = this->fs().OpenFile(p, O_WRONLY | O_CREAT | O_EXCL, 0600);
    ASSERT_TRUE(f) << f.error().message();
    ASSERT_TRUE((*f)->Write("abc"));
    ASSERT_TRUE((*f)->Close());
    auto again = this->fs().OpenFile(p, O_WRONLY | O_CREAT | O_EXCL, 0600);
    ASSERT_FALSE(again);
    EXPECT_TRUE(again.error().IsExist()) << again.error().message();
    EXPECT_EQ(Text(again.error()), "open " + p + ": file exists");

    // O_APPEND: writes go to the end whatever the offset.
    f = this->fs().OpenFile(p, O_WRONLY | O_APPEND, 0);
    ASSERT_TRUE(f);
    // Under O_APPEND this seek to 0 has no effect on where the next write lands.
    ASSERT_TRUE((*f)->Seek(0, SEEK_SET));
    ASSERT_TRUE((*f)->Write("de"));
    ASSERT_TRUE((*f)->Close());
    EXPECT_EQ(this->Get("flags.txt"), "abcde");

    // Without O_TRUNC an open for writing overwrites in place.
    f = this->fs().OpenFile(p, O_WRONLY, 0);
    ASSERT_TRUE(f);
    // The "X" overwrites byte 0 only and the length stays 5.
    ASSERT_TRUE((*f)->Write("X"));
    ASSERT_TRUE((*f)->Close());
    EXPECT_EQ(this->Get("flags.txt"), "Xbcde");

    // O_TRUNC empties it.
    f = this->fs().OpenFile(p, O_RDWR | O_TRUNC, 0);
    ASSERT_TRUE(f);
    // The read comes straight after opening, at offset 0, so an empty result shows O_TRUNC emptied
    // the file.
    EXPECT_EQ(ReadN(**f, 10), "");
    ASSERT_TRUE((*f)->Close());

    // The access mode is enforced.
    f = this->fs().OpenFile(p, O_RDONLY, 0);
    ASSERT_TRUE(f);
    // Writing through a read-only handle fails, and the next block checks that reading through a
    // write-only handle fails.
    EXPECT_FALSE((*f)->Write("no"));
    ASSERT_TRUE((*f)->Close());
    f = this->fs().OpenFile(p, O_WRONLY, 0);
    ASSERT_TRUE(f);
    char c;
    EXPECT_FALSE((*f)->Read(&c, 1));
    ASSERT_TRUE((*f)->Close());

    // Without O_CREAT a missing file is not made.
    auto missing = this->fs().OpenFile(this->P("nope"), O_RDWR, 0644);
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().IsNotExist());
}

TYPED_TEST(FsBehaviour, OpenFileUsesThePermission) {
    auto f = this->fs().OpenFile(this->P("p.txt"), O_WRONLY | O_CREAT, 0600);
    ASSERT_TRUE(f);
    ASSERT_TRUE((*f)->Close());
    auto info = this->fs().Stat(this->P("p.txt"));
    ASSERT_TRUE(info);
    // The mode given to OpenFile with O_CREAT is the permission Stat reports.
    EXPECT_EQ(info->perm, 0600u);
}

TYPED_TEST(FsBehaviour, ClosedHandlesFail) {
    auto f = this->fs().Create(this->P("c.txt"));
    ASSERT_TRUE(f);
    ASSERT_TRUE((*f)->Close());
    // A second Close fails with its own message naming the op and path; every later call on the
    // handle must fail too.
    auto again = (*f)->Close();
    ASSERT_FALSE(again);
    EXPECT_EQ(Text(again.error()), "close " + this->P("c.txt") + ": file already closed");
    char c;
    EXPECT_FALSE((*f)->Read(&c, 1));
    EXPECT_FALSE((*f)->Write("x"));
    EXPECT_FALSE((*f)->Seek(0, SEEK_SET));
    EXPECT_FALSE((*f)->Stat());
    EXPECT_FALSE((*f)->Readdir());
}

TYPED_TEST(FsBehaviour, FoldersOpenAndList) {
    // Put makes the missing folder "d", which the Mkdir of "d/sub" below relies on.
    this->Put("d/one", "1");
    this->Put("d/two", "22");
    ASSERT_TRUE(this->fs().Mkdir(this->P("d/sub"), 0755));
    auto d = this->fs().Open(this->P("d"));
    ASSERT_TRUE(d) << d.error().message();
    auto entries = (*d)->Readdir();
    ASSERT_TRUE(entries);
    // A set is used because this test does not depend on Readdir's order. Sizes are checked only
    // for "two" (2 bytes), and only "sub" is checked as a folder.
    std::set<std::string> names;
    for (const auto& e : *entries) {
        names.insert(e.name);
        if (e.name == "two") {
            EXPECT_EQ(e.size, 2);
        }
        if (e.name == "sub") {
            EXPECT_TRUE(e.IsDir());
        }
    }
    EXPECT_EQ(names, (std::set<std::string>{"one", "sub", "two"}));
    char c;
    // A folder handle gives no bytes to Read.
    EXPECT_FALSE((*d)->Read(&c, 1));
    ASSERT_TRUE((*d)->Close());
    // A folder cannot be opened for writing; a file cannot be listed.
    EXPECT_FALSE(this->fs().OpenFile(this->P("d"), O_RDWR, 0));
    auto f = this->fs().Open(this->P("d/one"));
    ASSERT_TRUE(f);
    // Listing a file's handle is refused.
    EXPECT_FALSE((*f)->Readdir());
    ASSERT_TRUE((*f)->Close());
}

TYPED_TEST(FsBehaviour, MkdirAndMkdirAll) {
    ASSERT_TRUE(this->fs().Mkdir(this->P("m"), 0700));
    auto info = this->fs().Stat(this->P("m"));
    ASSERT_TRUE(info);
    EXPECT_TRUE(info->IsDir());
    // The mode passed to Mkdir is the permission Stat reports.
    EXPECT_EQ(info->perm, 0700u);
    auto again = this->fs().Mkdir(this->P("m"), 0700);
    ASSERT_FALSE(again);
    EXPECT_TRUE(again.error().IsExist());
    EXPECT_EQ(Text(again.error()), "mkdir " + this->P("m") + ": file exists");
    // Mkdir makes only the last component, so a missing parent gives a not-exist error.
    auto orphan = this->fs().Mkdir(this->P("x/y"), 0755);
    ASSERT_FALSE(orphan);
    EXPECT_TRUE(orphan.error().IsNotExist());

    // MkdirAll makes every missing parent and accepts an existing folder.
    ASSERT_TRUE(this->fs().MkdirAll(this->P("a/b/c"), 0755));
    EXPECT_TRUE(this->fs().Stat(this->P("a/b/c")));
    EXPECT_TRUE(this->fs().MkdirAll(this->P("a/b/c"), 0755));
    EXPECT_TRUE(this->fs().MkdirAll(this->P("a/b"), 0755));
    // A trailing separator is accepted as well.
    EXPECT_TRUE(this->fs().MkdirAll(this->P("a/b/c/"), 0755));
    // ... but not a file on the way.
    this->Put("a/file", "x");
    auto onFile = this->fs().MkdirAll(this->P("a/file/d"), 0755);
    ASSERT_FALSE(onFile);
    // A file in the middle of the path gives ENOTDIR.
    EXPECT_EQ(onFile.error().errnum(), ENOTDIR);
    // MkdirAll on the file itself also fails; only the failure is checked.
    EXPECT_FALSE(this->fs().MkdirAll(this->P("a/file"), 0755));
}

TYPED_TEST(FsBehaviour, Remove) {
    this->Put("r/f", "x");
    ASSERT_TRUE(this->fs().Mkdir(this->P("r/empty"), 0755));
    auto full = this->fs().Remove(this->P("r"));
    ASSERT_FALSE(full);
    // A folder that still holds entries is refused with ENOTEMPTY, so children must go first.
    EXPECT_EQ(full.error().errnum(), ENOTEMPTY);
    EXPECT_TRUE(this->fs().Remove(this->P("r/f")));
    EXPECT_TRUE(this->fs().Remove(this->P("r/empty")));
    EXPECT_TRUE(this->fs().Remove(this->P("r")));
    // Removing it a second time reports that it does not exist.
    auto missing = this->fs().Remove(this->P("r"));
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().IsNotExist());
    EXPECT_EQ(Text(missing.error()), "remove " + this->P("r") + ": no such file or directory");
}

TYPED_TEST(FsBehaviour, RemoveAll) {
    // RemoveAll treats a missing path, a missing chain of parents and the empty path as already
    // done.
    EXPECT_TRUE(this->fs().RemoveAll(this->P("never-there")));
    EXPECT_TRUE(this->fs().RemoveAll(this->P("never/there/either")));
    EXPECT_TRUE(this->fs().RemoveAll(""));
    this->Put("tree/a/b/c.txt", "c");
    this->Put("tree/a/d.txt", "d");
    this->Put("tree/e.txt", "e");
    this->Put("keep.txt", "k");
    ASSERT_TRUE(this->fs().RemoveAll(this->P("tree")));
    // The whole tree is gone, while its sibling keep.txt is left in place.
    EXPECT_TRUE(this->fs().Stat(this->P("tree")).error().IsNotExist());
    EXPECT_TRUE(this->fs().Stat(this->P("keep.txt")));
    // A single file, and a trailing separator on a folder.
    ASSERT_TRUE(this->fs().RemoveAll(this->P("keep.txt")));
    EXPECT_FALSE(this->fs().Stat(this->P("keep.txt")));
    this->Put("slash/x", "x");
    ASSERT_TRUE(this->fs().RemoveAll(this->P("slash/")));
    EXPECT_FALSE(this->fs().Stat(this->P("slash")));
    // Below a file: not a folder.
    this->Put("plain", "p");
    // A missing name below a file is an error (ENOTDIR), unlike a missing name below a missing
    // folder, which succeeded above.
    auto belowFile = this->fs().RemoveAll(this->P("plain/below"));
    ASSERT_FALSE(belowFile);
    EXPECT_EQ(belowFile.error().errnum(), ENOTDIR);
    // A path ending in "." is refused, as Go does.
    EXPECT_FALSE(this->fs().RemoveAll(this->P("sub/.")));
}

TYPED_TEST(FsBehaviour, Rename) {
    this->Put("old.txt", "content");
    ASSERT_TRUE(this->fs().Rename(this->P("old.txt"), this->P("new.txt")));
    EXPECT_TRUE(this->fs().Stat(this->P("old.txt")).error().IsNotExist());
    EXPECT_EQ(this->Get("new.txt"), "content");
    // Over an existing file: replaced.
    this->Put("other.txt", "other");
    // Renaming onto an existing file replaces it.
    ASSERT_TRUE(this->fs().Rename(this->P("other.txt"), this->P("new.txt")));
    EXPECT_EQ(this->Get("new.txt"), "other");
    // A folder moves with what it holds.
    this->Put("dir/sub/f", "f");
    ASSERT_TRUE(this->fs().Mkdir(this->P("dest"), 0755));
    // The folder "dest" must exist first; "moved" is the new name inside it.
    ASSERT_TRUE(this->fs().Rename(this->P("dir"), this->P("dest/moved")));
    EXPECT_EQ(this->Get("dest/moved/sub/f"), "f");
    EXPECT_FALSE(this->fs().Stat(this->P("dir")));
    // Errors.
    auto missing = this->fs().Rename(this->P("nope"), this->P("x"));
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().IsNotExist());
    EXPECT_EQ(Text(missing.error()), "rename " + this->P("nope") + " " + this->P("x") + ": no such file or directory");
    // A missing destination folder makes the rename fail.
    EXPECT_FALSE(this->fs().Rename(this->P("new.txt"), this->P("no/such/dir/x")));
    // Moving a folder into one of its own descendants is refused with EINVAL.
    auto intoItself = this->fs().Rename(this->P("dest"), this->P("dest/moved/inner"));
    ASSERT_FALSE(intoItself);
    EXPECT_EQ(intoItself.error().errnum(), EINVAL);
    this->Put("full/x", "x");
    auto overFull = this->fs().Rename(this->P("dest"), this->P("full"));
    ASSERT_FALSE(overFull);
    // Either errno is accepted for a non-empty destination folder, since both occur in practice.
    EXPECT_TRUE(overFull.error().errnum() == ENOTEMPTY || overFull.error().errnum() == EEXIST);
    auto fileOverDir = this->fs().Rename(this->P("new.txt"), this->P("full"));
    ASSERT_FALSE(fileOverDir);
    // A file cannot replace a folder.
    EXPECT_EQ(fileOverDir.error().errnum(), EISDIR);
}

TYPED_TEST(FsBehaviour, Chtimes) {
    this->Put("t", "x");
    using namespace std::chrono;
    // Seconds since the epoch, converted to TimePoint's own duration.
    TimePoint atime = TimePoint(duration_cast<TimePoint::duration>(seconds(1600000000)));
    // The expected value goes through the same cast as the stored one, so the check is exact at
    // TimePoint's resolution, including the sub-second part.
    TimePoint mtime = TimePoint(duration_cast<TimePoint::duration>(seconds(1650000000) + nanoseconds(123456789)));
    ASSERT_TRUE(this->fs().Chtimes(this->P("t"), atime, mtime));
    auto info = this->fs().Stat(this->P("t"));
    ASSERT_TRUE(info);
    // Only the modification time is read back.
    EXPECT_EQ(info->modTime, mtime);
    // Before the epoch too.
    TimePoint old = TimePoint(duration_cast<TimePoint::duration>(seconds(-100) + milliseconds(250)));
    ASSERT_TRUE(this->fs().Chtimes(this->P("t"), old, old));
    info = this->fs().Stat(this->P("t"));
    ASSERT_TRUE(info);
    EXPECT_EQ(info->modTime, old);
    auto missing = this->fs().Chtimes(this->P("nope"), atime, mtime);
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().IsNotExist());
}

TYPED_TEST(FsBehaviour, ChmodAndChown) {
    this->Put("m", "x");
    ASSERT_TRUE(this->fs().Chmod(this->P("m"), 0640));
    EXPECT_EQ(this->fs().Stat(this->P("m"))->perm, 0640u);
    ASSERT_TRUE(this->fs().Chmod(this->P("m"), 04750));
    // Permissions keep the setuid bit here, and the sticky bit on the folder below, not just the
    // low nine bits.
    EXPECT_EQ(this->fs().Stat(this->P("m"))->perm, 04750u);
    ASSERT_TRUE(this->fs().Mkdir(this->P("sticky"), 0755));
    ASSERT_TRUE(this->fs().Chmod(this->P("sticky"), 01777));
    EXPECT_EQ(this->fs().Stat(this->P("sticky"))->perm, 01777u);
    EXPECT_TRUE(this->fs().Chmod(this->P("nope"), 0644).error().IsNotExist());

    // Chown to the ids it already has works for anyone; -1 keeps an id.
    auto before = this->fs().Stat(this->P("m"));
    ASSERT_TRUE(before);
    // Each call sets one id to its current value and passes -1 for the other, so both ids are
    // unchanged afterwards.
    ASSERT_TRUE(this->fs().Chown(this->P("m"), static_cast<int>(before->uid), -1));
    ASSERT_TRUE(this->fs().Chown(this->P("m"), -1, static_cast<int>(before->gid)));
    auto after = this->fs().Stat(this->P("m"));
    EXPECT_EQ(after->uid, before->uid);
    EXPECT_EQ(after->gid, before->gid);
    // Changing to other ids needs root on the real file system, so there it runs only as root; the
    // other environment always runs it.
    if (!TypeParam::kReal || geteuid() == 0) {
        ASSERT_TRUE(this->fs().Chown(this->P("m"), 1234, 5678));
        after = this->fs().Stat(this->P("m"));
        EXPECT_EQ(after->uid, 1234u);
        EXPECT_EQ(after->gid, 5678u);
    }
    // A missing path is reported as not-exist even when the ids are 0.
    EXPECT_TRUE(this->fs().Chown(this->P("nope"), 0, 0).error().IsNotExist());
}

TYPED_TEST(FsBehaviour, StatErrorsAndIdentity) {
    auto missing = this->fs().Stat(this->P("no/such"));
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().IsNotExist());
    EXPECT_EQ(Text(missing.error()), "stat " + this->P("no/such") + ": no such file or directory");
    this->Put("file", "x");
    auto underFile = this->fs().Stat(this->P("file/x"));
    ASSERT_FALSE(underFile);
    // A file used as a folder gives ENOTDIR, and that is not reported as not-exist.
    EXPECT_EQ(underFile.error().errnum(), ENOTDIR);
    EXPECT_FALSE(underFile.error().IsNotExist());
    // The empty path is not a valid name to Stat.
    EXPECT_FALSE(this->fs().Stat(""));

    this->Put("other", "y");
    auto a = this->fs().Stat(this->P("file"));
    auto b = this->fs().Stat(this->P("other"));
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->name, "file");
    EXPECT_EQ(a->dev, b->dev);
    // Two files on one file system share the device but have different inode numbers.
    EXPECT_NE(a->ino, b->ino);
    auto f = this->fs().Open(this->P("file"));
    ASSERT_TRUE(f);
    auto viaHandle = (*f)->Stat();
    ASSERT_TRUE(viaHandle);
    // Stat through a handle identifies the same file as Stat by path.
    EXPECT_EQ(viaHandle->ino, a->ino);
    EXPECT_EQ(viaHandle->dev, a->dev);
    ASSERT_TRUE((*f)->Close());
    // The root of the test and its name.
    auto root = this->fs().Stat(this->P("") + "/");
    ASSERT_TRUE(root);
    EXPECT_TRUE(root->IsDir());
    // rfind with position 0 returns 0 only when the name starts with the prefix.
    EXPECT_EQ(root->name.rfind("gvx-worldfs", 0), 0u) << root->name;
    // A file named with a trailing separator is not a folder.
    EXPECT_EQ(this->fs().Stat(this->P("file") + "/").error().errnum(), ENOTDIR);
}

TYPED_TEST(FsBehaviour, WholeFileHelpers) {
    ASSERT_TRUE(WriteFile(this->fs(), this->P("w.txt"), "first version", 0640));
    EXPECT_EQ(this->Get("w.txt"), "first version");
    EXPECT_EQ(this->fs().Stat(this->P("w.txt"))->perm, 0640u);
    ASSERT_TRUE(WriteFile(this->fs(), this->P("w.txt"), "v2", 0600));
    EXPECT_EQ(this->Get("w.txt"), "v2");
    // Mode 0600 is ignored here because the file already exists.
    EXPECT_EQ(this->fs().Stat(this->P("w.txt"))->perm, 0640u);  // an existing file keeps its mode
    // 300000 bytes with one different byte, so a copy that dropped or shifted part of the data
    // would move or lose the 'q'.
    std::string big(300000, 'z');
    big[12345] = 'q';
    ASSERT_TRUE(WriteFile(this->fs(), this->P("big"), big, 0644));
    EXPECT_EQ(this->Get("big"), big);
    auto missing = ReadFile(this->fs(), this->P("missing"));
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().IsNotExist());
    // WriteFile does not make missing parent folders.
    EXPECT_FALSE(WriteFile(this->fs(), this->P("no/dir/f"), "x", 0644));
    EXPECT_FALSE(ReadFile(this->fs(), this->P("")));  // a folder
}

TYPED_TEST(FsBehaviour, ReadDirIsSorted) {
    // Each file holds its own name, so every file is 1 to 3 bytes long.
    for (const char* n : {"b", "a", "C", "a-b", "a.b", "aa"}) this->Put(std::string("rd/") + n, n);
    auto names = ReadDirNames(this->fs(), this->P("rd"));
    ASSERT_TRUE(names);
    // Byte order puts uppercase 'C' before lowercase, and "-" before "." before "a", so "a" <
    // "a-b" < "a.b" < "aa".
    EXPECT_EQ(*names, (std::vector<std::string>{"C", "a", "a-b", "a.b", "aa", "b"}));
    auto infos = ReadDir(this->fs(), this->P("rd"));
    ASSERT_TRUE(infos);
    ASSERT_EQ(infos->size(), 6u);
    EXPECT_EQ((*infos)[0].name, "C");
    // The last entry is "b", whose content is its 1-byte name.
    EXPECT_EQ((*infos)[5].size, 1);
    EXPECT_TRUE(ReadDirNames(this->fs(), this->P("none")).error().IsNotExist());
}

}  // namespace
}  // namespace gvx::world::testing
