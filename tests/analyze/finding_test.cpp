// Texts quoted from a bundle: redacted, one line, at most 200 characters, safe on a terminal.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "analyze/finding.h"
#include "analyze/redact_line.h"

namespace gvx::analyze {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// The case passes when `secret` is absent from the output and `kept` is still in it.
struct RedactCase {
    std::string line;
    std::string secret;  // must be gone
    std::string kept;    // must stay
};

TEST(RedactLine, RemovesCredentialValuesWhereverTheyAppear) {
    // Where `kept` contains REDACTED, the value was replaced rather than the key being dropped.
    // Cases such as "&x=1" show that redaction stops at the end of the value.
    const RedactCase cases[] = {
        {R"("TORVE_ZK_READWRITE=admin:s3cr3t",)", "s3cr3t", "TORVE_ZK_READWRITE=REDACTED"},
        {R"(env TORVE_RUNNER_ZK_AUTH_JSON=[{"identity": "u:pw9"}] next)", "pw9", "env TORVE_RUNNER_ZK_AUTH_JSON="},
        {"NORVANE_APM_SECRET_TOKEN=abc123 started", "abc123", "NORVANE_APM_SECRET_TOKEN=REDACTED"},
        {R"("access_key": "AKIA1234", "bucket": "b")", "AKIA1234", R"("bucket": "b")"},
        {R"({"secret_key":"xyz987"})", "xyz987", "secret_key"},
        {"login with password=hunter2 failed", "hunter2", "failed"},
        {"Authorization: Basic dXNlcjpwYXNz", "dXNlcjpwYXNz", "Authorization: Basic REDACTED"},
        {"Authorization: Bearer eyJhbGciOi.x.y", "eyJhbGciOi", "Bearer REDACTED"},
        {"api_key=k-123&x=1", "k-123", "&x=1"},
    };
    for (const auto& c : cases) {
        std::string out = RedactLine(c.line);
        EXPECT_THAT(out, Not(HasSubstr(c.secret))) << c.line;
        EXPECT_THAT(out, HasSubstr(c.kept)) << c.line;
    }
}

TEST(RedactLine, LeavesOrdinaryLinesAlone) {
    // These contain words like "tokens" and "secret" but no credential key with a value, so they
    // must come back unchanged.
    for (std::string line : {"2025-03-05 ERROR connection 17 lost", "tokens: 5", "the secret is out"}) {
        EXPECT_EQ(RedactLine(line), line);
    }
}

TEST(SafeLine, KeepsOneLineOfAtMost200Characters) {
    std::string longLine(300, 'x');
    std::string out = SafeLine(longLine + "\nsecond line");
    // 200 characters are kept, followed by a three-byte marker showing the line was cut; the
    // second line is dropped.
    std::string expected(200, 'x');
    expected.append("\xE2\x80\xA6");  // appended: g++ 12 warns falsely about a concatenation
    EXPECT_EQ(out, expected);
    // The line also ends at "\r", so a CRLF break leaves no trailing carriage return.
    EXPECT_EQ(SafeLine("first\r\nsecond"), "first");
}

TEST(SafeLine, CountsCharactersNotBytesAndNeverCutsOneInHalf) {
    std::string umlauts;
    for (int i = 0; i < 250; ++i) umlauts += "\xC3\xA4";  // ä
    std::string out = SafeLine(umlauts);
    // 250 two-byte characters are cut to 200, giving 400 bytes plus the 3-byte marker, which is
    // 403.
    EXPECT_EQ(out.size(), 200u * 2 + 3);
    EXPECT_EQ(out.substr(0, 4), "\xC3\xA4\xC3\xA4");
}

TEST(SafeLine, ReplacesControlCharactersAndBrokenUTF8) {
    std::string out = SafeLine("a\x1b[31mred\x07\tb\xC3(c\xFF");
    EXPECT_THAT(out, Not(HasSubstr("\x1b")));
    EXPECT_THAT(out, Not(HasSubstr("\x07")));
    // ESC, BEL, the lone lead byte before "(" and \xFF each become EF BF BD. The tab becomes a
    // space, and the printable "[31m" stays.
    EXPECT_EQ(out, "a\xEF\xBF\xBD[31mred\xEF\xBF\xBD b\xEF\xBF\xBD(c\xEF\xBF\xBD");
}

TEST(SafeLine, RedactsBeforeCutting) {
    // The credential sits past the cut: whatever is shown of it must still be redacted.
    // Appended rather than concatenated: g++ 12 warns falsely about the temporary's bounds.
    std::string line(190, 'x');
    // 190 + 1 + 9 = 200 characters, so the value starts exactly at the cut point.
    line.append(" password=abcdefghijklmnopqrstuvwxyz");
    std::string out = SafeLine(line);
    EXPECT_THAT(out, Not(HasSubstr("abcdef")));
}

TEST(MakeFinding, MakesTitleAndEvidenceSafe) {
    // The title loses everything after its break, the control character in the entry is replaced,
    // and the password value in the evidence text is redacted.
    Finding f = MakeFinding("x", Level::warn, "title\nwith break", Evidence{"e\x1b", 3, "password=p4ss"});
    EXPECT_EQ(f.title, "title");
    ASSERT_TRUE(f.evidence);
    EXPECT_EQ(f.evidence->entry, "e\xEF\xBF\xBD");
    EXPECT_EQ(f.evidence->text, "password=REDACTED");
    // The location joins entry and line number with a colon.
    EXPECT_EQ(EvidenceLocation(*f.evidence), "e\xEF\xBF\xBD:3");
}

}  // namespace
}  // namespace gvx::analyze
