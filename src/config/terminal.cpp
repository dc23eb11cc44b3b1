#include "config/terminal.h"

#include <termios.h>

#include <cerrno>
#include <csignal>

#include "console/console.h"

namespace gvx::config {

namespace {

// Reads up to the line break; false when the input ended (or failed) before any byte came.
bool readLineInto(int in, std::string& line) {
    bool any = false;
    char c = 0;
    while (true) {
        ssize_t n = ::read(in, &c, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return any;
        any = true;
        if (c == '\n') return true;
        line.push_back(c);
    }
}

// The terminal's settings while a password is read with echo off, for the signal handler below.
// One prompt at a time; written before the handlers are installed.
int gPromptFd = -1;
termios gPromptSaved{};
struct sigaction gPreviousInt {};
struct sigaction gPreviousTerm {};

// Ctrl-C or SIGTERM at the prompt: the terminal gets its echo back, then the signal takes the
// effect it had before the prompt (the default one ends the process once this returns).
extern "C" void restoreTerminalAndResignal(int signal) {
    const int saved = errno;
    ::tcsetattr(gPromptFd, TCSANOW, &gPromptSaved);
    ::sigaction(signal, signal == SIGINT ? &gPreviousInt : &gPreviousTerm, nullptr);
    ::raise(signal);
    errno = saved;
}

// Echo off for its lifetime; the settings are restored on every way out, also by a signal.
class QuietTerminal {
public:
    QuietTerminal(int fd, const termios& saved) {
        gPromptFd = fd;
        gPromptSaved = saved;
        struct sigaction action {};
        action.sa_handler = restoreTerminalAndResignal;
        sigemptyset(&action.sa_mask);
        sigaddset(&action.sa_mask, SIGINT);
        sigaddset(&action.sa_mask, SIGTERM);
        ::sigaction(SIGINT, &action, &gPreviousInt);
        ::sigaction(SIGTERM, &action, &gPreviousTerm);
    }
    ~QuietTerminal() {
        ::tcsetattr(gPromptFd, TCSANOW, &gPromptSaved);
        ::sigaction(SIGINT, &gPreviousInt, nullptr);
        ::sigaction(SIGTERM, &gPreviousTerm, nullptr);
    }
    QuietTerminal(const QuietTerminal&) = delete;
    QuietTerminal& operator=(const QuietTerminal&) = delete;
};

}  // namespace

std::string readLine(int in) {
    std::string line;
    readLineInto(in, line);
    return line;
}

Result<std::string> readPassword(const Terminal& terminal, std::string_view prompt) {
    termios saved{};
    if (!::isatty(terminal.in) || ::tcgetattr(terminal.in, &saved) != 0) {
        return Errorf("standard input is not a terminal");
    }
    // Echo goes off before the prompt shows, so nothing typed after the prompt is echoed.
    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    quiet.c_lflag |= ICANON | ISIG;
    quiet.c_iflag |= ICRNL;
    std::string password;
    bool read = false;
    {
        QuietTerminal restoring(terminal.in, saved);
        if (::tcsetattr(terminal.in, TCSANOW, &quiet) != 0) return SystemError("tcsetattr", "standard input", errno);
        console::PrintLocked(terminal.out, prompt);
        read = readLineInto(terminal.in, password);
    }
    if (!read) return Errorf("the input ended before a password was entered");
    return password;
}

}  // namespace gvx::config
