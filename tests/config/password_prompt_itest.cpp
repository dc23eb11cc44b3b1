// The program itself asked for a password: on a terminal with echo off, and refused cleanly
// without one.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "config/support/stand_in_coordinator.h"
#include "testsupport/subprocess.h"
#include "testsupport/temp_dir.h"

namespace gvx::config {
namespace {

using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::Not;

// The password typed into the terminal; the program's output and log must never contain it.
constexpr const char* kTyped = "hunter2-typed";

// A storage folder with the runner "r1", and a folder for the bundle and the log.
struct RunFolders {
    testsupport::TempDir storage{"gvx-storage"};
    testsupport::TempDir output{"gvx-output"};
    // This nested path is what makes r1 a runner in the storage folder.
    RunFolders() { storage.Mkdir("r1/services/runners/containers/docker"); }

    // Gives a user name but no password, so the run has to find the password on its own.
    std::vector<std::string> RunArguments(const std::string& endpoint) const {
        return {"run", "-f", storage.path(), "-t", output.path(), "-a", endpoint, "-u", "admin"};
    }
    // Returns the text of the first .log file found in the output folder.
    std::string Log() const {
        for (const auto& entry : std::filesystem::directory_iterator(output.path())) {
            if (entry.path().extension() == ".log") {
                std::ifstream in(entry.path());
                std::stringstream text;
                text << in.rdbuf();
                return text.str();
            }
        }
        return "<no log>";
    }
};

// The environment of this process without GVX_API_PASSWORD.
std::vector<std::string> environmentWithoutPassword() {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        if (!std::string_view(*e).starts_with("GVX_API_PASSWORD=")) env.emplace_back(*e);
    }
    return env;
}

TEST(RunPasswordPrompt, AsksOnTheTerminalWithEchoOffAndNeverShowsOrLogsThePassword) {
    testsupport::StandInCoordinator coordinator;  // refuses the typed password
    RunFolders folders;

    std::vector<std::string> args{GVX_BINARY};
    for (auto& a : folders.RunArguments(coordinator.HostAndPort())) args.push_back(a);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    auto envStrings = environmentWithoutPassword();
    std::vector<char*> envp;
    for (auto& e : envStrings) envp.push_back(e.data());
    envp.push_back(nullptr);

    int master = -1;
    // forkpty gives the child a new pseudo-terminal as its controlling terminal and standard
    // streams, so the program sees a real terminal, while the parent keeps the master end.
    pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }

    std::string shown;
    bool echoWasOff = false;
    bool typed = false;
    // Reads the terminal for up to 60 seconds, polling 100 ms at a time, until the program closes
    // it.
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < until) {
        pollfd p{master, POLLIN, 0};
        if (::poll(&p, 1, 100) < 0) break;
        if (p.revents & (POLLIN | POLLHUP | POLLERR)) {
            char buf[4096];
            ssize_t n = ::read(master, buf, sizeof buf);
            if (n <= 0) break;  // the program ended and closed the terminal
            shown.append(buf, static_cast<size_t>(n));
        }
        // Once the prompt appears, echo is checked from the master side before typing, while the
        // program is waiting for the answer with echo switched off.
        if (!typed && shown.find("Enter Password: ") != std::string::npos) {
            termios t{};
            ::tcgetattr(master, &t);
            echoWasOff = (t.c_lflag & ECHO) == 0;
            std::string line = std::string(kTyped) + "\n";
            ASSERT_EQ(::write(master, line.data(), line.size()), static_cast<ssize_t>(line.size()));
            typed = true;
        }
    }
    ::close(master);
    int wstatus = 0;
    ::waitpid(pid, &wstatus, 0);

    EXPECT_TRUE(typed) << shown;
    EXPECT_TRUE(echoWasOff);
    ASSERT_TRUE(WIFEXITED(wstatus));
    // Exit code 1 follows from the coordinator refusing the typed password.
    EXPECT_EQ(WEXITSTATUS(wstatus), 1);
    EXPECT_THAT(shown,
                AllOf(HasSubstr("- Validating credentials"), HasSubstr("Enter Password: \r\n\033[F\r\033[K"),
                      HasSubstr("authentication failed"), HasSubstr("--disableApiCalls flag"), Not(HasSubstr(kTyped))));
    EXPECT_THAT(folders.Log(),
                AllOf(HasSubstr("using " + coordinator.server.BaseUrl() + " for API calls"), Not(HasSubstr(kTyped))));
    // The last request carried the typed password, so it reached the licence check even though it
    // was never shown.
    EXPECT_EQ(coordinator.Requests().back(),
              "GET /api/v1/platform/license " + testsupport::BasicAuthorization("admin", kTyped));
}

TEST(RunPasswordPrompt, EndsWithAMessageWhenStandardInputIsNoTerminal) {
    testsupport::StandInCoordinator coordinator;
    RunFolders folders;
    // An empty GVX_API_PASSWORD and a line on piped standard input: the run must refuse to read
    // the password from a non-terminal, exit with 1, never repeat the piped line and never print a
    // prompt.
    auto r = testsupport::RunProcess(GVX_BINARY, folders.RunArguments(coordinator.HostAndPort()),
                                     {{"GVX_API_PASSWORD", ""}}, "", "piped-password\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.err, HasSubstr("could not read the password: standard input is not a terminal\n"));
    EXPECT_THAT(r.out + r.err, Not(HasSubstr("piped-password")));
    EXPECT_THAT(r.out, Not(HasSubstr("Enter Password")));
}

}  // namespace
}  // namespace gvx::config
