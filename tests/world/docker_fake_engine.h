/*
 * Plays a Docker Engine over a Unix socket for tests. FakeEngine binds a socket in its own
 * temporary directory, and an acceptor thread polls it and starts one worker thread for each
 * connection. Each worker reads one HTTP request and records it under the shared mutex. It then
 * passes the request with a FakeConnection to the test's handler, which sends whatever bytes it
 * likes, for example pieces built with Answer, ChunkedHead, Chunk, LastChunk and Frame. The
 * destructor raises the stop flag and shuts down open connections, so that blocked reads and
 * WaitUntilGone return, and then joins every thread.
 */
#pragma once
// Test helpers for the Docker client: frames of the Engine's multiplexed log stream, and a
// stand-in Engine on a Unix socket whose answers are written byte by byte by the test, so that
// statuses, streams cut short and Engines that never answer can all be played.

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "testsupport/temp_dir.h"

namespace gvx::world::dockertest {

// One frame: stream type, three zero bytes, big-endian payload length, payload.
inline std::string Frame(uint8_t stream, std::string_view payload) {
    // The length is kept to 32 bits. For a 300-byte payload n is 0x12C, so the four length bytes
    // are 0, 0, 1 and 0x2C.
    auto n = static_cast<uint32_t>(payload.size());
    // Brace initialisation keeps the three embedded zero bytes, which a constructor taking a C
    // string would stop at.
    std::string f{static_cast<char>(stream),
                  0,
                  0,
                  0,
                  static_cast<char>(n >> 24),
                  static_cast<char>(n >> 16),
                  static_cast<char>(n >> 8),
                  static_cast<char>(n)};
    f.append(payload);
    return f;
}

// One request as the engine parsed it. No headers are kept, and the content length is used only to
// read the body.
struct FakeRequest {
    std::string method;
    std::string target;  // path and query as sent
    std::string body;
};

// A whole answer with a body of known length.
inline std::string Answer(int status, std::string_view body, std::string_view contentType = "application/json") {
    // The exact Content-Length and Connection: close let the body be read by length. The reason
    // phrase is always X, so only the number carries the status.
    return fmt::format("HTTP/1.1 {} X\r\nContent-Type: {}\r\nContent-Length: {}\r\nConnection: close\r\n\r\n{}", status,
                       contentType, body.size(), body);
}

// The head of a chunked answer; the body follows as Chunk()s and ends with LastChunk.
inline std::string ChunkedHead(int status, std::string_view extraHeaders = "") {
    // extraHeaders goes in verbatim before Transfer-Encoding, so each extra header must end with
    // its own CRLF.
    return fmt::format(
        "HTTP/1.1 {} X\r\nContent-Type: application/octet-stream\r\n{}Transfer-Encoding: chunked\r\n"
        "Connection: close\r\n\r\n",
        status, extraHeaders);
}
// The size is written in hex, so a 26-byte piece starts with 1a. Empty data gives 0\r\n\r\n, which
// is the same as LastChunk and ends the body there.
inline std::string Chunk(std::string_view data) { return fmt::format("{:x}\r\n{}\r\n", data.size(), data); }
inline constexpr std::string_view LastChunk = "0\r\n\r\n";

class FakeEngine;

// The handler's view of one accepted connection. It owns nothing, and the socket is closed in
// serve after the handler returns.
class FakeConnection {
public:
    FakeConnection(int fd, FakeEngine& engine) : fd_(fd), engine_(engine) {}
    // False once the client has gone.
    bool Send(std::string_view data) {
        while (!data.empty()) {
            // MSG_NOSIGNAL makes a send to a closed peer return an error instead of raising
            // SIGPIPE in the test process. Partial sends loop until every byte is written.
            ssize_t n = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
            if (n <= 0) return false;
            data.remove_prefix(static_cast<size_t>(n));
        }
        return true;
    }
    // Blocks until the engine stops or the client closes the connection, at most `limit`.
    void WaitUntilGone(std::chrono::milliseconds limit = std::chrono::seconds(30));

private:
    int fd_;
    FakeEngine& engine_;
};

class FakeEngine {
public:
    using Handler = std::function<void(const FakeRequest&, FakeConnection&)>;

    // Each engine gets its own socket path in a fresh directory. The handler runs on worker
    // threads, so whatever it captures is used from them.
    explicit FakeEngine(Handler handler) : dir_("gvx-fake-engine"), handler_(std::move(handler)) {
        path_ = dir_.Path("engine.sock");
        listen_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, path_.c_str(), sizeof addr.sun_path - 1);
        // A failed socket call also ends up here. The acceptor thread starts only after listen
        // succeeds, so a throw leaves no thread to join.
        if (listen_ < 0 || ::bind(listen_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            ::listen(listen_, 64) != 0) {
            throw std::runtime_error("cannot listen on " + path_);
        }
        acceptor_ = std::thread([this] { acceptLoop(); });
    }

    ~FakeEngine() {
        {
            std::lock_guard lock(mutex_);
            // shutdown, not close, makes workers blocked in recv get 0 and makes their sends fail.
            // The descriptors stay valid until serve closes them.
            stopping_ = true;
            for (int fd : open_) ::shutdown(fd, SHUT_RDWR);
        }
        changed_.notify_all();
        // The acceptor is joined first, because it is the only thread that adds to workers_. The
        // loop below then walks a vector that no longer changes.
        acceptor_.join();
        for (auto& t : workers_) t.join();
        ::close(listen_);
    }

    std::string Host() const { return "unix://" + path_; }
    // Returns a copy under the lock, so a test can inspect it while workers still append.
    std::vector<FakeRequest> Requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }
    bool Stopping() const {
        std::lock_guard lock(mutex_);
        return stopping_;
    }

private:
    friend class FakeConnection;

    // poll with a 20 ms timeout is used instead of a blocking accept, so stopping_ is seen within
    // about 20 ms. Poll errors and failed accepts just retry.
    void acceptLoop() {
        for (;;) {
            if (Stopping()) return;
            pollfd p{listen_, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0) continue;
            int fd = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            std::lock_guard lock(mutex_);
            open_.push_back(fd);
            // The descriptor enters open_ under the same lock as its worker, so the destructor can
            // shut it down. Workers are joined only in the destructor.
            workers_.emplace_back([this, fd] { serve(fd); });
        }
    }

    // Serves one request per connection, which matches Connection: close in the answers. A request
    // cut off before it is complete is not recorded and never reaches the handler.
    void serve(int fd) {
        FakeRequest request;
        if (readRequest(fd, request)) {
            {
                std::lock_guard lock(mutex_);
                // The request is recorded before the handler runs, so a handler that waits already
                // shows up in Requests().
                requests_.push_back(request);
            }
            FakeConnection connection(fd, *this);
            handler_(request, connection);
        }
        // The descriptor leaves open_ under the lock before close, so the destructor never shuts
        // down a descriptor number the system may have handed out again.
        std::lock_guard lock(mutex_);
        std::erase(open_, fd);
        ::close(fd);
    }

    // Reads until the blank line, then splits the request line at its first two spaces. For
    // example, "GET /containers/json?all=1 HTTP/1.1" gives method GET and target
    // /containers/json?all=1.
    static bool readRequest(int fd, FakeRequest& request) {
        std::string data;
        char buf[4096];
        size_t headEnd;
        while ((headEnd = data.find("\r\n\r\n")) == std::string::npos) {
            ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0) return false;
            data.append(buf, static_cast<size_t>(n));
        }
        std::string head = data.substr(0, headEnd);
        auto sp1 = head.find(' ');
        auto sp2 = head.find(' ', sp1 + 1);
        request.method = head.substr(0, sp1);
        request.target = head.substr(sp1 + 1, sp2 - sp1 - 1);
        size_t length = 0;
        // Only these two spellings are matched, and when both appear the lowercase one wins.
        // Without either, length stays 0 and the body is just the bytes already read past the
        // head.
        for (std::string_view key : {"Content-Length: ", "content-length: "}) {
            if (auto at = head.find(key); at != std::string::npos) length = std::stoul(head.substr(at + key.size()));
        }
        // Bytes that the last recv read past the head already belong to the body. The loop then
        // reads until at least length bytes are held.
        request.body = data.substr(headEnd + 4);
        while (request.body.size() < length) {
            ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0) return false;
            request.body.append(buf, static_cast<size_t>(n));
        }
        return true;
    }

    testsupport::TempDir dir_;
    std::string path_;
    Handler handler_;
    int listen_ = -1;
    std::thread acceptor_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool stopping_ = false;
    std::vector<int> open_;
    std::vector<std::thread> workers_;
    std::vector<FakeRequest> requests_;
};

// Checks every 20 ms for a stopping engine. A readable socket whose peek gives 0 or an error means
// the client has shut down. Peeked bytes are left unread, so a client that sends data does not end
// the wait.
inline void FakeConnection::WaitUntilGone(std::chrono::milliseconds limit) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end && !engine_.Stopping()) {
        pollfd p{fd_, POLLIN | POLLRDHUP, 0};
        if (::poll(&p, 1, 20) > 0) {
            char c;
            if (::recv(fd_, &c, 1, MSG_PEEK | MSG_DONTWAIT) <= 0) return;  // the client closed
        }
    }
}

}  // namespace gvx::world::dockertest
