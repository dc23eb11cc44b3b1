/*
 * Probes host:port for the certificate it presents over TLS, with one deadline for connecting and
 * another for the handshake. dial resolves the name and tries each address with a non-blocking
 * connect, returning the first socket that connects. handshake runs an unverified OpenSSL client
 * handshake on that socket, polling whenever OpenSSL wants to read or write, and returns the leaf
 * certificate. A BIO callback keeps the first bytes received, so that a server speaking another
 * protocol can be quoted in the error. getHostCertificate joins these steps, logs any failure as a
 * warning and reads the leaf's facts.
 */
#include "collectors/certificates/host_certificate.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <memory>

#include <fmt/format.h>

#include "collectors/certificates/remove_lbr.h"

namespace gvx::collectors::certificates {

namespace {

using Clock = std::chrono::steady_clock;

std::string systemText(int errnum) {
    // A null description falls back to the number; the first letter is lowered, e.g. "Connection
    // refused" becomes "connection refused", to sit inside a longer message.
    std::string text = strerrordesc_np(errnum) ? strerrordesc_np(errnum) : fmt::format("errno {}", errnum);
    if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
    return text;
}

// Closes the descriptor it holds when it leaves scope; setting fd to -1 hands ownership elsewhere.
struct Socket {
    int fd = -1;
    ~Socket() {
        if (fd >= 0) ::close(fd);
    }
};

// Milliseconds left until `deadline` for poll(2), at least 0.
int msLeft(Clock::time_point deadline) {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    // Rounded up, so 0.3 ms left waits 1 ms instead of polling with a zero timeout; the clamp to
    // 60 s only splits a long wait into several polls.
    return static_cast<int>(std::clamp<long long>(left, 0, 60000));
}

// Waits for `events` on `fd` until `deadline`; false on time-out.
bool waitFor(int fd, short events, Clock::time_point deadline) {
    for (;;) {
        if (Clock::now() >= deadline) return false;
        pollfd p{fd, events, 0};
        // A poll time-out (rc 0) or EINTR loops back to the deadline check.
        int rc = ::poll(&p, 1, msLeft(deadline));
        if (rc > 0) return true;
        if (rc < 0 && errno != EINTR) return true;  // let the next call report the error
    }
}

// A non-blocking TCP connection to the first address of host:port that accepts one in time.
Result<int> dial(const std::string& host, int port, const std::string& address, Duration limit) {
    if (host.empty()) return Errorf("dial tcp {}: missing address", address);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    // AF_UNSPEC lets the lookup return both IPv4 and IPv6 addresses; they are tried in the order
    // returned.
    int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
    if (rc != 0) return Errorf("dial tcp {}: lookup {}: {}", address, host, gai_strerror(rc));
    std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> list(found, freeaddrinfo);

    // One deadline covers all addresses, so a slow first address uses up time meant for the rest.
    const auto deadline = Clock::now() + limit;
    Error last = Errorf("dial tcp {}: no address", address);
    for (addrinfo* ai = list.get(); ai; ai = ai->ai_next) {
        Socket s;
        // Non-blocking from creation, so connect returns EINPROGRESS instead of blocking past the
        // limit.
        s.fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, ai->ai_protocol);
        if (s.fd < 0) {
            last = Errorf("dial tcp {}: socket: {}", address, systemText(errno));
            continue;
        }
        if (::connect(s.fd, ai->ai_addr, ai->ai_addrlen) != 0) {
            if (errno != EINPROGRESS) {
                last = Errorf("dial tcp {}: connect: {}", address, systemText(errno));
                continue;
            }
            // A time-out ends the whole dial rather than trying the next address, since the shared
            // deadline has passed.
            if (!waitFor(s.fd, POLLOUT, deadline)) return Errorf("dial tcp {}: i/o timeout", address);
            int soError = 0;
            socklen_t len = sizeof soError;
            ::getsockopt(s.fd, SOL_SOCKET, SO_ERROR, &soError, &len);
            if (soError != 0) {
                last = Errorf("dial tcp {}: connect: {}", address, systemText(soError));
                continue;
            }
        }
        // Ownership moves to the caller; clearing s.fd keeps the destructor from closing it.
        int fd = s.fd;
        s.fd = -1;
        return fd;
    }
    // If every address failed, the error of the last one tried is returned.
    return last;
}

// The first bytes the server sent, kept so that a server speaking something other than TLS
// can be told apart in the error.
struct Received {
    std::string bytes;
};

long recordReceived(BIO* bio, int oper, const char* argp, size_t, int, long, int ret, size_t* processed) {
    // After each successful read, appends what was read until 512 bytes are kept across all calls;
    // ret is passed back unchanged, so the read itself is not altered.
    if (oper == (BIO_CB_READ | BIO_CB_RETURN) && ret > 0 && processed && argp) {
        auto* received = static_cast<Received*>(static_cast<void*>(BIO_get_callback_arg(bio)));
        if (received && received->bytes.size() < 512) {
            received->bytes.append(argp, std::min<size_t>(*processed, 512 - received->bytes.size()));
        }
    }
    return ret;
}

std::string opensslReason() {
    unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0) return "";
    const char* reason = ERR_reason_error_string(code);
    // The reason of the oldest queued error, its code in hex when there is no text, or "" when the
    // queue is empty; the queue is cleared in every case.
    return reason ? reason : fmt::format("error {:#x}", code);
}

bool isIPLiteral(const std::string& host) {
    unsigned char buf[sizeof(in6_addr)];
    // SNI is not sent for IP literals; buf is sized for the larger IPv6 form.
    return ::inet_pton(AF_INET, host.c_str(), buf) == 1 || ::inet_pton(AF_INET6, host.c_str(), buf) == 1;
}

Result<X509Ptr> handshake(int fd, const std::string& host, const std::string& address, Duration limit) {
    Received received;  // outlives the connection that writes into it
    std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> ctx(SSL_CTX_new(TLS_client_method()), SSL_CTX_free);
    if (!ctx) return Errorf("tls: {}", opensslReason());
    // Verification is off, so the certificate is recorded whatever it is.
    SSL_CTX_set_verify(ctx.get(), SSL_VERIFY_NONE, nullptr);
    SSL_CTX_set_min_proto_version(ctx.get(), TLS1_1_VERSION);
    // TLS 1.1 servers only offer ciphers that the default security level refuses.
    SSL_CTX_set_cipher_list(ctx.get(), "DEFAULT:@SECLEVEL=0");
    std::unique_ptr<SSL, decltype(&SSL_free)> ssl(SSL_new(ctx.get()), SSL_free);
    // Once attached, OpenSSL reads and writes the non-blocking socket directly.
    if (!ssl || SSL_set_fd(ssl.get(), fd) != 1) return Errorf("tls: {}", opensslReason());
    if (!isIPLiteral(host)) SSL_set_tlsext_host_name(ssl.get(), host.c_str());

    BIO* rbio = SSL_get_rbio(ssl.get());
    BIO_set_callback_arg(rbio, static_cast<char*>(static_cast<void*>(&received)));
    BIO_set_callback_ex(rbio, recordReceived);

    const auto deadline = Clock::now() + limit;
    for (;;) {
        // Cleared on each round so that opensslReason reports this attempt's error and not one
        // left from before.
        ERR_clear_error();
        int rc = SSL_connect(ssl.get());
        if (rc == 1) break;
        int err = SSL_get_error(ssl.get(), rc);
        // errno is saved right after the failing call, before later calls can change it.
        int sysErr = errno;
        // On a non-blocking socket these codes mean: wait for the socket, then call SSL_connect
        // again under the same deadline.
        if (err == SSL_ERROR_WANT_READ || err == SSL_ERROR_WANT_WRITE) {
            if (!waitFor(fd, err == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, deadline)) {
                return Errorf("tls handshake with {}: i/o timeout", address);
            }
            continue;
        }
        std::string cause = opensslReason();
        // Without an OpenSSL reason, a syscall failure with errno set names the system error;
        // anything else, such as the peer closing, reads as "EOF".
        if (cause.empty()) cause = err == SSL_ERROR_SYSCALL && sysErr != 0 ? systemText(sysErr) : "EOF";
        std::string message = fmt::format("tls handshake with {}: {}", address, cause);
        // A TLS record starts with a content type of 20 to 24; anything else is another protocol
        // talking, and its first words say which.
        if (!received.bytes.empty() && (received.bytes[0] < 20 || received.bytes[0] > 24)) {
            // OpenSSL stops after a record header; read on briefly for the rest of the first words.
            std::string answer = received.bytes.substr(0, 200);
            // The extra reading stops after 500 ms or at the handshake deadline, whichever comes
            // first.
            const auto until = std::min(deadline, Clock::now() + std::chrono::milliseconds(500));
            char buf[200];
            while (answer.size() < 200 && waitFor(fd, POLLIN, until)) {
                // Reads from the socket what OpenSSL left unread, topping answer up to 200 bytes;
                // e.g. 5 recorded bytes allow 195 more.
                ssize_t n = ::recv(fd, buf, 200 - answer.size(), MSG_DONTWAIT);
                if (n <= 0) break;
                answer.append(buf, static_cast<size_t>(n));
            }
            message += fmt::format("; the server answered: {}", answer);
        }
        return Error(message);
    }
    // get1 returns a new reference, which X509_free in the X509Ptr releases after ssl is freed.
    X509* leaf = SSL_get1_peer_certificate(ssl.get());
    if (!leaf) return Errorf("tls handshake with {}: the server presented no certificate", address);
    return X509Ptr(leaf, X509_free);
}

}  // namespace

Result<HostCertificate> getHostCertificate(const std::string& host, int port, const logging::Logger& logger,
                                           ProbeLimits limits) {
    // IPv6 hosts contain ':' and are bracketed, e.g. "::1" with 443 gives "[::1]:443".
    const std::string address =
        host.find(':') != std::string::npos ? fmt::format("[{}]:{}", host, port) : fmt::format("{}:{}", host, port);
    // Each failure is logged as a warning with line breaks removed and is also returned to the
    // caller.
    auto fail = [&](const Error& error) -> Result<HostCertificate> {
        logger.Warnf("{}:{} does not support SSL certificate: {}", host, port, removeLBR(error.message()));
        return error;
    };
    auto fd = dial(host, port, address, limits.connect);
    if (!fd) return fail(fd.error());
    // Takes the descriptor so that it is closed on every return path below.
    Socket socket{*fd};
    auto leaf = handshake(socket.fd, host, address, limits.handshake);
    if (!leaf) return fail(leaf.error());
    HostCertificate record;
    record.Hostname = host;
    record.Port = std::to_string(port);
    record.Facts = ReadFacts(**leaf);
    return record;
}

}  // namespace gvx::collectors::certificates
