#pragma once
// A stand-in coordinator API over TLS on loopback: anonymous requests to /api/v1 are refused
// with 401 (as the platform does), and the licence resource accepts admin/secret. The password
// "bad-request" is answered with 400, which also counts as accepted.

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include <openssl/evp.h>

#include "testsupport/tls_stand_in_server.h"

namespace gvx::testsupport {

// The Authorization header value of basic authentication.
inline std::string BasicAuthorization(const std::string& user, const std::string& password) {
    const std::string plain = user + ":" + password;
    std::string encoded(4 * ((plain.size() + 2) / 3) + 1, '\0');
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(encoded.data()),
                            reinterpret_cast<const unsigned char*>(plain.data()), static_cast<int>(plain.size()));
    encoded.resize(static_cast<size_t>(n));
    return "Basic " + encoded;
}

class StandInCoordinator {
public:
    explicit StandInCoordinator(int probeStatus = 401) {
        server.Http().Get("/api/v1", [this, probeStatus](const httplib::Request& req, httplib::Response& res) {
            record(req);
            res.status = probeStatus;
        });
        server.Http().Get("/api/v1/platform/license", [this](const httplib::Request& req, httplib::Response& res) {
            record(req);
            const std::string auth = req.get_header_value("Authorization");
            if (auth == BasicAuthorization("admin", "secret")) {
                res.status = 200;
                res.set_content(R"({"license":{"type":"trial"}})", "application/json");
            } else if (auth == BasicAuthorization("admin", "bad-request")) {
                res.status = 400;
            } else {
                res.status = 401;
            }
        });
        server.Start();
    }

    std::string HostAndPort() const { return "127.0.0.1:" + std::to_string(server.Port()); }

    // "METHOD path Authorization-header" of every request, in order.
    std::vector<std::string> Requests() {
        std::lock_guard lock(mutex_);
        return requests_;
    }

private:
    void record(const httplib::Request& req) {
        std::lock_guard lock(mutex_);
        requests_.push_back(req.method + " " + req.path + " " + req.get_header_value("Authorization"));
    }
    // Declared before the server, so the server (and its handler threads) stops before these go.
    std::mutex mutex_;
    std::vector<std::string> requests_;

public:
    StandInServer server;
};

}  // namespace gvx::testsupport
