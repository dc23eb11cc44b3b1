/*
 * Tests how checkForPassword fills in missing credentials. A password already given wins; next
 * comes GVX_API_PASSWORD, but only when a user name is set; otherwise the terminal is asked, which
 * fails with no prompt written when standard input is a pipe. ScopedPasswordVariable sets the
 * variable for each case, and PipedInput gives a non-terminal input plus an output file to
 * inspect. The pseudo-terminal tests run the prompt on a thread while the test waits for each
 * prompt and types a reply. They then check the shown text, the trimming and that echo is back on.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <thread>

#include "config/credentials.h"
#include "testsupport/pseudo_terminal.h"

namespace gvx::config {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// What the prompt writes after an answer to move back to the prompt line and clear it; the
// user-and-password flow is expected to write it three times in a row.
constexpr std::string_view kErase = "\033[F\r\033[K";

// Sets or clears GVX_API_PASSWORD for one test.
class ScopedPasswordVariable {
public:
    explicit ScopedPasswordVariable(std::optional<std::string> value) {
        if (value)
            ::setenv(config::PasswordVariable, value->c_str(), 1);
        else
            ::unsetenv(config::PasswordVariable);
    }
    // Always clears the variable on exit, whatever the constructor did, so no later case starts
    // with it set.
    ~ScopedPasswordVariable() { ::unsetenv(config::PasswordVariable); }
};

// A terminal-less standard input: a pipe holding a line, as when the program is fed by a script.
struct PipedInput {
    PipedInput() {
        int fds[2];
        if (::pipe(fds) != 0) throw std::runtime_error("pipe failed");
        // Six bytes are the five letters plus the newline; closing the write end right after means
        // a reader sees this line and then end of input.
        ssize_t ignored = ::write(fds[1], "typed\n", 6);
        (void)ignored;
        ::close(fds[1]);
        in = fds[0];
        // The prompt's output goes to a temporary file so that Shown can read back whatever would
        // have appeared.
        out = std::tmpfile();
    }
    ~PipedInput() {
        ::close(in);
        std::fclose(out);
    }
    std::string Shown() {
        // Flushing before rewinding puts text still held in the stdio buffer into the file before
        // it is read back.
        std::fflush(out);
        std::rewind(out);
        std::string text;
        char buf[256];
        while (size_t n = std::fread(buf, 1, sizeof buf, out)) text.append(buf, n);
        return text;
    }
    int in;
    std::FILE* out;
};

TEST(CheckForPassword, TakesThePasswordFromTheFlagTheVariableOrTheTerminal) {
    struct Case {
        std::string name;
        Credentials given;
        std::optional<std::string> variable;
        Credentials expected;  // when the terminal need not be asked
        bool asksTerminal;
    };
    // The variable's value is used as it stands, trailing space included, and only when a user
    // name is present; a variable that is set but empty counts the same as one that is unset.
    const std::vector<Case> cases = {
        {"password already set", {"u", "given"}, "from-env", {"u", "given"}, false},
        {"user name and variable", {"u", ""}, "from env ", {"u", "from env "}, false},
        {"variable empty", {"u", ""}, "", {}, true},
        {"variable unset", {"u", ""}, std::nullopt, {}, true},
        {"no user name: the variable is ignored", {"", ""}, "from-env", {}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedPasswordVariable variable(c.variable);
        PipedInput input;
        Credentials auth = c.given;
        auto done = checkForPassword(auth, {input.in, input.out});
        if (c.asksTerminal) {
            ASSERT_FALSE(done);
            EXPECT_EQ(done.error().message(), "standard input is not a terminal");
            EXPECT_EQ(input.Shown(), "");  // no prompt that nobody can answer
        } else {
            ASSERT_TRUE(done) << done.error().message();
            EXPECT_EQ(auth.User, c.expected.User);
            EXPECT_EQ(auth.Pass, c.expected.Pass);
            EXPECT_EQ(input.Shown(), "");
        }
        // The ScopedPasswordVariable is still alive at this point, so an empty environment means
        // checkForPassword itself removed the variable, in every case including those that never
        // read it.
        EXPECT_EQ(std::getenv(PasswordVariable), nullptr) << "no program started later may inherit it";
    }
}

// The run takes the variable out of the environment before it starts any program; the password
// is still there for the credentials asked for later.
TEST(CheckForPassword, UsesThePasswordTakenFromTheEnvironmentEarlier) {
    ScopedPasswordVariable variable("taken early");
    // The variable is gone from the environment after this call, yet checkForPassword below is
    // still given its value.
    TakePasswordFromEnvironment();
    EXPECT_EQ(std::getenv(PasswordVariable), nullptr);
    PipedInput input;
    Credentials auth{"u", ""};
    ASSERT_TRUE(checkForPassword(auth, {input.in, input.out}));
    EXPECT_EQ(auth.Pass, "taken early");
    EXPECT_EQ(input.Shown(), "");
}

TEST(PromptForPassword, ReadsWithEchoOffAndErasesThePromptLine) {
    ScopedPasswordVariable variable(std::nullopt);
    testsupport::PseudoTerminal tty;
    Credentials auth{"admin", ""};
    Status done;
    // The prompt blocks while reading the terminal, so it runs on its own thread while this thread
    // plays the user.
    std::thread prompt([&] { done = checkForPassword(auth, config::Terminal{tty.Slave(), tty.Stream()}); });
    tty.WaitFor("Enter Password: ");
    tty.Type("  s3cr3t pass  \n");
    prompt.join();

    ASSERT_TRUE(done) << done.error().message();
    EXPECT_EQ(auth.Pass, "  s3cr3t pass  ");  // as typed
    // With echo off only the newline after the hidden answer shows, followed by a single erase
    // sequence.
    EXPECT_EQ(tty.Drain(), "Enter Password: \n" + std::string(kErase));
    EXPECT_TRUE(tty.EchoOn());
}

TEST(CredsFromCmdPrompt, AsksForBothAndTrimsThem) {
    ScopedPasswordVariable variable("not-used");
    testsupport::PseudoTerminal tty;
    Credentials auth;
    Status done;
    std::thread prompt([&] { done = checkForPassword(auth, config::Terminal{tty.Slave(), tty.Stream()}); });
    tty.WaitFor("Enter Username: ");
    // The user name is echoed as typed, tab included, yet both answers come back trimmed, unlike
    // the password-only prompt above, which keeps its spaces.
    tty.Type(" admin\t\n");
    tty.WaitFor("Enter Password: ");
    tty.Type("  s3cr3t pass \n");
    prompt.join();

    ASSERT_TRUE(done) << done.error().message();
    EXPECT_EQ(auth.User, "admin");
    EXPECT_EQ(auth.Pass, "s3cr3t pass");
    const std::string shown = tty.Drain();
    // Three erase sequences follow the password line here, against one when only the password is
    // asked for.
    EXPECT_EQ(shown, "Please Enter Your GVX Admin Credentials\nEnter Username:  admin\t\nEnter Password: \n" +
                         std::string(kErase) + std::string(kErase) + std::string(kErase));
    EXPECT_THAT(shown, Not(HasSubstr("s3cr3t")));
    EXPECT_TRUE(tty.EchoOn());
}

TEST(PromptForPassword, EndOfInputIsAnError) {
    testsupport::PseudoTerminal tty;
    Result<std::string> read = std::string();
    std::thread prompt([&] { read = promptForPassword(config::Terminal{tty.Slave(), tty.Stream()}); });
    tty.WaitFor("Enter Password: ");
    tty.Type("\x04");  // end of input at the start of the line
    prompt.join();
    // End of input gives an error rather than an empty password, and echo is turned back on even
    // on this path.
    EXPECT_FALSE(read);
    EXPECT_TRUE(tty.EchoOn());
}

}  // namespace
}  // namespace gvx::config
