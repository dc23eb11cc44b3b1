#pragma once
// An HTTPS (or plain HTTP) server on 127.0.0.1 with a port of its own, run by a test in the
// background: the stand-in for the coordinator API and other HTTPS peers.
//
//   gvx::testsupport::StandInServer server;                     // HTTPS, fresh self-signed cert
//   server.Http().Get("/ping", [](const httplib::Request&, httplib::Response& res) {
//       res.set_content("pong", "text/plain");
//   });
//   server.Start();
//   client->Do({.url = server.Url("/ping")});
//
// A handler may call HoldUntilReleased() to stall (a peer that never answers); the server
// releases every held handler before it stops, so a test never waits on them.

#include <openssl/ssl.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

#include <httplib.h>

#include "testsupport/test_certificate.h"

namespace gvx::testsupport {

struct StandInTls {
    TestCertificate certificate = MakeSelfSignedCertificate();
    // Protocol versions offered (TLS1_VERSION ... TLS1_3_VERSION); 0 leaves OpenSSL's choice.
    int minVersion = 0;
    int maxVersion = 0;
};

class StandInServer {
public:
    // An HTTPS server with the given certificate and protocol versions.
    explicit StandInServer(StandInTls tls = {}) : tls_(std::move(tls)) {
        server_ = std::make_unique<httplib::SSLServer>([this](SSL_CTX& ctx) {
            // Old protocol versions need the lowest security level to be offered at all.
            if (SSL_CTX_set_cipher_list(&ctx, "DEFAULT:@SECLEVEL=0") != 1) return false;
            if (tls_.minVersion && SSL_CTX_set_min_proto_version(&ctx, tls_.minVersion) != 1) return false;
            if (tls_.maxVersion && SSL_CTX_set_max_proto_version(&ctx, tls_.maxVersion) != 1) return false;
            return SSL_CTX_use_certificate(&ctx, tls_.certificate.cert.get()) == 1 &&
                   SSL_CTX_use_PrivateKey(&ctx, tls_.certificate.key.get()) == 1;
        });
        if (!server_->is_valid()) throw std::runtime_error("stand-in TLS server setup failed");
        keepAlive();
    }

    // A plain HTTP server.
    struct PlainHttp {};
    explicit StandInServer(PlainHttp) : plain_(true), server_(std::make_unique<httplib::Server>()) { keepAlive(); }

    StandInServer(const StandInServer&) = delete;
    StandInServer& operator=(const StandInServer&) = delete;

    ~StandInServer() { Stop(); }

    // Register handlers here before Start().
    httplib::Server& Http() { return *server_; }

    void Start() {
        port_ = server_->bind_to_any_port("127.0.0.1");
        if (port_ <= 0) throw std::runtime_error("stand-in server cannot bind");
        thread_ = std::thread([this] {
            server_->listen_after_bind();
            ended_ = true;
        });
        // A stop() that comes before the accept loop runs would be lost, and the join would wait
        // for ever; so return only once the loop runs.
        while (!server_->is_running() && !ended_) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (ended_) throw std::runtime_error("stand-in server ended at once");
    }

    void Stop() {
        Release();
        if (thread_.joinable()) {
            server_->stop();
            thread_.join();
        }
    }

    int Port() const { return port_; }
    std::string BaseUrl() const {
        return (plain_ ? "http://127.0.0.1:" : "https://127.0.0.1:") + std::to_string(port_);
    }
    std::string Url(const std::string& path) const { return BaseUrl() + path; }

    // Blocks the calling handler until Release() (or the end of the server).
    void HoldUntilReleased() {
        std::unique_lock lock(mutex_);
        ++held_;
        cv_.notify_all();
        cv_.wait(lock, [this] { return released_; });
    }
    // Waits until `count` handlers are held at the same time (or the server is released).
    void WaitUntilHeld(int count) {
        std::unique_lock lock(mutex_);
        cv_.wait(lock, [&] { return held_ >= count || released_; });
    }
    void Release() {
        std::lock_guard lock(mutex_);
        released_ = true;
        cv_.notify_all();
    }

private:
    void keepAlive() {
        // Clients may keep their connection for many requests; an idle one is dropped soon, so
        // stopping the server does not wait long for connections a client still holds.
        server_->set_keep_alive_max_count(1000);
        server_->set_keep_alive_timeout(1);
    }

    StandInTls tls_;
    bool plain_ = false;
    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    std::atomic<bool> ended_{false};
    int port_ = 0;
    std::mutex mutex_;
    std::condition_variable cv_;
    bool released_ = false;
    int held_ = 0;
};

}  // namespace gvx::testsupport
