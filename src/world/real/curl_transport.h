#pragma once
// The real host's HTTP sending step on libcurl, and the client the real host hands out.

#include <chrono>
#include <memory>
#include <mutex>
#include <vector>

#include "world/http_client.h"

namespace gvx::world {

// Time limits of the real HTTP client. The defaults are the program's settings; only tests
// shorten them.
struct HttpClientLimits {
    // From the start of the request until the TCP connection stands (name resolution included).
    std::chrono::milliseconds connectTimeout{10'000};
    // From the TCP connection until the TLS handshake is done.
    std::chrono::milliseconds tlsHandshakeTimeout{10'000};
    // From the request being sent until the response headers are in.
    std::chrono::milliseconds responseHeaderTimeout{30'000};
    // The whole request, reading the body included.
    std::chrono::milliseconds requestTimeout{30'000};
    // The most body bytes one answer may bring; answers are held in memory, so a larger one
    // fails its request instead of filling the memory.
    size_t maxBodyBytes = kMaxAnswerBytes;

    static constexpr size_t kMaxAnswerBytes = size_t{64} << 20;
};

// Sends requests with libcurl: server certificates are not verified, TLS 1.1 or later, no
// proxy from the environment, HTTP/1.1 with idle connections kept for reuse. Safe for
// concurrent requests: each request borrows its own handle from a small pool, and a handle's
// connections are reused by the next request that borrows it.
class CurlTransport final : public RoundTripper {
public:
    explicit CurlTransport(HttpClientLimits limits = {});
    ~CurlTransport() override;
    CurlTransport(const CurlTransport&) = delete;
    CurlTransport& operator=(const CurlTransport&) = delete;

    Result<HttpResponse> RoundTrip(const HttpRequest& request) override;

    const HttpClientLimits& Limits() const { return limits_; }

private:
    struct Handle;
    std::unique_ptr<Handle> acquire();
    void release(std::unique_ptr<Handle> handle);

    const HttpClientLimits limits_;
    std::mutex mutex_;
    std::vector<std::unique_ptr<Handle>> idle_;
};

// A new, independent client on libcurl with the program's settings (or shortened limits).
HttpClientPtr NewHTTPClient(const HttpClientLimits& limits = {});

}  // namespace gvx::world
