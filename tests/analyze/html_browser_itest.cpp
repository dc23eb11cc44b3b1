// The HTML report in a real browser: headless Chromium renders the page of a bundle with an
// expired certificate; the fail finding must be there as visible text, hostile text must stay
// text, and nothing outside the page may be loaded.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "analyze/support/fixture_bundle.h"
#include "testsupport/subprocess.h"
#include "testsupport/temp_dir.h"

namespace gvx::analyze {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

const char* kChromium = "/usr/bin/chromium";

TEST(HTMLReport, RendersTheFailFindingInHeadlessChromium) {
    if (access(kChromium, X_OK) != 0) GTEST_SKIP() << "chromium is not installed (scripts/setup.sh --with-tests)";
    std::string cert =
        R"({"Filename":"/mnt/data/norvane/certs/node.pem","Subject":"CN=<script>document.title='owned'</script>","Issuer":"CN=ca",)"
        R"("NotBefore":"2020-01-01 00:00:00 +0000 UTC","NotAfter":"2023-01-19 15:28:55 +0000 UTC","DNSNames":null})"
        "\n";
    Report report = testing::AnalyzeBytes(testing::BuildBundle({{"system/certificates.ndjson", cert}}));
    testsupport::TempDir dir("gvx-html");
    std::string page = dir.Path("report.html");
    std::ofstream(page) << RenderHTML(report);

    auto r = testsupport::RunProcess(
        "/usr/bin/timeout",
        {"120", kChromium, "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
         "--disable-background-networking", "--disable-component-update", "--disable-sync",
         "--user-data-dir=" + dir.Path("profile"), "--dump-dom", "file://" + page});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string& dom = r.out;
    // The browser's own serialisation of what it rendered: the fail item holds the title as text.
    EXPECT_THAT(dom, ::testing::ContainsRegex(
                         "<li class=\"fail\"><span class=\"level\">fail</span>"
                         "<span class=\"analyzer\">certificates</span><span class=\"title\">certificate in "
                         "/mnt/data/norvane/certs/node.pem expired on 2023-01-19"));
    EXPECT_THAT(dom, HasSubstr("system/certificates.ndjson:1"));
    EXPECT_THAT(dom, HasSubstr("CN=&lt;script&gt;"));
    EXPECT_THAT(dom, Not(HasSubstr("<script")));
    EXPECT_THAT(dom, HasSubstr("<title>Analysis of fixture.tar.gz</title>"));  // no script ran
    for (std::string external : {"src=", "href=", "url(", "@import"})
        EXPECT_THAT(dom, Not(HasSubstr(external))) << external;
}

}  // namespace
}  // namespace gvx::analyze
