// The canned coordinator API of the simulated host: answers by URL path, for the simulated
// coordinator host only.

#include <curl/curl.h>

#include <memory>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "world/simulated/internal/api_documents.h"
#include "world/simulated/internal/round_trippers.h"
#include "world/simulated/simulated_world.h"

namespace gvx::world {

namespace {

struct UrlParts {
    std::string host;  // without port and without IPv6 brackets
    std::string path;  // without query
};

std::optional<UrlParts> splitURL(const std::string& url) {
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> handle(curl_url(), &curl_url_cleanup);
    if (!handle) return std::nullopt;
    if (curl_url_set(handle.get(), CURLUPART_URL, url.c_str(), CURLU_PATH_AS_IS | CURLU_NON_SUPPORT_SCHEME) !=
        CURLUE_OK) {
        return std::nullopt;
    }
    auto part = [&](CURLUPart which) -> std::string {
        char* text = nullptr;
        if (curl_url_get(handle.get(), which, &text, 0) != CURLUE_OK || text == nullptr) return "";
        std::string value(text);
        curl_free(text);
        return value;
    };
    UrlParts parts{part(CURLUPART_HOST), part(CURLUPART_PATH)};
    if (parts.host.size() >= 2 && parts.host.front() == '[' && parts.host.back() == ']') {
        parts.host = parts.host.substr(1, parts.host.size() - 2);
    }
    return parts;
}

HttpResponse ok(std::string_view body) {
    HttpResponse response;
    response.status = 200;
    response.headers["x-norvane-product"] = "Ossidex";
    response.body = std::string(body);
    return response;
}

// A one-member JSON object written as the platform writes it: one blank after the colon. The
// value is escaped as a JSON string so that the answer stays JSON whatever the URL holds.
std::string oneMember(const std::string& key, const std::string& value) {
    return fmt::format("{{\"{}\": {}}}", key, nlohmann::json(value).dump());
}

constexpr std::string_view kDeploymentsPrefix = "/api/v1/deployments/";
constexpr std::string_view kContainerSetsPrefix = "/api/v1/platform/infrastructure/container-sets/";

}  // namespace

UnprocessedRequest::UnprocessedRequest(const HttpRequest& request)
    : std::runtime_error(fmt::format("unprocessed request {} {}", request.method, request.url)) {}

Result<HttpResponse> SimulatedRoundTripper::RoundTrip(const HttpRequest& request) {
    auto parts = splitURL(request.url);
    if (!parts || parts->host != coordinatorHost_) throw UnprocessedRequest(request);
    const std::string& path = parts->path;

    if (path == "/api/v1") {
        HttpResponse refused;
        refused.status = 401;
        return refused;
    }
    if (path == "/api/v1/platform") return ok(oneMember("version", "3.0.0-latest"));
    if (path == "/api/v1/deployments") return ok(virtualapi::DeploymentListing());
    if (path.rfind(kDeploymentsPrefix, 0) == 0) {
        if (auto doc = virtualapi::DeploymentDocument(path.substr(kDeploymentsPrefix.size()))) return ok(*doc);
    }
    if (path == "/api/v1/platform/configuration/snapshots/repositories") return ok(virtualapi::SnapshotRepositories());
    if (path.rfind(kContainerSetsPrefix, 0) == 0) {
        if (auto doc = virtualapi::ContainerSet(path.substr(kContainerSetsPrefix.size()))) return ok(*doc);
    }
    return ok(oneMember("request_url", request.url));
}

}  // namespace gvx::world
