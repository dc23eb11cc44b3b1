// The program's command line, run as a separate process: streams, texts and exit statuses.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "testsupport/subprocess.h"

namespace gvx::cmd {
namespace {

using testsupport::RunProcess;
using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::StartsWith;

const std::string kDashes(80, '-');

std::string dashedBlock(const std::string& message) { return kDashes + "\n" + message + "\n" + kDashes + "\n"; }

TEST(CommandLine, NoCommandPrintsHelpAndSucceeds) {
    auto r = RunProcess(GVX_BINARY, {});
    EXPECT_EQ(r.status, 0);
    EXPECT_THAT(r.out, AllOf(HasSubstr("gvx-diagnostics collects support data for an GVX deployment"),
                             HasSubstr("run"), HasSubstr("upload"), HasSubstr("version")));
    EXPECT_THAT(r.out, ::testing::Not(HasSubstr("--simulated")));  // hidden flags stay hidden
    EXPECT_THAT(r.out, ::testing::Not(HasSubstr("--cpuprofile")));
}

TEST(CommandLine, VersionPrintsSixTabIndentedLines) {
    auto r = RunProcess(GVX_BINARY, {"version", "ignored-argument"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(r.out, MatchesRegex("gvx-diagnostics\n"
                                    "\tVersion:\t1\\.1\\.2\n"
                                    "\tGVX Version:\t[^\n]+\n"
                                    "\tGit Commit:\t[0-9a-f]{40}\n"
                                    "\tBuilt:\t\t[A-Z][a-z]{2} [A-Z][a-z]{2} [0-9]{2} [0-9:]{8} [0-9]{4} UTC\n"
                                    "\t[A-Za-z]+ Version:\t[^\n]+\n"
                                    "\tArchitecture:\t[a-z0-9]+\n"));
}

TEST(CommandLine, HelpFlagWorksOnEveryCommand) {
    for (std::string command : {"run", "upload", "version"}) {
        auto r = RunProcess(GVX_BINARY, {command, "--help"});
        EXPECT_EQ(r.status, 0) << command;
        EXPECT_THAT(r.out, HasSubstr(command)) << command;
    }
    auto r = RunProcess(GVX_BINARY, {"help", "upload"});
    EXPECT_EQ(r.status, 0);
    EXPECT_THAT(r.out, AllOf(HasSubstr("--uploadID"), HasSubstr("Norvane Upload ID")));
}

TEST(CommandLine, CompletionPrintsAScriptNamingTheCommands) {
    auto r = RunProcess(GVX_BINARY, {"completion"});
    EXPECT_EQ(r.status, 0);
    EXPECT_THAT(r.out, AllOf(HasSubstr("complete -F"), HasSubstr("upload"), HasSubstr("--ignoreOlderThan")));
}

struct ErrorCase {
    std::vector<std::string> args;
    std::string stdoutText;    // exact standard output
    std::string stderrPart;  // standard error holds this
};

class CommandLineErrors : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(CommandLineErrors, EndWithStatusOneAndTheirTexts) {
    const auto& c = GetParam();
    auto r = RunProcess(GVX_BINARY, c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, c.stdoutText);
    EXPECT_THAT(r.err, HasSubstr(c.stderrPart));
}

INSTANTIATE_TEST_SUITE_P(
    Upload, CommandLineErrors,
    ::testing::Values(
        ErrorCase{{"upload", "-U", "id"}, dashedBlock("[!] Path to the file is missing"), "Usage"},
        ErrorCase{{"upload"}, dashedBlock("[!] Path to the file is missing"), "Usage"},
        ErrorCase{{"upload", "a", "b", "-U", "id"}, dashedBlock("[!] Please pass only a single file to the command"),
                  "Usage"},
        ErrorCase{{"upload", "/nonexistent/x\ty", "-U", "id"},
                  dashedBlock("[!] File \"/nonexistent/x\\ty\" does not exist"), "Usage"}));

TEST(CommandLine, UploadWithoutUploadIDIsRefusedByTheParser) {
    auto r = RunProcess(GVX_BINARY, {"upload", GVX_BINARY});
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.err, StartsWith("Error: "));
    EXPECT_THAT(r.err, HasSubstr("uploadID"));
    // The parser's error text is repeated on standard output.
    EXPECT_THAT(r.out, HasSubstr("uploadID"));
}

TEST(CommandLine, UnknownFlagsAndCommandsAreParserErrors) {
    for (std::vector<std::string> args : {std::vector<std::string>{"run", "--nope"},
                                          std::vector<std::string>{"frobnicate"},
                                          std::vector<std::string>{"version", "--nope"}}) {
        auto r = RunProcess(GVX_BINARY, args);
        EXPECT_EQ(r.status, 1) << args[0];
        EXPECT_THAT(r.err, StartsWith("Error: ")) << args[0];
        EXPECT_FALSE(r.out.empty()) << args[0];
    }
}

TEST(CommandLine, UnparsableIgnoreOlderThanIsFatal) {
    auto r = RunProcess(GVX_BINARY, {"run", "--ignoreOlderThan", "3d", "--disableApiCalls"});
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.err, MatchesRegex("[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} "
                                    "Could not parse -i / --ignoreOlderThan duration\n"));
    EXPECT_EQ(r.out, "");
}

}  // namespace
}  // namespace gvx::cmd
