#pragma once
// TCP ports on 127.0.0.1 that never answer, for time-out tests:
//
// - SilentListener: connections are established (the kernel accepts them) but nothing is ever
//   read or written, so a TLS handshake or a request waits for ever.
// - UnreachableListener: its accept queue is full and new connection attempts are dropped, so
//   a TCP connect waits until the client's own time-out.
// - ClosedPort: a port that refuses connections. The socket is bound but never listens, and it
//   is held until the object goes, so no other program can take the port in the meantime (a
//   port that was free a moment ago, or port 1, may not be).

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace gvx::testsupport {

class SilentListener {
public:
    explicit SilentListener(int backlog = 64) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd_ < 0) throw std::runtime_error("socket failed");
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd_, backlog) != 0) {
            ::close(fd_);
            throw std::runtime_error("bind/listen failed");
        }
        socklen_t len = sizeof addr;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
    }
    SilentListener(const SilentListener&) = delete;
    SilentListener& operator=(const SilentListener&) = delete;
    ~SilentListener() { ::close(fd_); }

    int Port() const { return port_; }
    int Fd() const { return fd_; }
    std::string Address() const { return "127.0.0.1:" + std::to_string(port_); }

protected:
    int fd_ = -1;
    int port_ = 0;
};

class UnreachableListener : public SilentListener {
public:
    UnreachableListener() : SilentListener(0) {
        // Fill the accept queue with connections nobody accepts; after that the kernel drops
        // further connection requests instead of completing them.
        for (int i = 0; i < 8; ++i) {
            int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            if (fd < 0) break;
            sockaddr_in addr{};
            addr.sin_family = AF_INET;
            addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            addr.sin_port = htons(static_cast<uint16_t>(port_));
            ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
            fillers_.push_back(fd);
        }
        ::usleep(100 * 1000);  // let the handshakes of the fillers settle
    }
    ~UnreachableListener() {
        for (int fd : fillers_) ::close(fd);
    }

private:
    std::vector<int> fillers_;
};

class ClosedPort {
public:
    // Bound to an ephemeral port, or to the first free one in [low, high].
    explicit ClosedPort(uint16_t low = 0, uint16_t high = 0) {
        for (uint32_t want = low; want <= high; ++want) {
            fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (fd_ < 0) throw std::runtime_error("socket failed");
            sockaddr_in addr{};
            addr.sin_family = AF_INET;
            addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            addr.sin_port = htons(static_cast<uint16_t>(want));
            if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
                socklen_t len = sizeof addr;
                ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
                port_ = ntohs(addr.sin_port);
                return;
            }
            ::close(fd_);
            fd_ = -1;
        }
        throw std::runtime_error("no free loopback port to hold");
    }
    ClosedPort(const ClosedPort&) = delete;
    ClosedPort& operator=(const ClosedPort&) = delete;
    ~ClosedPort() { ::close(fd_); }

    uint16_t Port() const { return port_; }
    std::string Address() const { return "127.0.0.1:" + std::to_string(port_); }

private:
    int fd_ = -1;
    uint16_t port_ = 0;
};

}  // namespace gvx::testsupport
