// The program's command line, run as a separate process: streams, texts and exit statuses.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "testsupport/subprocess.h"

namespace gvx::cmd {
namespace {

using ::testing::AllOf;
using ::testing::Eq;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::MatchesRegex;
using ::testing::Not;
using ::testing::StartsWith;
using testsupport::RunProcess;

// The 80-dash rule that frames user-facing error messages on standard output.
const std::string kDashes(80, '-');

// Example: dashedBlock("x") is 80 dashes, "x" and 80 dashes, each ending in a newline.
std::string dashedBlock(const std::string& message) { return kDashes + "\n" + message + "\n" + kDashes + "\n"; }

TEST(CommandLine, NoCommandPrintsHelpAndSucceeds) {
    auto r = RunProcess(GVX_BINARY, {});
    EXPECT_EQ(r.status, 0);
    EXPECT_THAT(r.out, AllOf(HasSubstr("gvx-diagnostics collects support data for an GVX deployment"), HasSubstr("run"),
                             HasSubstr("upload"), HasSubstr("version")));
    // Hidden flags must not show in the help text.
    EXPECT_THAT(r.out, ::testing::Not(HasSubstr("--simulated")));  // hidden flags stay hidden
    EXPECT_THAT(r.out, ::testing::Not(HasSubstr("--cpuprofile")));
}

// The extra argument is ignored. The regex pins the name line plus six tab-indented lines, and
// Built: is followed by two tabs.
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

// Both the --help flag and the help command must work, and the upload help must describe
// --uploadID.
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

// One command line that must end with status 1, and what each stream must show.
struct ErrorCase {
    // Arguments given after the binary path.
    std::vector<std::string> args;
    ::testing::Matcher<std::string> out;
    ::testing::Matcher<std::string> err;
};

// Lets gtest name a failing parameter by its arguments alone, since the matchers have no readable
// form.
void PrintTo(const ErrorCase& c, std::ostream* os) { *os << ::testing::PrintToString(c.args); }

class CommandLineErrors : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(CommandLineErrors, EndWithStatusOneAndTheirTexts) {
    const auto& c = GetParam();
    auto r = RunProcess(GVX_BINARY, c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.out, c.out);
    EXPECT_THAT(r.err, c.err);
}

// Validation errors go to standard output inside a dashed block, with usage text on stderr. In the
// quoted path the tab shows as \t. The last case passes an existing file but no upload ID, so the
// parser refuses it and its error appears on both streams.
INSTANTIATE_TEST_SUITE_P(
    Upload, CommandLineErrors,
    ::testing::Values(
        ErrorCase{{"upload", "-U", "id"}, Eq(dashedBlock("[!] Path to the file is missing")), HasSubstr("Usage")},
        ErrorCase{{"upload"}, Eq(dashedBlock("[!] Path to the file is missing")), HasSubstr("Usage")},
        ErrorCase{{"upload", "a", "b", "-U", "id"},
                  Eq(dashedBlock("[!] Please pass only a single file to the command")),
                  HasSubstr("Usage")},
        ErrorCase{{"upload", "/nonexistent/x\ty", "-U", "id"},
                  Eq(dashedBlock("[!] File \"/nonexistent/x\\ty\" does not exist")),
                  HasSubstr("Usage")},
        // Refused by the parser, whose error text is repeated on standard output.
        ErrorCase{{"upload", GVX_BINARY}, HasSubstr("uploadID"), AllOf(StartsWith("Error: "), HasSubstr("uploadID"))}));

// An unknown flag or command is refused by the parser with an "Error: " line on stderr.
INSTANTIATE_TEST_SUITE_P(Parser, CommandLineErrors,
                         ::testing::Values(ErrorCase{{"run", "--nope"}, Not(IsEmpty()), StartsWith("Error: ")},
                                           ErrorCase{{"frobnicate"}, Not(IsEmpty()), StartsWith("Error: ")},
                                           ErrorCase{{"version", "--nope"}, Not(IsEmpty()), StartsWith("Error: ")}));

// "3d" has no known unit. Nothing goes to stdout, and the message on stderr carries a date and
// time stamp.
INSTANTIATE_TEST_SUITE_P(Run, CommandLineErrors,
                         ::testing::Values(ErrorCase{
                             {"run", "--ignoreOlderThan", "3d", "--disableApiCalls"},
                             Eq(""),
                             MatchesRegex("[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} "
                                          "Could not parse -i / --ignoreOlderThan duration\n")}));

}  // namespace
}  // namespace gvx::cmd
