#include "config/terminal.h"

#include <termios.h>

#include <cerrno>

#include "helpers/console.h"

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
    if (::tcsetattr(terminal.in, TCSANOW, &quiet) != 0) return SystemError("tcsetattr", "standard input", errno);

    helpers::PrintLocked(terminal.out, prompt);
    std::string password;
    bool read = readLineInto(terminal.in, password);
    ::tcsetattr(terminal.in, TCSANOW, &saved);
    if (!read) return Errorf("the input ended before a password was entered");
    return password;
}

}  // namespace gvx::config
