#pragma once
// The transport under the search client: standard headers and authentication, a connection
// from the pool, and the retry loop around the HTTP sender the caller supplies.

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/duration.h"
#include "base/result.h"
#include "ossidex/oxtransport/connection.h"
#include "ossidex/oxtransport/url.h"
#include "world/http_client.h"

namespace gvx::ossidex::oxtransport {

// Header name and value pairs; a name may repeat.
using Header = std::vector<std::pair<std::string, std::string>>;

inline constexpr int kDefaultMaxRetries = 3;
inline const std::vector<int> kDefaultRetryOnStatus = {502, 503, 504};
inline constexpr std::string_view kVersion = "7.17.10";
inline constexpr std::string_view kMetaHeader = "x-norvane-client-meta";
inline constexpr std::string_view kCompatibilityMediaType = "application/vnd.ossidex+json;compatible-with=7";

struct Config {
    std::vector<URL> URLs;
    std::string Username;
    std::string Password;
    std::string APIKey;
    std::string ServiceToken;
    oxtransport::Header Header;

    std::vector<int> RetryOnStatus;  // empty: 502, 503, 504
    bool DisableRetry = false;
    bool EnableRetryOnTimeout = false;
    int MaxRetries = 0;  // 0: 3
    // Wait before retry number n (1 for the first retry); unset means no wait.
    std::function<Duration(int attempt)> RetryBackoff;

    bool CompressRequestBody = false;
    bool CompatibilityHeader = false;
    bool DisableMetaHeader = false;

    std::shared_ptr<world::RoundTripper> Transport;
    // The clock of the several-address pool's resurrection times; tests move it.
    StatusConnectionPool::Now Now = Clock::now;
};

class Client {
public:
    // Sends `request`, whose url is a path with optional query ("/_search?scroll=1m"); the
    // connection supplies scheme, host and any path prefix.
    Result<world::HttpResponse> Perform(world::HttpRequest request);

    ConnectionPool& Pool() { return *pool_; }
    std::vector<URL> URLs() const { return pool_->URLs(); }

    // Use New.
    Client(Config cfg, std::unique_ptr<ConnectionPool> pool) : cfg_(std::move(cfg)), pool_(std::move(pool)) {}

private:
    void setHeaders(world::HttpRequest& request) const;
    Status setBody(world::HttpRequest& request) const;

    Config cfg_;
    std::mutex mutex_;  // held while the pool hands out a connection
    std::unique_ptr<ConnectionPool> pool_;
};

using ClientPtr = std::shared_ptr<Client>;

Result<ClientPtr> New(Config cfg);

// Whether the value turns the compatibility media type on ("1", "t", "T", "TRUE", "true", "True").
bool parseBoolEnv(std::string_view value);
// The leading digits and dots of a version, "p" appended when anything follows; "0.0p" for
// anything else and for development builds.
std::string buildStrippedVersion(std::string_view version);
// "ox-cpp/7.17.10 (<os> <arch>; <compiler>)", made once.
const std::string& userAgent();
// "ox=7.17.10,cpp=<v>,t=7.17.10,hc=<v>", made once.
const std::string& metaHeaderValue();

// How transport errors are told apart for the retry decision.
bool isEndOfStream(const Error& err);
bool isNetworkError(const Error& err);
bool isTimeout(const Error& err);

}  // namespace gvx::ossidex::oxtransport
