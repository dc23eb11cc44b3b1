#pragma once
// The HTTP group of the host interface: a client whose sending step (the round tripper) is
// an interface, so the real host sends with libcurl and the simulated host and tests answer
// from memory.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/context.h"
#include "base/result.h"

namespace gvx::world {

struct BasicAuth {
    std::string user;
    std::string password;
};

struct HttpRequest {
    std::string method = "GET";
    std::string url;
    // Header names as they are to be sent; later entries with the same name replace earlier ones.
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    std::optional<BasicAuth> auth;
    // Ends the request early when cancelled or past its deadline; null means no limit beyond
    // the client's own time-outs.
    ContextPtr context;

    void SetHeader(const std::string& name, const std::string& value);
    std::optional<std::string> Header(const std::string& name) const;  // case-insensitive
};

struct HttpResponse {
    int status = 0;
    // Names in lower case; a repeated header keeps its last value.
    std::map<std::string, std::string> headers;
    std::string body;

    std::optional<std::string> Header(const std::string& name) const;  // case-insensitive
};

class RoundTripper {
public:
    virtual ~RoundTripper() = default;
    // Sends one request and returns the whole answer. Transport failures (refused, time-out,
    // cancelled) are errors; any HTTP status is an answer.
    virtual Result<HttpResponse> RoundTrip(const HttpRequest& request) = 0;
};

// Safe for concurrent requests.
class HttpClient {
public:
    explicit HttpClient(std::shared_ptr<RoundTripper> transport) : transport_(std::move(transport)) {}
    Result<HttpResponse> Do(const HttpRequest& request) const { return transport_->RoundTrip(request); }
    const std::shared_ptr<RoundTripper>& Transport() const { return transport_; }

private:
    std::shared_ptr<RoundTripper> transport_;
};

using HttpClientPtr = std::shared_ptr<HttpClient>;

class HttpProvider {
public:
    virtual ~HttpProvider() = default;
    // A new, independent client on every call.
    virtual HttpClientPtr HTTPClient() = 0;
};

}  // namespace gvx::world
