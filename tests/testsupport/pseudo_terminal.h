#pragma once
// A pseudo-terminal for tests of prompts and of what is drawn on a terminal: the code under
// test gets the terminal side as its standard input and output, the test types into and reads
// from the other side.

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <string>

namespace gvx::testsupport {

class PseudoTerminal {
public:
    PseudoTerminal() {
        if (::openpty(&master_, &slave_, nullptr, nullptr, nullptr) != 0) throw std::runtime_error("openpty failed");
        // Output exactly as written (no "\n" to "\r\n"), so tests compare bytes.
        termios t{};
        ::tcgetattr(slave_, &t);
        t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
        ::tcsetattr(slave_, TCSANOW, &t);
        out_ = ::fdopen(::dup(slave_), "w");
    }
    ~PseudoTerminal() {
        std::fclose(out_);
        ::close(slave_);
        ::close(master_);
    }
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    int Slave() const { return slave_; }
    // The terminal side as a stream to write to.
    std::FILE* Stream() const { return out_; }

    // The terminal's size as programs asking it see it.
    void SetColumns(unsigned short columns) {
        winsize size{};
        size.ws_row = 24;
        size.ws_col = columns;
        ::ioctl(slave_, TIOCSWINSZ, &size);
    }

    bool EchoOn() const {
        termios t{};
        ::tcgetattr(slave_, &t);
        return (t.c_lflag & ECHO) != 0;
    }

    // Types `text` as the operator would.
    void Type(const std::string& text) {
        if (::write(master_, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
            throw std::runtime_error("typing failed");
        }
    }

    // Everything shown so far, waiting until it holds `needle` (at most `bound`).
    const std::string& WaitFor(const std::string& needle, std::chrono::seconds bound = std::chrono::seconds(10)) {
        auto until = std::chrono::steady_clock::now() + bound;
        while (shown_.find(needle) == std::string::npos && std::chrono::steady_clock::now() < until) readSome(50);
        return shown_;
    }
    // Everything shown so far, without waiting for more.
    const std::string& Poll() {
        while (readSome(0)) {
        }
        return shown_;
    }
    // Everything shown, once nothing more came for a short while.
    const std::string& Drain() {
        while (readSome(200)) {
        }
        return shown_;
    }

private:
    bool readSome(int timeoutMs) {
        pollfd p{master_, POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) <= 0 || !(p.revents & POLLIN)) return false;
        char buf[1024];
        ssize_t n = ::read(master_, buf, sizeof buf);
        if (n <= 0) return false;
        shown_.append(buf, static_cast<size_t>(n));
        return true;
    }

    int master_ = -1;
    int slave_ = -1;
    std::FILE* out_ = nullptr;
    std::string shown_;
};

}  // namespace gvx::testsupport
