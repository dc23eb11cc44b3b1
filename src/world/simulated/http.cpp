// The HTTP part of the simulated host: a counting wrapper in front of the round tripper that
// answers, so whoever holds the host can see which URLs and headers the program asked for.

#include <openssl/evp.h>

#include <cctype>
#include <mutex>

#include <fmt/format.h>

#include "world/simulated/internal/virtual_world.h"

namespace gvx::world {

namespace {

// Header names as an HTTP/1.1 server sees them, so that "redactSecrets" and "RedactSecrets"
// count as one header: first letter and every letter after "-" upper case, the rest lower.
std::string canonicalHeaderName(const std::string& name) {
    std::string out = name;
    bool upper = true;
    for (char& ch : out) {
        auto c = static_cast<unsigned char>(ch);
        ch = static_cast<char>(upper ? std::toupper(c) : std::tolower(c));
        upper = ch == '-';
    }
    return out;
}

std::string base64(const std::string& data) {
    std::string out(4 * ((data.size() + 2) / 3) + 1, '\0');
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                            reinterpret_cast<const unsigned char*>(data.data()), static_cast<int>(data.size()));
    out.resize(static_cast<size_t>(n));
    return out;
}

// Every request fails until the world is given a round tripper.
class UnconfiguredRoundTripper final : public RoundTripper {
public:
    Result<HttpResponse> RoundTrip(const HttpRequest& request) override {
        return Errorf("no HTTP answer configured for {}", request.url);
    }
};

}  // namespace

Result<HttpResponse> WrappingRoundTripper::RoundTrip(const HttpRequest& request) {
    if (wrapper_) {
        if (auto checked = wrapper_(request); !checked) return checked.error();
    }
    if (!wrapped_) return Errorf("no HTTP answer configured for {}", request.url);
    return wrapped_->RoundTrip(request);
}

struct VirtualHttp::Counters {
    std::mutex mutex;
    std::map<std::string, int> calledURLs;
    std::map<std::string, HeaderCounts> includedHeaders;

    void record(const HttpRequest& request) {
        std::vector<std::string> headerTexts;
        headerTexts.reserve(request.headers.size() + 1);
        bool hasAuthorization = false;
        for (const auto& [name, value] : request.headers) {
            auto canonical = canonicalHeaderName(name);
            hasAuthorization = hasAuthorization || canonical == "Authorization";
            headerTexts.push_back(fmt::format("{}: [{}]", canonical, value));
        }
        // Basic authentication travels as this header on the wire.
        if (request.auth && !hasAuthorization) {
            headerTexts.push_back(
                fmt::format("Authorization: [Basic {}]", base64(request.auth->user + ":" + request.auth->password)));
        }
        std::lock_guard lock(mutex);
        ++calledURLs[request.url];
        auto& counts = includedHeaders[request.url];
        for (const auto& text : headerTexts) ++counts[text];
    }
};

VirtualHttp::VirtualHttp(std::shared_ptr<RoundTripper> roundTripper) : counters_(std::make_shared<Counters>()) {
    if (!roundTripper) roundTripper = std::make_shared<UnconfiguredRoundTripper>();
    roundTripper_ = std::make_shared<WrappingRoundTripper>(
        [counts = counters_](const HttpRequest& request) {
            counts->record(request);
            return Ok();
        },
        std::move(roundTripper));
}

std::map<std::string, int> VirtualHttp::CalledURLs() const {
    std::lock_guard lock(counters_->mutex);
    return counters_->calledURLs;
}

std::map<std::string, VirtualHttp::HeaderCounts> VirtualHttp::IncludedHeaders() const {
    std::lock_guard lock(counters_->mutex);
    return counters_->includedHeaders;
}

std::shared_ptr<VirtualHttp> newVirtualHTTP(std::shared_ptr<RoundTripper> roundTripper) {
    return std::make_shared<VirtualHttp>(std::move(roundTripper));
}

}  // namespace gvx::world
