/*
 * Fetches ZooKeeper's mntr answer from a container. It connects to the container's gateway on a
 * published port within a fixed range, sends the four-letter command and reads until the peer
 * closes or the read deadline passes. The socket is non-blocking throughout, so every wait for
 * connect, send and receive goes through poll with a deadline, and SocketCloser closes the socket
 * on every return. zookeeperMNTR ties the steps together and only logs its failures; an answer is
 * stored even when it is short or empty.
 */
#include "collectors/zookeeper/mntr.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include <fmt/format.h>

namespace gvx::collectors::zookeeper {

namespace {

using Clock = std::chrono::steady_clock;

// Closes the socket on every way out.
struct SocketCloser {
    int fd = -1;
    ~SocketCloser() {
        if (fd >= 0) ::close(fd);
    }
};

// Milliseconds left until the deadline, clamped to 0..60000 so that the poll timeout fits an int.
// With 90 s left this gives 60000, and waitFor loops for the rest.
int pollMillis(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return 0;
    return left > 60000 ? 60000 : static_cast<int>(left);
}

// Waits for `events` on `fd` until `deadline`: >0 ready, 0 deadline passed, <0 error (errno set).
int waitFor(int fd, short events, Clock::time_point deadline) {
    for (;;) {
        int wait = pollMillis(deadline);
        pollfd p{fd, events, 0};
        int n = ::poll(&p, 1, wait);
        // An interrupted poll is retried, with the time left worked out afresh.
        if (n < 0 && errno == EINTR) continue;
        if (n != 0) return n;
        // A zero from poll while time is still left (after the 60 s clamp, or on an early wake)
        // loops again; only a passed deadline returns 0.
        if (wait == 0 || Clock::now() >= deadline) return 0;
    }
}

}  // namespace

std::optional<uint16_t> mntrPort(const world::ContainerSummary& container) {
    std::optional<uint16_t> port;
    for (const auto& p : container.Ports) {
        // The last published port in range wins when several of them match.
        if (p.PublicPort >= kMntrPortLow && p.PublicPort <= kMntrPortHigh) port = p.PublicPort;
    }
    return port;
}

std::string mntrGateway(const world::ContainerSummary& container) {
    std::string gateway;
    // Podman's own network wins over the Docker default when a container is on both.
    for (const char* name : {"bridge", "podman"}) {
        auto it = container.NetworkSettings.Networks.find(name);
        // When neither network is found the gateway stays empty, and the caller treats that as a
        // failure.
        if (it != container.NetworkSettings.Networks.end()) gateway = it->second.Gateway;
    }
    return gateway;
}

std::string joinHostPort(const std::string& host, uint16_t port) {
    // Any ":" marks an IPv6 literal, which needs brackets: fe80::1 with port 9000 gives
    // [fe80::1]:9000.
    if (host.find(':') != std::string::npos) return fmt::format("[{}]:{}", host, port);
    return fmt::format("{}:{}", host, port);
}

Result<std::string> fetchMNTR(const std::string& host, uint16_t port, const MntrLimits& limits) {
    const std::string address = joinHostPort(host, port);
    // The Engine reports gateways as numeric addresses; no name lookup (it would not honour the
    // connect time-out).
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    std::string service = std::to_string(port);
    // AI_NUMERICHOST makes a host name fail here instead of being resolved.
    if (int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found); rc != 0) {
        return Errorf("dial tcp {}: {}", address, ::gai_strerror(rc));
    }
    std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> addresses(found, ::freeaddrinfo);

    SocketCloser conn;
    // Only the first address returned is tried; the socket is non-blocking so that connect can be
    // bounded by limits.connect.
    conn.fd = ::socket(found->ai_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (conn.fd < 0) return SystemError("dial tcp", address + ": socket", errno);

    const auto connectDeadline = Clock::now() + limits.connect;
    if (::connect(conn.fd, found->ai_addr, found->ai_addrlen) != 0) {
        // EINPROGRESS is the normal start of a non-blocking connect. Completion is then awaited as
        // writability, and its result is read from SO_ERROR.
        if (errno != EINPROGRESS) return SystemError("dial tcp", address + ": connect", errno);
        int ready = waitFor(conn.fd, POLLOUT, connectDeadline);
        if (ready < 0) return SystemError("dial tcp", address + ": connect", errno);
        if (ready == 0) return Errorf("dial tcp {}: i/o timeout", address);
        int err = 0;
        socklen_t len = sizeof err;
        if (::getsockopt(conn.fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
        if (err != 0) return SystemError("dial tcp", address + ": connect", err);
    }

    // From here on nothing is an error: the answer is whatever arrived.
    std::string answer;
    // The read deadline starts once connected and covers sending the request as well as reading
    // the answer.
    const auto readDeadline = Clock::now() + limits.read;
    std::string_view request = "mntr\n";
    while (!request.empty()) {
        ssize_t n = ::send(conn.fd, request.data(), request.size(), MSG_NOSIGNAL);
        if (n > 0) {
            request.remove_prefix(static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        // A full send buffer waits for writability. A passed deadline or a poll error ends the
        // exchange with the still-empty answer.
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && waitFor(conn.fd, POLLOUT, readDeadline) > 0) {
            continue;
        }
        return answer;
    }
    char buf[16384];
    for (;;) {
        ssize_t n = ::recv(conn.fd, buf, sizeof buf, 0);
        if (n > 0) {
            answer.append(buf, static_cast<size_t>(n));
            continue;
        }
        // Zero bytes means the server closed the connection, which ZooKeeper does after answering
        // a four-letter command.
        if (n == 0) return answer;
        if (errno == EINTR) continue;
        // Once the deadline has passed, or any other receive error occurs, whatever has been read
        // so far is returned as the answer.
        if ((errno == EAGAIN || errno == EWOULDBLOCK) && waitFor(conn.fd, POLLIN, readDeadline) > 0) continue;
        return answer;
    }
}

void zookeeperMNTR(const world::ContainerSummary& container, const store::tar::SugaredTarwriter& store,
                   const logging::Logger& log, const MntrLimits& limits) {
    log.Info("Collecting zookeeper mntr");
    auto port = mntrPort(container);
    if (!port) {
        log.Error("Could not determine Zookeeper port");
        return;
    }
    std::string gateway = mntrGateway(container);
    if (gateway.empty()) {
        log.Error("unable to determine gateway IP");
        return;
    }
    // Only a failed connect is reported here; a partial or empty answer counts as success and is
    // stored.
    auto answer = fetchMNTR(gateway, *port, limits);
    if (!answer) {
        log.Errorf("dial error: {}", answer.error().message());
        return;
    }
    if (Status added = store.AddGVXData("zookeeper-mntr.txt", *answer); !added) {
        log.Errorf("unable to store the zookeeper mntr answer: {}", added.error().message());
    }
}

}  // namespace gvx::collectors::zookeeper
