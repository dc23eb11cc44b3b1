/*
 * Exercises the gzip-compressed tar bundle writer through the BundleTest fixture: each test opens
 * a bundle with NewBundle or createNewTar, adds entries with AddData or AddFile, closes it, then
 * reads the file back to check entries, raw tar headers and gzip member headers. Creation prints
 * the absolute path on success and nothing on failure, and creation failures, refused additions
 * and output failures are checked for their exact messages and error kinds. Additions after Close,
 * or after the output has failed, must keep failing without changing the file, while the entries
 * around a refused addition stay readable. Closing happens either by an explicit call or on
 * destruction, and the read-back must then find a complete archive.
 */
#include "store/tar/tarball.h"

#include <archive_entry.h>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <random>
#include <thread>

#include "store/tar/support/bundle_fixture.h"
#include "store/tar/support/faulty_fs.h"

namespace gvx::store::tar::testing {
namespace {

using namespace std::chrono_literals;
using std::chrono::system_clock;

// Wall-clock seconds since the epoch, truncated by duration_cast; used to bracket the mtime that
// AddData stamps on its entries.
int64_t nowSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(system_clock::now().time_since_epoch()).count();
}

// Returns the passwd name for uid, or an empty string when the system has no entry for it, which
// is what an entry for an unknown owner must carry.
std::string userName(uid_t uid) {
    passwd* p = getpwuid(uid);
    return p ? p->pw_name : "";
}
// Same lookup in the group database: empty when gid has no group entry.
std::string groupName(gid_t gid) {
    group* g = getgrgid(gid);
    return g ? g->gr_name : "";
}

// ---- creation ----

TEST_F(BundleTest, CreationPrintsTheAbsolutePathAndKeepsTheNameAsGiven) {
    // The working directory is shared by the whole process, so it is saved and restored before any
    // assertion can end the test early.
    auto cwd = std::filesystem::current_path();
    // Inside the temp dir, the relative name resolves there: sub/../rel.tar.gz lands at
    // <dir>/rel.tar.gz, which is why the sub directory must exist.
    std::filesystem::current_path(dir.Path(""));
    std::filesystem::create_directory("sub");
    ::testing::internal::CaptureStdout();
    auto created = createNewTar(fs, "sub/../rel.tar.gz");
    std::string out = ::testing::internal::GetCapturedStdout();
    std::filesystem::current_path(cwd);
    ASSERT_TRUE(created) << created.error().message();

    // canonical resolves any symbolic links in the temp dir's path, so the expected text matches a
    // fully resolved Filepath.
    std::string absolute = std::filesystem::canonical(dir.Path("")).string() + "/rel.tar.gz";
    // Filename keeps the caller's text as given, without normalising it, while Filepath is the
    // resolved absolute location that is also printed.
    EXPECT_EQ((*created)->Filename(), "sub/../rel.tar.gz");
    EXPECT_EQ((*created)->Filepath(), absolute);
    EXPECT_EQ(out, "++ Created tar output: " + absolute + "\n");
    (*created)->Close();
    // ReadBundle reports complete only if Close wrote the tar trailer and finished the gzip
    // stream.
    EXPECT_TRUE(ReadBundle(absolute).complete);
}

TEST_F(BundleTest, CreationFailureNamesThePathAndTheCauseAndPrintsNothing) {
    // The missing directory does not exist in the temp dir, so any open beneath it fails.
    std::string path = dir.Path("missing/bundle.tar.gz");
    // Opening the same path through fs first shows the failure is real on this filesystem before
    // createNewTar is judged.
    auto cause = fs.OpenFile(path, O_RDONLY, 0);
    ASSERT_FALSE(cause);

    ::testing::internal::CaptureStdout();
    auto created = createNewTar(fs, path);
    // The announcement is printed only for a file that was created, never on failure.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    ASSERT_FALSE(created);
    // The cause is that of creating the file under its temporary name beside the final one.
    const std::string& msg = created.error().message();
    // rfind from position 0 is a starts-with test: the message must begin with the wrapper and the
    // open error for the temporary .partial- name, and the suffix after it is not compared.
    EXPECT_EQ(msg.rfind("could not create tarball file '" + path + "', got error 'open " + path + ".partial-", 0), 0u)
        << msg;
    EXPECT_NE(msg.find(": no such file or directory'"), std::string::npos) << msg;
    // The not-exist kind survives the wrapping, so callers can test it without parsing the text.
    EXPECT_TRUE(created.error().IsNotExist());
}

// ---- the gzip and tar forms ----

TEST_F(BundleTest, GzipHeaderCarriesNoNameCommentOrTime) {
    auto tarball = NewBundle();
    ASSERT_TRUE(tarball->AddData("a.txt", "x"));
    tarball->Close();
    // ReadGzipHeader parses the fixed fields at the start of the file.
    GzipHeader h = ReadGzipHeader(bundlePath);
    // Values from the gzip format: the two magic bytes, method 8 for deflate, flags 0 for no
    // optional fields, and mtime 0 for no stored time, so the same content always gives the same
    // header bytes.
    EXPECT_EQ(h.id1, 0x1f);
    EXPECT_EQ(h.id2, 0x8b);
    EXPECT_EQ(h.method, 8);
    EXPECT_EQ(h.flags, 0) << "no FTEXT, FHCRC, FEXTRA, FNAME or FCOMMENT";
    EXPECT_EQ(h.mtime, 0u);
    // The whole stream must also decompress, which checks the trailer as well as the header.
    EXPECT_NO_THROW(Gunzip(bundlePath));
}

// A bundle larger than one compression block is several gzip members: each header is as plain.
TEST_F(BundleTest, EveryGzipMemberHeaderCarriesNoNameCommentOrTime) {
    auto tarball = NewBundle();
    // Repetitive data compresses well, yet the number of members follows the input size: 3 MiB +
    // 17 bytes must still give at least four members.
    ASSERT_TRUE(tarball->AddData("a.txt", std::string(3 * 1024 * 1024 + 17, 'a')));
    tarball->Close();
    // GzipMemberHeaders walks every concatenated member, not just the first.
    auto headers = GzipMemberHeaders(bundlePath);
    EXPECT_GE(headers.size(), 4u);
    for (const auto& member : headers) {
        EXPECT_EQ(member.id1, 0x1f);
        EXPECT_EQ(member.id2, 0x8b);
        EXPECT_EQ(member.method, 8);
        EXPECT_EQ(member.flags, 0);
        EXPECT_EQ(member.mtime, 0u);
    }
    // The members must decompress as one tar stream with the single entry's data intact.
    Bundle bundle = ReadBundle(bundlePath);
    ASSERT_TRUE(bundle.complete) << bundle.error;
    ASSERT_EQ(bundle.entries.size(), 1u);
    EXPECT_EQ(bundle.entries[0].data, std::string(3 * 1024 * 1024 + 17, 'a'));
}

TEST_F(BundleTest, HeadersArePlainUstarWhereTheyFitAndExtendedOtherwise) {
    auto tarball = NewBundle();
    // The ustar name field holds 100 bytes and the prefix 155; this path splits at its middle
    // slash into a 95-byte prefix (base/ + 90 d) and a 94-byte name (90 f + .log), so both fit.
    std::string deep = "base/" + std::string(90, 'd') + "/" + std::string(90, 'f') + ".log";  // splits into prefix/name
    // The only slash follows base, which would leave a 125-byte name, over the 100-byte limit, so
    // no split fits.
    std::string longName = "base/" + std::string(120, 'n') + ".json";                         // no split fits
    // Per the expected flags below, non-ASCII bytes are not written into a plain header; an
    // extended header carries the name.
    std::string utf8 = "base/r\xc3\xa9sum\xc3\xa9.txt";
    ASSERT_TRUE(tarball->AddData("base/short.json", "{}"));
    ASSERT_TRUE(tarball->AddData(deep, "a"));
    ASSERT_TRUE(tarball->AddData(longName, "b"));
    ASSERT_TRUE(tarball->AddData(utf8, "c"));
    Bundle bundle = CloseAndRead(*tarball);

    // RawHeaders lists every 512-byte header of the decompressed tar, extended ones included, in
    // file order.
    std::vector<RawHeader> raw = RawHeaders(Gunzip(bundlePath));
    std::vector<char> flags;
    for (const auto& h : raw) {
        flags.push_back(h.typeflag);
        EXPECT_EQ(h.magic, "ustar");
    }
    // short and deep fit ustar; the long and the non-ASCII name need an extended header first.
    EXPECT_EQ(flags, (std::vector<char>{'0', '0', 'x', '0', 'x', '0'}));
    // The reader merges each extended header into the entry after it, so only four entries come
    // back, each with its full name.
    ASSERT_EQ(bundle.entries.size(), 4u);
    EXPECT_EQ(bundle.entries[1].name, deep);
    EXPECT_EQ(bundle.entries[2].name, longName);
    EXPECT_EQ(bundle.entries[3].name, utf8);
}

// ---- AddData ----

TEST_F(BundleTest, AddDataWritesARegularRootOwnedEntryAtTheCurrentTime) {
    auto tarball = NewBundle();
    // Time is sampled before and after the additions to bracket the stamped mtime.
    int64_t before = nowSeconds();
    ASSERT_TRUE(tarball->AddData("/a/b.json", "{\"k\":1}"));
    // Any number of leading slashes is stripped to give a relative name, and an empty body still
    // yields an entry of size 0.
    ASSERT_TRUE(tarball->AddData("///c.txt", ""));
    int64_t after = nowSeconds() + 1;  // rounding may go up by one
    Bundle bundle = CloseAndRead(*tarball);

    ASSERT_EQ(bundle.entries.size(), 2u);
    EXPECT_EQ(bundle.entries[0].name, "a/b.json");
    EXPECT_EQ(bundle.entries[1].name, "c.txt");
    for (const Entry& e : bundle.entries) {
        SCOPED_TRACE(e.name);
        // AddData entries are regular files with mode 0644, owned by uid and gid 0 with no owner
        // names, and carry no access or change times.
        EXPECT_EQ(e.type, static_cast<unsigned>(AE_IFREG));
        EXPECT_EQ(e.perm, 0644u);
        EXPECT_EQ(e.uid, 0);
        EXPECT_EQ(e.gid, 0);
        EXPECT_EQ(e.uname, "");
        EXPECT_EQ(e.gname, "");
        EXPECT_GE(e.mtime, before);
        EXPECT_LE(e.mtime, after);
        EXPECT_FALSE(e.hasAtime);
        EXPECT_FALSE(e.hasCtime);
    }
    EXPECT_EQ(bundle.entries[0].data, "{\"k\":1}");
    // 7 is the byte length of {"k":1}.
    EXPECT_EQ(bundle.entries[0].size, 7);
    EXPECT_EQ(bundle.entries[1].size, 0);
}

TEST_F(BundleTest, TheSamePathTwiceGivesTwoEntriesInOrder) {
    auto tarball = NewBundle();
    // Each call appends its own entry; nothing looks for an earlier entry with the same name.
    ASSERT_TRUE(tarball->AddData("x.txt", "first"));
    ASSERT_TRUE(tarball->AddData("x.txt", "second"));
    Bundle bundle = CloseAndRead(*tarball);
    ASSERT_EQ(bundle.entries.size(), 2u);
    EXPECT_EQ(bundle.entries[0].data, "first");
    EXPECT_EQ(bundle.entries[1].data, "second");
}

// ---- AddFile ----

TEST_F(BundleTest, AddFileTakesTypePermissionsOwnerAndTimeFromTheStatus) {
    std::string regular = dir.WriteFile("files/app.log", "log line\n");
    // 06755 is 0755 plus setuid and setgid, so the check covers special bits reaching the tar
    // mode.
    ASSERT_EQ(chmod(regular.c_str(), 06755), 0);
    std::string sticky = dir.Mkdir("files/shared");
    // 01777 is the sticky bit with full access, here set on a directory.
    ASSERT_EQ(chmod(sticky.c_str(), 01777), 0);
    std::string fifo = dir.Path("files/pipe");
    // A FIFO becomes an entry of its own type with no body.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);

    struct Case {
        std::string path;
        unsigned type;
        unsigned perm;
        int64_t size;
        std::string data;
    };
    std::vector<Case> cases = {
        {regular, AE_IFREG, 06755, 9, "log line\n"},
        {sticky, AE_IFDIR, 01777, 0, ""},
        {fifo, AE_IFIFO, 0600, 0, ""},  // a pipe is not opened: no writer would ever come
    };
    auto tarball = NewBundle();
    for (const Case& c : cases) {
        // Lstat supplies the status the entry is built from; the in/ prefix makes the stored name
        // differ from the source path.
        Status st =
            tarball->AddFile(fs, c.path, Lstat(c.path), "in/" + std::filesystem::path(c.path).filename().string());
        EXPECT_TRUE(st) << c.path << ": " << st.error().message();
    }
    Bundle bundle = CloseAndRead(*tarball);
    ASSERT_EQ(bundle.entries.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        const Entry& e = bundle.entries[i];
        const Case& c = cases[i];
        SCOPED_TRACE(c.path);
        // The file is stat'ed again, so owner and time are compared with the real file rather than
        // with the status passed in.
        struct stat st {};
        ASSERT_EQ(lstat(c.path.c_str(), &st), 0);
        EXPECT_EQ(e.type, c.type);
        EXPECT_EQ(e.perm, c.perm);
        EXPECT_EQ(e.size, c.size);
        EXPECT_EQ(e.data, c.data);
        EXPECT_EQ(e.uid, static_cast<int64_t>(st.st_uid));
        EXPECT_EQ(e.gid, static_cast<int64_t>(st.st_gid));
        EXPECT_EQ(e.uname, userName(st.st_uid));
        EXPECT_EQ(e.gname, groupName(st.st_gid));
        // The test's own files belong to a user with a passwd entry, so the name must not be empty
        // here.
        EXPECT_NE(e.uname, "");
        // mtime rounds to the nearest second, half up: 12.5 s is stored as 13 and 12.4999 s as 12.
        EXPECT_EQ(e.mtime, st.st_mtim.tv_sec + (st.st_mtim.tv_nsec >= 500000000 ? 1 : 0));
    }
    EXPECT_EQ(bundle.entries[0].name, "in/app.log");
}

TEST_F(BundleTest, AddFileRoundsTheTimeAndLeavesUnknownOwnersUnnamed) {
    std::string file = dir.WriteFile("f.txt", "abc");
    // Starting from a real status keeps type and size in line with the file, so only time and
    // owners vary.
    world::FileInfo info = Lstat(file);
    // These ids are expected to have no passwd or group entry: the numbers are stored, but the
    // names stay empty.
    info.uid = 4000123;
    info.gid = 4000124;
    struct Case {
        std::chrono::nanoseconds mtime;
        int64_t stored;
    };
    // Times around the half second: 1000.499 s rounds down to 1000, 1000.5 s and 1000.999999999 s
    // round up to 1001, and the epoch stays 0.
    std::vector<Case> cases = {{1000s + 499ms, 1000}, {1000s + 500ms, 1001}, {1000s + 999999999ns, 1001}, {0s, 0}};
    auto tarball = NewBundle();
    for (const Case& c : cases) {
        info.modTime = world::TimePoint(std::chrono::duration_cast<system_clock::duration>(c.mtime));
        ASSERT_TRUE(tarball->AddFile(fs, file, info, "f.txt"));
    }
    Bundle bundle = CloseAndRead(*tarball);
    ASSERT_EQ(bundle.entries.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(bundle.entries[i].mtime, cases[i].stored) << i;
        EXPECT_EQ(bundle.entries[i].uid, 4000123);
        EXPECT_EQ(bundle.entries[i].gid, 4000124);
        EXPECT_EQ(bundle.entries[i].uname, "");
        EXPECT_EQ(bundle.entries[i].gname, "");
        EXPECT_EQ(bundle.entries[i].data, "abc");
    }
}

// A link is stored as a link: its real target text, and nothing of what it leads to is read.
TEST_F(BundleTest, ASymbolicLinkBecomesALinkToItsTargetAndNothingIsRead) {
    dir.WriteFile("logs/target.log", "content");
    std::string link = dir.Path("logs/current.log");
    // The link text is relative and is stored verbatim, not resolved.
    ASSERT_EQ(symlink("target.log", link.c_str()), 0);

    auto tarball = NewBundle();
    // Lstat, not stat, so the status describes the link itself and not its target.
    Status st = tarball->AddFile(fs, link, Lstat(link), "base/logs/current.log");
    ASSERT_TRUE(st) << st.error().message();
    // A later addition succeeding shows no body was left open after the link entry.
    ASSERT_TRUE(tarball->AddData("base/after.txt", "still fine"));
    Bundle bundle = CloseAndRead(*tarball);

    ASSERT_EQ(bundle.entries.size(), 2u);
    EXPECT_EQ(bundle.entries[0].name, "base/logs/current.log");
    EXPECT_EQ(bundle.entries[0].type, static_cast<unsigned>(AE_IFLNK));
    EXPECT_EQ(bundle.entries[0].linkTarget, "target.log");
    // A link entry has no body, so its size is 0 whatever the target holds.
    EXPECT_EQ(bundle.entries[0].size, 0);
    EXPECT_EQ(bundle.entries[1].data, "still fine");
}

TEST_F(BundleTest, AddFileRefusesSocketsAndMissingSourcesWithoutWritingAnEntry) {
    // A status describing a socket, built by hand.
    world::FileInfo socketInfo;
    socketInfo.name = "docker.sock";
    socketInfo.type = world::FileType::Socket;
    world::FileInfo goneInfo;
    goneInfo.name = "gone.log";
    // The status claims 5 bytes, but nothing exists at the path, so opening it fails.
    goneInfo.size = 5;

    auto tarball = NewBundle();
    Status sock = tarball->AddFile(fs, "/run/docker.sock", socketInfo, "docker.sock");
    ASSERT_FALSE(sock);
    EXPECT_EQ(sock.error().message(), "archive/tar: sockets not supported");
    Status gone = tarball->AddFile(fs, dir.Path("gone.log"), goneInfo, "gone.log");
    ASSERT_FALSE(gone);
    EXPECT_TRUE(gone.error().IsNotExist()) << gone.error().message();
    // An addition right after the two refusals still succeeds, and the read-back shows neither
    // refusal left a partial entry.
    ASSERT_TRUE(tarball->AddData("after.txt", "ok"));

    Bundle bundle = CloseAndRead(*tarball);
    ASSERT_EQ(bundle.entries.size(), 1u);
    EXPECT_EQ(bundle.entries[0].name, "after.txt");
}

// A source whose size differs from its status: the entry keeps the declared size either way,
// and the stream stays usable for the entries after it.
TEST_F(BundleTest, SourcesThatGrewOrShrankKeepTheDeclaredSize) {
    // The file holds 10 bytes throughout; only the declared size changes.
    std::string file = dir.WriteFile("changing.log", "0123456789");
    world::FileInfo info = Lstat(file);

    struct Case {
        int64_t declared;
        std::string stored;
        std::string error;  // "" for success; otherwise a fragment of the message
    };
    // Equal sizes succeed. A smaller size (4 or 0) stores only that many leading bytes and fails
    // with write too long. A larger size (13 or 700000) stores the 10 real bytes padded with zeros
    // up to the declared size and fails with a message containing shrank.
    std::vector<Case> cases = {
        {10, "0123456789", ""},
        {4, "0123", "archive/tar: write too long"},
        {0, "", "archive/tar: write too long"},
        {13, std::string("0123456789") + std::string(3, '\0'), "shrank"},
        {700000, std::string("0123456789") + std::string(700000 - 10, '\0'), "shrank"},
    };
    auto tarball = NewBundle();
    for (const Case& c : cases) {
        // Only the status size is altered; the file on disk is untouched.
        info.size = c.declared;
        Status st = tarball->AddFile(fs, file, info, "changing.log");
        if (c.error.empty()) {
            EXPECT_TRUE(st) << st.error().message();
        } else {
            ASSERT_FALSE(st) << c.declared;
            EXPECT_NE(st.error().message().find(c.error), std::string::npos) << st.error().message();
        }
        // A marker after each case shows the stream is still aligned: wrong body padding would
        // corrupt the next header and lose the marker.
        ASSERT_TRUE(tarball->AddData("marker.txt", "after " + std::to_string(c.declared)));
    }
    Bundle bundle = CloseAndRead(*tarball);
    ASSERT_EQ(bundle.entries.size(), 2 * cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        // Case i is at slot 2*i and its marker at 2*i+1.
        EXPECT_EQ(bundle.entries[2 * i].size, cases[i].declared);
        EXPECT_EQ(bundle.entries[2 * i].data, cases[i].stored) << i;
        EXPECT_EQ(bundle.entries[2 * i + 1].data, "after " + std::to_string(cases[i].declared));
    }
}

TEST_F(BundleTest, AddFileStreamsLargeFilesIntact) {
    std::string big(2 * 1024 * 1024 + 123, '\0');
    // Letters from a fixed seed, so runs repeat and any shifted or dropped chunk fails to compare
    // equal.
    std::mt19937 rng(7);
    for (char& c : big) c = static_cast<char>('a' + rng() % 26);
    std::string file = dir.WriteFile("big.log", big);
    auto tarball = NewBundle();
    ASSERT_TRUE(tarball->AddFile(fs, file, Lstat(file), "big.log"));
    Bundle bundle = CloseAndRead(*tarball);
    ASSERT_EQ(bundle.entries.size(), 1u);
    // EXPECT_TRUE rather than EXPECT_EQ keeps a failure from printing two multi-megabyte strings.
    EXPECT_TRUE(bundle.entries[0].data == big);
}

// ---- closing ----

TEST_F(BundleTest, AdditionsAfterCloseFailWithoutTouchingTheFile) {
    std::string file = dir.WriteFile("f.txt", "abc");
    auto tarball = NewBundle();
    ASSERT_TRUE(tarball->AddData("a.txt", "a"));
    tarball->Close();
    // The bytes of the closed file are kept to show that the later calls write nothing.
    std::string closedBytes = ReadFile(bundlePath);

    // The leading slash is already stripped when the message names the file, as late.txt.
    Status data = tarball->AddData("/late.txt", "late");
    ASSERT_FALSE(data);
    EXPECT_EQ(data.error().message(),
              "could not write header for file 'late.txt', got error 'archive/tar: write after close'");
    // AddFile reports the bare cause, without the header wrapper that AddData adds.
    Status added = tarball->AddFile(fs, file, Lstat(file), "late-file.txt");
    ASSERT_FALSE(added);
    EXPECT_EQ(added.error().message(), "archive/tar: write after close");
    tarball->Close();  // a second close does nothing

    EXPECT_EQ(ReadFile(bundlePath), closedBytes);
    Bundle bundle = ReadBundle(bundlePath);
    EXPECT_TRUE(bundle.complete) << bundle.error;
    ASSERT_EQ(bundle.entries.size(), 1u);
}

TEST_F(BundleTest, DestroyingAnOpenBundleCompletesIt) {
    {
        // Leaving this scope destroys the tarball, and the destructor must close it, with no
        // explicit Close.
        auto tarball = NewBundle();
        ASSERT_TRUE(tarball->AddData("a.txt", "a"));
    }
    // A complete archive proves the destructor wrote the trailer and finished the gzip stream.
    Bundle bundle = ReadBundle(bundlePath);
    EXPECT_TRUE(bundle.complete) << bundle.error;
    EXPECT_EQ(bundle.entries.size(), 1u);
}

// The disk refuses every byte: once the failure has reached the compressor's output,
// every later addition fails at its header with that failure, and closing still returns.
TEST_F(BundleTest, TheFirstOutputFailureIsStickyAcrossAdditions) {
    // Writes through this filesystem fail with ENOSPC, as configured by these faults.
    FaultyFs full;
    full.faults = Faults{0, ENOSPC, 0, 0};
    ::testing::internal::CaptureStdout();
    // Creation still succeeds, since only writes fail; stdout is captured only to keep the
    // announcement out of the test output.
    auto created = createNewTar(full, dir.Path("full.tar.gz"));
    ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(created) << created.error().message();
    TarballPtr tarball = *created;

    // 4 MiB of random bytes barely compress, so each addition pushes nearly its full size of
    // output toward the failing file.
    std::string noise(4 * 1024 * 1024, '\0');
    std::mt19937 rng(1);
    for (char& c : noise) c = static_cast<char>(rng());
    // The failure happens in the compressor's thread; give it time to surface (bounded).
    std::optional<Error> failure;
    auto deadline = std::chrono::steady_clock::now() + 20s;
    // Adds until one addition fails or 20 seconds pass; the index keeps each name distinct.
    for (int i = 0; !failure && std::chrono::steady_clock::now() < deadline; ++i) {
        Status st = tarball->AddData("noise-" + std::to_string(i), noise);
        if (!st) failure = st.error();
    }
    ASSERT_TRUE(failure) << "the output failure never surfaced";
    // The failure surfaces as a header error for whichever addition came next, and it keeps ENOSPC
    // as its errno.
    EXPECT_EQ(failure->message().rfind("could not write header for file 'noise-", 0), 0u) << failure->message();
    EXPECT_EQ(failure->errnum(), ENOSPC) << failure->message();

    // Takes the text from got error ' onwards: the cause part that must be the same for every
    // later failure.
    auto causeOf = [](const std::string& msg) { return msg.substr(msg.find("got error '")); };
    Status again = tarball->AddData("again", "x");
    ASSERT_FALSE(again);
    // A tiny addition now fails at once with the same cause, so the first failure is kept and
    // returned again.
    EXPECT_EQ(again.error().message().rfind("could not write header for file 'again', ", 0), 0u);
    EXPECT_EQ(causeOf(again.error().message()), causeOf(failure->message()));
    std::string file = dir.WriteFile("f.txt", "abc");
    // AddFile is refused as well after the failure.
    EXPECT_FALSE(tarball->AddFile(fs, file, Lstat(file), "f.txt"));
    // Close must return even though the output can no longer be written.
    tarball->Close();
}

}  // namespace
}  // namespace gvx::store::tar::testing
