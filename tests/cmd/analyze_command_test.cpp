// The analyze command and run --analyze, run as separate processes on a bundle made by a
// simulated run (its sample certificate has expired).

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>

#include "testsupport/subprocess.h"
#include "testsupport/temp_dir.h"

namespace gvx::cmd {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using testsupport::RunProcess;

// Reads the whole file as bytes, and a file that cannot be opened gives an empty string.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The simulated run happens once for the suite. Its directory, standard output and bundle path are
// heap statics so every test can share them until TearDownTestSuite.
class AnalyzeCommand : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new testsupport::TempDir("gvx-analyze");
        // The run executes inside dir_, so its bundle lands there, and the password comes through
        // the environment.
        auto r = RunProcess(GVX_BINARY, {"run", "--simulated", "--username", "admin", "--analyze"},
                            {{"GVX_API_PASSWORD", "simulated"}}, dir_->path());
        // Output is saved before the ASSERT, because a failing ASSERT returns from this function.
        runOutput_ = new std::string(r.out);
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        for (const auto& e : std::filesystem::directory_iterator(dir_->path())) {
            if (e.path().extension() == ".gz") bundle_ = new std::string(e.path().string());
        }
        // If no .gz file appeared, bundle_ stays null and SetUp skips every test rather than
        // dereferencing it.
        ASSERT_NE(bundle_, nullptr) << r.out;
    }
    static void TearDownTestSuite() {
        delete dir_;
        delete runOutput_;
        delete bundle_;
        dir_ = nullptr;
        runOutput_ = bundle_ = nullptr;
    }
    void SetUp() override {
        if (bundle_ == nullptr) GTEST_SKIP() << "no simulated bundle";
    }

    static testsupport::TempDir* dir_;
    static std::string* runOutput_;
    static std::string* bundle_;
};

testsupport::TempDir* AnalyzeCommand::dir_ = nullptr;
std::string* AnalyzeCommand::runOutput_ = nullptr;
std::string* AnalyzeCommand::bundle_ = nullptr;

// A fail finding still gives status 0 without --strict. The text marks fails with ✕ and passes
// with ✓, and it names the file the finding came from.
TEST_F(AnalyzeCommand, TheSimulatedBundlesExpiredCertificateFails) {
    auto r = RunProcess(GVX_BINARY, {"analyze", *bundle_});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(r.out, HasSubstr("Failed ("));
    EXPECT_THAT(r.out, ::testing::ContainsRegex("✕ certificates: certificate in [^\n]* expired on "));
    EXPECT_THAT(r.out, HasSubstr("system/certificates.ndjson:"));
    EXPECT_THAT(r.out, HasSubstr("✓ platform: platform version "));
    EXPECT_THAT(r.out, HasSubstr("deployment unhealthy-deployment (unhealthy-deployment-id) is unhealthy"));
}

TEST_F(AnalyzeCommand, StrictTurnsAFailFindingIntoStatus2) {
    EXPECT_EQ(RunProcess(GVX_BINARY, {"analyze", "--strict", *bundle_}).status, 2);
}

// Only the schema number, a positive fail count and a failing certificates finding are pinned.
TEST_F(AnalyzeCommand, JSONHasTheDocumentedShape) {
    auto r = RunProcess(GVX_BINARY, {"analyze", *bundle_, "--format", "json"});
    ASSERT_EQ(r.status, 0) << r.err;
    auto doc = nlohmann::json::parse(r.out);
    EXPECT_EQ(doc["schema"], 1);
    EXPECT_GT(doc["summary"]["fail"].get<int>(), 0);
    bool expired = false;
    for (const auto& f : doc["findings"]) {
        if (f["analyzer"] == "certificates" && f["level"] == "fail") expired = true;
    }
    EXPECT_TRUE(expired);
}

// With --output, the report goes only to the file. The second run targets the same path and must
// exit with 1 and leave the first report unchanged.
TEST_F(AnalyzeCommand, OutputGoesToANewFileAndNeverReplacesOne) {
    std::string out = dir_->Path("report.html");
    auto r = RunProcess(GVX_BINARY, {"analyze", *bundle_, "--format", "html", "--output", out});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.out.empty());
    EXPECT_THAT(readFile(out), HasSubstr("<li class=\"fail\">"));
    auto again = RunProcess(GVX_BINARY, {"analyze", *bundle_, "--output", out});
    EXPECT_EQ(again.status, 1);
    EXPECT_THAT(again.err, HasSubstr("could not write the report"));
    EXPECT_THAT(readFile(out), HasSubstr("<li class=\"fail\">"));  // unchanged
}

// Keeping two thirds of the bytes cuts the gzip stream short. The error must appear on stderr, and
// no report may be printed.
TEST_F(AnalyzeCommand, ABundleCutShortGivesStatus1AndAClearLine) {
    std::string bytes = readFile(*bundle_);
    std::string cut = dir_->Path("cut.tar.gz");
    std::ofstream(cut, std::ios::binary) << bytes.substr(0, bytes.size() * 2 / 3);
    auto r = RunProcess(GVX_BINARY, {"analyze", cut});
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.err, HasSubstr("is not a readable bundle"));
    EXPECT_THAT(r.out, Not(HasSubstr("Failed (")));
}

// A missing path and a plain text file both count as unreadable bundles. An unknown format and a
// missing argument are only required to give a non-zero status.
TEST_F(AnalyzeCommand, MissingOrForeignFilesGiveStatus1) {
    std::string text = dir_->Path("notes.txt");
    std::ofstream(text) << "not a bundle\n";
    for (const auto& path : {dir_->Path("missing.tar.gz"), text}) {
        auto r = RunProcess(GVX_BINARY, {"analyze", path});
        EXPECT_EQ(r.status, 1) << path;
        EXPECT_THAT(r.err, HasSubstr("is not a readable bundle")) << path;
    }
    EXPECT_NE(RunProcess(GVX_BINARY, {"analyze", *bundle_, "--format", "xml"}).status, 0);
    EXPECT_NE(RunProcess(GVX_BINARY, {"analyze"}).status, 0);
}

// Run output must show the analysis only after the line naming the finished bundle file.
TEST_F(AnalyzeCommand, RunAnalyzePrintsTheFindingsAfterTheFinalLine) {
    auto finished = runOutput_->find("Finished creating file: ");
    auto analysis = runOutput_->find("Analysis of ");
    ASSERT_NE(finished, std::string::npos) << *runOutput_;
    ASSERT_NE(analysis, std::string::npos) << *runOutput_;
    EXPECT_LT(finished, analysis);
    EXPECT_THAT(runOutput_->substr(analysis), HasSubstr("✕ certificates:"));
}

// Uses its own directory, so the suite's shared bundle is not touched.
TEST(RunWithoutAnalyze, PrintsNoFindings) {
    testsupport::TempDir dir("gvx-analyze");
    auto r = RunProcess(GVX_BINARY, {"run", "--simulated", "--username", "admin"}, {{"GVX_API_PASSWORD", "simulated"}},
                        dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(r.out, Not(HasSubstr("Analysis of ")));
}

}  // namespace
}  // namespace gvx::cmd
