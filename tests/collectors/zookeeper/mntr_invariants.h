#pragma once
// The mntr reader keeps ZooKeeper's answer byte for byte, whatever it holds. A stand-in server on
// a loopback port (bound to port 0, the socket kept) reads the request and answers with the
// given bytes; checked by the fuzz target and by the replay of kept inputs.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>

#include "collectors/zookeeper/mntr.h"

namespace gvx::collectors::zookeeper::invariants {

class MntrStandIn {
public:
    MntrStandIn() {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
            ::listen(listener_, 8) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
            throw std::runtime_error("cannot listen on a loopback port");
        }
        port_ = ntohs(addr.sin_port);
        server_ = std::thread([this] { serve(); });
    }
    ~MntrStandIn() {
        ::shutdown(listener_, SHUT_RDWR);
        server_.join();
        ::close(listener_);
    }
    uint16_t port() const { return port_; }

    // Asks the stand-in through fetchMNTR with `answer` as ZooKeeper's reply.
    Result<std::string> Ask(std::string_view answer) {
        {
            std::lock_guard<std::mutex> lock(mu_);
            answer_ = std::string(answer);
        }
        return fetchMNTR("127.0.0.1", port_);
    }

private:
    void serve() {
        for (;;) {
            int conn = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (conn < 0) return;
            std::string request;
            char c = 0;
            while (request.size() < 5 && ::recv(conn, &c, 1, 0) == 1) request += c;
            std::string answer;
            {
                std::lock_guard<std::mutex> lock(mu_);
                answer = answer_;
            }
            std::string_view rest = answer;
            while (!rest.empty()) {
                ssize_t n = ::send(conn, rest.data(), rest.size(), MSG_NOSIGNAL);
                if (n <= 0) break;
                rest.remove_prefix(static_cast<size_t>(n));
            }
            ::close(conn);
        }
    }

    int listener_ = -1;
    uint16_t port_ = 0;
    std::mutex mu_;
    std::string answer_;
    std::thread server_;
};

// The answer read is exactly the bytes the server sent.
inline std::string checkMntr(MntrStandIn& server, std::string_view answer) {
    auto got = server.Ask(answer);
    if (!got) return "asking failed: " + got.error().message();
    if (*got != answer)
        return "answer of " + std::to_string(answer.size()) + " bytes read as " + std::to_string(got->size());
    return "";
}

}  // namespace gvx::collectors::zookeeper::invariants
