// Glob, Match and Walk over both file systems.

#include <gmock/gmock.h>

#include "world/support/fs_envs.h"

namespace gvx::world::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Go's filepath.Match test table.
struct MatchCase {
    // A pattern and a name. match is the expected result; bad means the pattern must be refused as
    // a syntax error, and then match is not read.
    const char* pattern;
    const char* name;
    bool match;
    bool bad;
};

TEST(Match, GoTable) {
    // Rows show that '*' and '?' never cross '/', that '?' and a negated class match one whole
    // character, and that an unescaped ']' or '-' at the edge of a class, an unfinished class or a
    // trailing backslash is malformed.
    const MatchCase cases[] = {
        {"abc", "abc", true, false},
        {"*", "abc", true, false},
        {"*c", "abc", true, false},
        {"a*", "a", true, false},
        {"a*", "abc", true, false},
        {"a*", "ab/c", false, false},
        {"a*/b", "abc/b", true, false},
        {"a*/b", "a/c/b", false, false},
        {"a*b*c*d*e*/f", "axbxcxdxe/f", true, false},
        {"a*b*c*d*e*/f", "axbxcxdxexxx/f", true, false},
        {"a*b*c*d*e*/f", "axbxcxdxe/xxx/f", false, false},
        {"a*b*c*d*e*/f", "axbxcxdxexxx/fff", false, false},
        {"a*b?c*x", "abxbbxdbxebxczzx", true, false},
        {"a*b?c*x", "abxbbxdbxebxczzy", false, false},
        {"ab[c]", "abc", true, false},
        {"ab[b-d]", "abc", true, false},
        {"ab[e-g]", "abc", false, false},
        {"ab[^c]", "abc", false, false},
        {"ab[^b-d]", "abc", false, false},
        {"ab[^e-g]", "abc", true, false},
        {"a\\*b", "a*b", true, false},
        {"a\\*b", "ab", false, false},
        {"a?b",
         "a\xe2\x98\xba"
         "b",
         true, false},  // a☺b
        {"a[^a]b",
         "a\xe2\x98\xba"
         "b",
         true, false},
        {"a???b",
         "a\xe2\x98\xba"
         "b",
         false, false},
        {"a[^a][^a][^a]b",
         "a\xe2\x98\xba"
         "b",
         false, false},
        {"[a-\xce\xb6]*", "\xce\xb1", true, false},  // [a-ζ]* against α
        {"*[a-\xce\xb6]", "A", false, false},
        {"a?b", "a/b", false, false},
        {"a*b", "a/b", false, false},
        {"[\\]a]", "]", true, false},
        {"[\\-]", "-", true, false},
        {"[x\\-]", "x", true, false},
        {"[x\\-]", "-", true, false},
        {"[x\\-]", "z", false, false},
        {"[\\-x]", "x", true, false},
        {"[\\-x]", "-", true, false},
        {"[\\-x]", "a", false, false},
        {"[]a]", "]", false, true},
        {"[-]", "-", false, true},
        {"[x-]", "x", false, true},
        {"[x-]", "-", false, true},
        {"[x-]", "z", false, true},
        {"[-x]", "x", false, true},
        {"[-x]", "-", false, true},
        {"[-x]", "a", false, true},
        {"\\", "a", false, true},
        {"[a-b-c]", "a", false, true},
        {"[", "a", false, true},
        {"[^", "a", false, true},
        {"[^bc", "a", false, true},
        {"a[", "a", false, true},
        {"a[", "ab", false, true},
        {"a[", "x", false, true},
        {"a/b[", "x", false, true},
        {"*x", "xxx", true, false},
    };
    for (const auto& c : cases) {
        auto r = Match(c.pattern, c.name);
        if (c.bad) {
            ASSERT_FALSE(r) << c.pattern << " " << c.name;
            // A malformed pattern yields an error that IsBadPattern recognises and that carries a
            // fixed message.
            EXPECT_TRUE(IsBadPattern(r.error()));
            EXPECT_EQ(r.error().message(), "syntax error in pattern");
        } else {
            ASSERT_TRUE(r) << c.pattern << " " << c.name << ": " << r.error().message();
            EXPECT_EQ(*r, c.match) << c.pattern << " " << c.name;
        }
    }
}

template <typename Env>
class FsUtil : public FsTest<Env> {
protected:
    // Builds six files, and with them the folders sub1, sub2, sub-x and sub1/deep; each file holds
    // its own path.
    void Tree() {
        for (const char* f : {"a.log", "b.txt", "sub1/c.log", "sub2/d.log", "sub-x/e.log", "sub1/deep/f.log"}) {
            this->Put(f, f);
        }
    }
    // Walks and records "path" or "path!errno" per call, paths relative to the root.
    std::vector<std::string> Record(FileSystem& fs, const std::string& root,
                                    std::function<Status(const std::string&, const FileInfo*)> decide = nullptr) {
        std::vector<std::string> seen;
        Status s = Walk(fs, root, [&](const std::string& path, const FileInfo* info, const Error* err) -> Status {
            // Strips the root prefix P(""). The root becomes "." and every entry below it starts
            // with "/", for example "/a.log".
            std::string rel = path.substr(std::min(path.size(), this->P("").size()));
            if (rel.empty()) rel = ".";
            if (err != nullptr) {
                // Errors are recorded as "path!errno", with "(no info)" when info is null.
                // Returning Ok lets the walk go on past them.
                seen.push_back(rel + "!" + std::to_string(err->errnum()) + (info ? "" : "(no info)"));
                return Ok();
            }
            seen.push_back(rel);
            // decide is asked only for calls that carry no error.
            return decide ? decide(path, info) : Ok();
        });
        EXPECT_TRUE(s) << s.error().message();
        return seen;
    }
};
TYPED_TEST_SUITE(FsUtil, FsEnvs, EnvNames);

TYPED_TEST(FsUtil, GlobMatchesFolderByFolder) {
    this->Tree();
    // '*' does not cross '/', so only the top-level a.log matches.
    auto m = Glob(this->fs(), this->P("*.log"));
    ASSERT_TRUE(m) << m.error().message();
    EXPECT_THAT(*m, ElementsAre(this->P("a.log")));
    m = Glob(this->fs(), this->P("*/*.log"));
    ASSERT_TRUE(m);
    // Folder by folder, names in byte order ("-" sorts before "1").
    EXPECT_THAT(*m, ElementsAre(this->P("sub-x/e.log"), this->P("sub1/c.log"), this->P("sub2/d.log")));
    m = Glob(this->fs(), this->P("sub[12]/*"));
    ASSERT_TRUE(m);
    // sub-x is excluded by the class, and the folder deep matches '*' as any other name does.
    EXPECT_THAT(*m, ElementsAre(this->P("sub1/c.log"), this->P("sub1/deep"), this->P("sub2/d.log")));
    m = Glob(this->fs(), this->P("[^s]*"));
    ASSERT_TRUE(m);
    // Every name starting with 's' is excluded.
    EXPECT_THAT(*m, ElementsAre(this->P("a.log"), this->P("b.txt")));
    m = Glob(this->fs(), this->P("*/*/?.log"));
    ASSERT_TRUE(m);
    EXPECT_THAT(*m, ElementsAre(this->P("sub1/deep/f.log")));
    m = Glob(this->fs(), this->P("sub?/[cd].log"));
    ASSERT_TRUE(m);
    EXPECT_THAT(*m, ElementsAre(this->P("sub1/c.log"), this->P("sub2/d.log")));
}

TYPED_TEST(FsUtil, GlobWithoutSpecialCharactersAndMisses) {
    this->Tree();
    auto m = Glob(this->fs(), this->P("b.txt"));
    ASSERT_TRUE(m);
    EXPECT_THAT(*m, ElementsAre(this->P("b.txt")));
    m = Glob(this->fs(), this->P("missing.txt"));
    ASSERT_TRUE(m);
    // A literal pattern that names nothing gives an empty result, not an error.
    EXPECT_THAT(*m, IsEmpty());
    m = Glob(this->fs(), this->P("nodir/*.log"));
    ASSERT_TRUE(m);
    EXPECT_THAT(*m, IsEmpty());
    m = Glob(this->fs(), this->P("b.txt/*"));  // a file is no folder to look in
    ASSERT_TRUE(m);
    EXPECT_THAT(*m, IsEmpty());
    // The backslash makes '.' literal, so the pattern still matches a.log.
    m = Glob(this->fs(), this->P("a\\.log"));  // escaped: a pattern after all
    ASSERT_TRUE(m);
    EXPECT_THAT(*m, ElementsAre(this->P("a.log")));
}

TYPED_TEST(FsUtil, GlobReportsABadPattern) {
    this->Tree();
    // Each of these is malformed in a different place: an open class, an unfinished range, a class
    // made only of ']' in a folder component, and a trailing backslash.
    for (const std::string& bad : {this->P("["), this->P("sub1/[a-"), this->P("[]/x"), this->P("x\\")}) {
        auto m = Glob(this->fs(), bad);
        ASSERT_FALSE(m) << bad;
        EXPECT_EQ(m.error().message(), "syntax error in pattern");
    }
}

TYPED_TEST(FsUtil, WalkOrderIsDepthFirstInByteOrder) {
    this->Tree();
    this->Put("B/upper", "u");
    auto seen = this->Record(this->fs(), this->P(""));
    // Depth first: a folder's entries come right after it, before its next sibling, and uppercase
    // "B" sorts before every lowercase name.
    EXPECT_THAT(seen, ElementsAre(".", "/B", "/B/upper", "/a.log", "/b.txt", "/sub-x", "/sub-x/e.log", "/sub1",
                                  "/sub1/c.log", "/sub1/deep", "/sub1/deep/f.log", "/sub2", "/sub2/d.log"));
}

TYPED_TEST(FsUtil, WalkGivesStatusAndCleanPaths) {
    this->Put("d/f", "12345");
    std::vector<std::pair<std::string, int64_t>> seen;
    Status s =
        Walk(this->fs(), this->P("d") + "/", [&](const std::string& path, const FileInfo* info, const Error* err) {
            EXPECT_EQ(err, nullptr);
            EXPECT_NE(info, nullptr);
            // Folders are recorded with -1, files with their size.
            seen.emplace_back(path, info->IsDir() ? -1 : info->size);
            return Ok();
        });
    ASSERT_TRUE(s);
    // The root as given; below it joined and cleaned.
    EXPECT_THAT(seen, ElementsAre(std::pair<std::string, int64_t>{this->P("d") + "/", -1},
                                  std::pair<std::string, int64_t>{this->P("d/f"), 5}));
}

TYPED_TEST(FsUtil, WalkSkipDir) {
    this->Tree();
    // SkipDir for a folder: nothing below it.
    auto seen = this->Record(this->fs(), this->P(""), [&](const std::string& path, const FileInfo* info) -> Status {
        // SkipDir returned for sub1 skips sub1/c.log and everything under sub1/deep.
        if (info->IsDir() && path == this->P("sub1")) return SkipDir();
        return Ok();
    });
    EXPECT_THAT(seen, ElementsAre(".", "/a.log", "/b.txt", "/sub-x", "/sub-x/e.log", "/sub1", "/sub2", "/sub2/d.log"));
    // SkipDir for a file: the rest of its folder is skipped, the walk goes on above it.
    this->Put("sub1/z.log", "z");
    seen = this->Record(this->fs(), this->P(""), [&](const std::string& path, const FileInfo*) -> Status {
        // From a file, SkipDir also skips the later "deep" and "z.log" in sub1, and the walk
        // resumes with sub2.
        if (path == this->P("sub1/c.log")) return SkipDir();
        return Ok();
    });
    EXPECT_THAT(seen, ElementsAre(".", "/a.log", "/b.txt", "/sub-x", "/sub-x/e.log", "/sub1", "/sub1/c.log", "/sub2",
                                  "/sub2/d.log"));
    // SkipDir for the root, or for a file at the top: the walk ends without error.
    seen =
        this->Record(this->fs(), this->P(""), [](const std::string&, const FileInfo*) -> Status { return SkipDir(); });
    EXPECT_THAT(seen, ElementsAre("."));
    seen = this->Record(this->fs(), this->P("a.log"),
                        [](const std::string&, const FileInfo*) -> Status { return SkipDir(); });
    EXPECT_THAT(seen, ElementsAre("/a.log"));
}

TYPED_TEST(FsUtil, WalkStopsOnACallbackError) {
    this->Tree();
    std::vector<std::string> seen;
    Status s = Walk(this->fs(), this->P(""), [&](const std::string& path, const FileInfo*, const Error*) -> Status {
        seen.push_back(path);
        // A callback error other than SkipDir stops the walk at once, so nothing after b.txt is
        // visited.
        if (path == this->P("b.txt")) return Error("enough");
        return Ok();
    });
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().message(), "enough");
    EXPECT_THAT(seen, ElementsAre(this->P(""), this->P("a.log"), this->P("b.txt")));
}

TYPED_TEST(FsUtil, WalkOfAMissingRoot) {
    std::vector<std::string> seen;
    Status s =
        Walk(this->fs(), this->P("missing"), [&](const std::string& path, const FileInfo* info, const Error* err) {
            EXPECT_EQ(info, nullptr);
            EXPECT_NE(err, nullptr);
            if (err) {
                EXPECT_TRUE(err->IsNotExist());
            }
            seen.push_back(path);
            return err ? Status(*err) : Ok();
        });
    ASSERT_FALSE(s);
    EXPECT_TRUE(s.error().IsNotExist());
    EXPECT_THAT(seen, ElementsAre(this->P("missing")));
    // Through a callback that ignores it, the walk succeeds.
    auto quiet = this->Record(this->fs(), this->P("missing"));
    EXPECT_THAT(quiet, ElementsAre("/missing!" + std::to_string(ENOENT) + "(no info)"));
}

TEST(SkipDir, IsRecognised) {
    // SkipDir is recognised as such, but an error with similar text is not, and neither is the
    // bad-pattern error; SkipDir is also not a not-exist error.
    EXPECT_TRUE(IsSkipDir(SkipDir()));
    EXPECT_FALSE(IsSkipDir(Error("skip this directory")));
    EXPECT_FALSE(IsSkipDir(ErrBadPattern()));
    EXPECT_FALSE(SkipDir().IsNotExist());
}

}  // namespace
}  // namespace gvx::world::testing
