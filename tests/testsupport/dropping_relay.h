#pragma once
// A TCP relay on 127.0.0.1 in front of a server that drops one kind of request partway: on a
// connection whose client bytes contain `marker`, it passes on the bytes up to the end of the
// marker and `keep` bytes more (the rest of the head and the start of the body), then closes
// both sides, as a service or network that goes away in the middle of a request does. Every
// other byte is relayed as it is. The port is bound (port 0) before the relay is used.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace gvx::testsupport {

class DroppingRelay {
public:
    // `upstream` is the server's base address, "http://127.0.0.1:PORT".
    DroppingRelay(const std::string& upstream, std::string marker, size_t keep)
        : upstreamPort_(std::stoi(upstream.substr(upstream.rfind(':') + 1))), marker_(std::move(marker)), keep_(keep) {
        if (::pipe2(stop_, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr = loopback(0);
        if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            ::listen(listener_, 64) != 0) {
            throw std::runtime_error("relay: bind/listen failed");
        }
        socklen_t len = sizeof addr;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        acceptor_ = std::thread([this] { acceptLoop(); });
    }
    DroppingRelay(const DroppingRelay&) = delete;
    DroppingRelay& operator=(const DroppingRelay&) = delete;
    ~DroppingRelay() {
        (void)!::write(stop_[1], "x", 1);
        acceptor_.join();
        std::vector<std::thread> relays;
        {
            std::lock_guard lock(mu_);
            relays.swap(relays_);
        }
        for (auto& t : relays) t.join();
        ::close(listener_);
        ::close(stop_[0]);
        ::close(stop_[1]);
    }

    std::string BaseUrl() const { return "http://127.0.0.1:" + std::to_string(port_); }
    // Connections cut so far.
    int Drops() const { return drops_.load(); }

private:
    static sockaddr_in loopback(int port) {
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(static_cast<uint16_t>(port));
        return addr;
    }

    void acceptLoop() {
        for (;;) {
            pollfd fds[2] = {{listener_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0) continue;
            if (fds[1].revents != 0) return;
            int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) continue;
            std::lock_guard lock(mu_);
            relays_.emplace_back([this, client] { relay(client); });
        }
    }

    static bool sendAll(int fd, const char* data, size_t n) {
        while (n > 0) {
            ssize_t sent = ::send(fd, data, n, MSG_NOSIGNAL);
            if (sent <= 0) return false;
            data += sent;
            n -= static_cast<size_t>(sent);
        }
        return true;
    }

    void relay(int client) {
        int upstream = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr = loopback(upstreamPort_);
        if (upstream < 0 || ::connect(upstream, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            ::close(client);
            if (upstream >= 0) ::close(upstream);
            return;
        }
        std::string tail;         // the client's last bytes, for a marker split across reads
        size_t forwarded = 0;     // client bytes passed on
        size_t cutAt = SIZE_MAX;  // where the client's stream is cut, once the marker was seen
        char buf[64 * 1024];
        for (bool open = true; open;) {
            pollfd fds[3] = {{client, POLLIN, 0}, {upstream, POLLIN, 0}, {stop_[0], POLLIN, 0}};
            if (::poll(fds, 3, -1) < 0) continue;
            if (fds[2].revents != 0) break;
            if (fds[1].revents != 0) {
                ssize_t n = ::recv(upstream, buf, sizeof buf, 0);
                open = n > 0 && sendAll(client, buf, static_cast<size_t>(n));
            }
            if (open && fds[0].revents != 0) {
                ssize_t n = ::recv(client, buf, sizeof buf, 0);
                if (n <= 0) break;
                if (cutAt == SIZE_MAX) {
                    const std::string seen = tail + std::string(buf, static_cast<size_t>(n));
                    if (auto at = seen.find(marker_); at != std::string::npos) {
                        cutAt = forwarded - tail.size() + at + marker_.size() + keep_;
                    }
                    tail = seen.substr(seen.size() - std::min(seen.size(), marker_.size()));
                }
                const size_t pass = std::min(static_cast<size_t>(n), cutAt - forwarded);
                open = sendAll(upstream, buf, pass);
                forwarded += pass;
                if (forwarded >= cutAt) {
                    ++drops_;
                    break;
                }
            }
        }
        ::close(client);
        ::close(upstream);
    }

    int upstreamPort_;
    std::string marker_;
    size_t keep_;
    int listener_ = -1;
    int port_ = 0;
    int stop_[2] = {-1, -1};
    std::atomic<int> drops_{0};
    std::mutex mu_;
    std::vector<std::thread> relays_;
    std::thread acceptor_;
};

}  // namespace gvx::testsupport
