// The pass over the bundle: what counts as a readable bundle, how entries are named, and that a
// damaged bundle ends the pass with a reason instead of a crash.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include "analyze/analyzer_table.h"
#include "analyze/support/fixture_bundle.h"

namespace gvx::analyze {
namespace {

using testing::BuildBundle;
using ::testing::HasSubstr;

// Test double for the stream pass. It accepts only entries whose names start with "system/" and
// records each entry name given to Begin in `seen`. It adds up the chunk sizes given to Feed in
// `bytes`. When built with `throws` set, it throws from the first Feed call, so the failure
// happens in the middle of an entry.
class RecordingAnalyzer final : public Analyzer {
public:
    explicit RecordingAnalyzer(bool throws = false) : throws_(throws) {}
    bool Wants(std::string_view entry) const override { return entry.starts_with("system/"); }
    void Begin(std::string_view entry) override { seen.emplace_back(entry); }
    void Feed(std::string_view chunk) override {
        if (throws_) throw std::runtime_error("broken analyzer");
        bytes += chunk.size();
    }
    void End() override {}
    std::vector<Finding> Finish(const AnalysisContext&) override { return {}; }

    std::vector<std::string> seen;
    std::size_t bytes = 0;

private:
    bool throws_;
};

// Wraps the bytes in an in-memory source and runs the whole pass. The source is local, so the pass
// must finish inside this call.
Result<StreamSummary> stream(const std::string& bytes, std::vector<AnalyzerPtr>& analyzers,
                             std::vector<AnalyzerFailure>& failed) {
    auto source = MemorySource(bytes);
    return StreamBundle(*source, analyzers, failed);
}

// Runs zlib's `step` (inflate or deflate) over `in` to the end of the stream, appending its output.
void runZlib(z_stream& z, int (*step)(z_streamp, int), int flush, std::string_view in, std::string& out) {
    // zlib's `next_in` is a non-const pointer, so the const must be cast away. zlib only reads
    // from it.
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z.avail_in = static_cast<uInt>(in.size());
    int rc = Z_OK;
    // Each round gives zlib a fresh 64 KiB buffer and appends only what it wrote, which is `sizeof
    // buf - avail_out`. The loop ends on the first return code that is not Z_OK.
    while (rc == Z_OK) {
        char buf[65536];
        z.next_out = reinterpret_cast<Bytef*>(buf);
        z.avail_out = sizeof buf;
        rc = step(&z, flush);
        out.append(buf, sizeof buf - z.avail_out);
    }
    // Any other end code fails the test, for example Z_BUF_ERROR when the input runs out before
    // the stream ends.
    EXPECT_EQ(rc, Z_STREAM_END);
}

std::string gunzip(const std::string& gz) {
    z_stream z{};
    // 15 + 16 selects a 32 KiB window with a gzip header and trailer instead of a zlib wrapper.
    EXPECT_EQ(inflateInit2(&z, 15 + 16), Z_OK);
    std::string out;
    // inflate returns Z_STREAM_END at the end of the first gzip member, so only that member is
    // decoded.
    runZlib(z, inflate, Z_NO_FLUSH, gz, out);
    inflateEnd(&z);
    return out;
}

// The same bundle as `members` gzip members one after the other, the way the program's bundle
// writer cuts its stream into blocks.
std::string inGzipMembers(const std::string& gz, std::size_t members) {
    const std::string tar = gunzip(gz);
    // The +1 rounds the piece size up, so there are never more than `members` pieces. For example,
    // size 10 with 4 members gives pieces of 3, 3, 3, 1. Size 8 with 4 members gives only 3, 3, 2.
    const std::size_t piece = tar.size() / members + 1;
    std::string out;
    for (std::size_t at = 0; at < tar.size(); at += piece) {
        // The last piece is capped to the bytes that remain.
        const std::size_t n = std::min(piece, tar.size() - at);
        z_stream z{};
        // Each piece becomes a complete gzip member of its own, with level 6, a gzip wrapper and
        // memLevel 8. The members are appended back to back, so a reader must keep going past each
        // member's end.
        EXPECT_EQ(deflateInit2(&z, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY), Z_OK);
        runZlib(z, deflate, Z_FINISH, std::string_view(tar).substr(at, n), out);
        deflateEnd(&z);
    }
    return out;
}

TEST(StreamBundle, GivesEntriesWithoutTheTopFolderToTheAnalyzersThatWantThem) {
    std::vector<AnalyzerPtr> analyzers;
    analyzers.push_back(std::make_unique<RecordingAnalyzer>());
    auto* rec = static_cast<RecordingAnalyzer*>(analyzers[0].get());
    std::vector<AnalyzerFailure> failed;
    std::string big(3 * 1024 * 1024, 'x');  // spans many blocks
    auto summary =
        stream(BuildBundle({{"system/df.txt", "a"}, {"gvx/x.json", "{}"}, {"system/big.txt", big}}), analyzers, failed);
    ASSERT_TRUE(summary) << summary.error().message();
    // Three files give four entries because BuildBundle adds one more by default. The "archive
    // without manifest" case below turns that extra entry off.
    EXPECT_EQ(summary->entries, 4u);
    EXPECT_EQ(summary->base, testing::kFixtureBase);
    // Entry names reach the analyzer without the top folder, which is reported separately as
    // `base`. "gvx/x.json" is not wanted, so it never appears here.
    EXPECT_EQ(rec->seen, (std::vector<std::string>{"system/df.txt", "system/big.txt"}));
    // The total is 1 byte from "a" plus the big file; the 2 bytes of "{}" are never fed.
    EXPECT_EQ(rec->bytes, 1 + big.size());
    EXPECT_TRUE(failed.empty());
}

TEST(StreamBundle, ReadsABundleWrittenAsSeveralGzipMembers) {
    std::string big(3 * 1024 * 1024, 'x');
    const std::string bundle =
        BuildBundle({{"system/df.txt", "a"}, {"system/big.txt", big}, {"system/tail.txt", "end"}});
    std::vector<AnalyzerPtr> analyzers;
    analyzers.push_back(std::make_unique<RecordingAnalyzer>());
    auto* rec = static_cast<RecordingAnalyzer*>(analyzers[0].get());
    std::vector<AnalyzerFailure> failed;
    // The cuts fall at arbitrary byte offsets of the tar stream, so member boundaries land inside
    // headers and file data.
    auto summary = stream(inGzipMembers(bundle, 4), analyzers, failed);
    ASSERT_TRUE(summary) << summary.error().message();
    EXPECT_EQ(summary->entries, 4u);
    EXPECT_EQ(rec->seen, (std::vector<std::string>{"system/df.txt", "system/big.txt", "system/tail.txt"}));
    // 1 + 3 MiB + 3: every byte of all three entries arrives despite the member breaks.
    EXPECT_EQ(rec->bytes, 1 + big.size() + 3);
}

TEST(StreamBundle, AnAnalyzerThatThrowsIsDroppedAndThePassGoesOn) {
    std::vector<AnalyzerPtr> analyzers;
    analyzers.push_back(std::make_unique<RecordingAnalyzer>(true));
    analyzers.push_back(std::make_unique<RecordingAnalyzer>());
    std::vector<AnalyzerFailure> failed;
    auto summary = stream(BuildBundle({{"system/a.txt", "a"}, {"system/b.txt", "b"}}), analyzers, failed);
    ASSERT_TRUE(summary);
    ASSERT_EQ(failed.size(), 1u);
    // `index` is the analyzer's position in the vector, so 0 names the thrower.
    EXPECT_EQ(failed[0].index, 0u);
    EXPECT_EQ(failed[0].message, "broken analyzer");
    // The second analyzer still sees both entries, so one analyzer's exception does not stop the
    // pass.
    EXPECT_EQ(static_cast<RecordingAnalyzer*>(analyzers[1].get())->seen.size(), 2u);
}

TEST(StreamBundle, RejectsWhatIsNotAReadableBundle) {
    std::string whole = BuildBundle({{"services/api/logs/api.log", std::string(512 * 1024, 'l')}});
    struct Case {
        std::string name;
        std::string bytes;
        std::string reason;
    };
    // An empty `reason` means only a non-empty message is checked. Cutting 12 bytes removes the
    // 8-byte gzip trailer and a little deflate data.
    std::vector<Case> cases = {
        {"empty file", "", ""},
        {"not an archive", "just some text, not a tar archive at all\n", ""},
        {"gzip stream cut short", whole.substr(0, whole.size() / 2), "cut short"},
        {"gzip stream cut at the end", whole.substr(0, whole.size() - 12), ""},
        {"archive without manifest", BuildBundle({{"system/df.txt", "x"}}, false), "manifest.json"},
    };
    for (const auto& c : cases) {
        // Each case gets a fresh analyzer set.
        auto analyzers = NewAnalyzers();
        std::vector<AnalyzerFailure> failed;
        auto summary = stream(c.bytes, analyzers, failed);
        ASSERT_FALSE(summary) << c.name;
        EXPECT_FALSE(summary.error().message().empty()) << c.name;
        if (!c.reason.empty()) {
            EXPECT_THAT(summary.error().message(), HasSubstr(c.reason)) << c.name;
        }
    }
}

TEST(StreamBundle, RejectsFilesThatAreNotRegular) {
    auto source = OpenFileSource("/dev/null");
    // /dev/null exists but is a device, so it is refused for its kind, not for being missing.
    ASSERT_FALSE(source);
    EXPECT_THAT(source.error().message(), HasSubstr("not a regular file"));
    EXPECT_FALSE(OpenFileSource("/nonexistent/bundle.tar.gz"));
}

TEST(AnalyzeBundle, EveryAnalyzerReportsAtLeastOnceEvenOnAnEmptyBundle) {
    auto report = testing::AnalyzeBytes(BuildBundle({}));
    for (const auto& row : AnalyzerTable()) {
        auto findings = testing::FindingsOf(report, row.name);
        ASSERT_FALSE(findings.empty()) << row.name;
        // Even with no entries, every row of the table yields at least one finding, and its first
        // finding is `skipped`.
        EXPECT_EQ(findings[0].level, Level::skipped) << row.name;
    }
}

TEST(AnalyzeBundle, FindingsAreOrderedBySeverity) {
    auto report = testing::AnalyzeBytes(BuildBundle(
        {{"gvx/zookeeper-mntr.txt", "zk_server_state\tlooking\n"}, {"gvx/platform.json", R"({"version":"3.0.0"})"}}));
    ASSERT_FALSE(report.findings.empty());
    // At least one of the two inputs above must produce a fail finding.
    EXPECT_EQ(report.findings.front().level, Level::fail);
    // Sorting ascending by `level` puts fail first, so fail must be the lowest value in Level's
    // order.
    EXPECT_TRUE(std::is_sorted(report.findings.begin(), report.findings.end(),
                               [](const Finding& a, const Finding& b) { return a.level < b.level; }));
}

}  // namespace
}  // namespace gvx::analyze
