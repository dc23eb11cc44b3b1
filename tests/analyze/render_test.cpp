// The three renderings of a report.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "analyze/analyze.h"

namespace gvx::analyze {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

Report sample() {
    Report r;
    r.bundle = "bundle.tar.gz";
    r.entries = 7;
    r.findings.push_back(MakeFinding("certificates", Level::fail,
                                     "certificate in /a.pem expired on 2023-01-19 (CN=<script>)",
                                     Evidence{"system/certificates.ndjson", 2, R"(NotAfter=2023-01-19 "x" & y)"}));
    r.findings.push_back(MakeFinding("disks", Level::warn, "file system / has 88% of its space in use"));
    Finding logs = MakeFinding("service-logs", Level::warn, "service api: 3 ERROR lines",
                               Evidence{"services/api/a.log", 1, "ERROR x"});
    logs.details = {"3x <time> ERROR x"};
    r.findings.push_back(logs);
    r.findings.push_back(MakeFinding("platform", Level::pass, "platform version 3.7.1",
                                     Evidence{"gvx/platform.json", 0, "version=3.7.1"}));
    r.findings.push_back(MakeFinding("zookeeper", Level::skipped, "not analyzed"));
    return r;
}

TEST(RenderText, GroupsByLevelWithTheConsoleMarks) {
    std::string text = RenderText(sample());
    // Warn and skipped share the same mark. Evidence is indented as "entry:line: text" and details
    // as "- item". Text is not escaped, so "<script>" appears as is.
    EXPECT_EQ(text,
              "Analysis of bundle.tar.gz (7 entries)\n"
              "\nFailed (1):\n"
              "  ✕ certificates: certificate in /a.pem expired on 2023-01-19 (CN=<script>)\n"
              "      system/certificates.ndjson:2: NotAfter=2023-01-19 \"x\" & y\n"
              "\nWarnings (2):\n"
              "  ⚠ disks: file system / has 88% of its space in use\n"
              "  ⚠ service-logs: service api: 3 ERROR lines\n"
              "      services/api/a.log:1: ERROR x\n"
              "      - 3x <time> ERROR x\n"
              "\nPassed (1):\n"
              "  ✓ platform: platform version 3.7.1\n"
              "      gvx/platform.json: version=3.7.1\n"
              "\nSkipped (1):\n"
              "  ⚠ zookeeper: not analyzed\n"
              "\n5 findings: 1 fail, 2 warn, 1 pass, 1 skipped\n");
}

TEST(RenderJSON, HasTheDocumentedShape) {
    auto doc = nlohmann::json::parse(RenderJSON(sample()));
    EXPECT_EQ(doc["schema"], 1);
    EXPECT_EQ(doc["bundle"], "bundle.tar.gz");
    EXPECT_EQ(doc["entries"], 7);
    // Counts per level over all five findings.
    EXPECT_EQ(doc["summary"], nlohmann::json::parse(R"({"fail":1,"warn":2,"pass":1,"skipped":1})"));
    ASSERT_EQ(doc["findings"].size(), 5u);
    const auto& first = doc["findings"][0];
    EXPECT_EQ(first["analyzer"], "certificates");
    EXPECT_EQ(first["level"], "fail");
    EXPECT_EQ(first["evidence"]["entry"], "system/certificates.ndjson");
    EXPECT_EQ(first["evidence"]["line"], 2);
    // A finding without details still carries an empty array.
    EXPECT_EQ(first["details"], nlohmann::json::array());
    EXPECT_TRUE(doc["findings"][3]["evidence"]["line"].is_null());  // a value, not a line
    EXPECT_TRUE(doc["findings"][4]["evidence"].is_null());
    EXPECT_EQ(doc["findings"][2]["details"][0], "3x <time> ERROR x");
}

TEST(RenderHTML, EscapesEverythingAndLoadsNothing) {
    std::string html = RenderHTML(sample());
    EXPECT_THAT(html, HasSubstr("(CN=&lt;script&gt;)"));
    EXPECT_THAT(html, HasSubstr("NotAfter=2023-01-19 &quot;x&quot; &amp; y"));
    EXPECT_THAT(html, Not(HasSubstr("<script")));
    for (std::string external : {"src=", "href=", "url(", "@import", "http://", "https://"}) {
        EXPECT_THAT(html, Not(HasSubstr(external))) << external;
    }
    // The page carries a policy that forbids loading anything by default.
    EXPECT_THAT(html, HasSubstr("default-src 'none'"));
    EXPECT_THAT(html, HasSubstr("<li class=\"fail\">"));
}

TEST(StatusFor, OnlyStrictTurnsFailFindingsIntoStatus2) {
    Report r = sample();
    EXPECT_EQ(StatusFor(r, false), 0);
    EXPECT_EQ(StatusFor(r, true), 2);
    // Removing the only fail finding leaves warnings, which strict mode does not turn into status
    // 2.
    r.findings.erase(r.findings.begin());
    EXPECT_EQ(StatusFor(r, true), 0);
}

}  // namespace
}  // namespace gvx::analyze
