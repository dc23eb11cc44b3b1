#pragma once
// The search server client: resolves its address, makes sure once that the server is a genuine
// Ossidex server, and sends every request of its request family through the transport.

#include <functional>
#include <memory>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/duration.h"
#include "base/result.h"
#include "ossidex/oxapi/requests.h"
#include "ossidex/oxtransport/transport.h"
#include "world/http_client.h"

namespace gvx::ossidex {

// The identity a genuine server shows.
inline constexpr std::string_view productHeaderValue = "Ossidex";
inline constexpr std::string_view productTagline = "Ossidex: search for the Norvane platform";
inline constexpr std::string_view productBuildFlavor = "norvane";

inline constexpr std::string_view kUnknownProductError =
    "the client noticed that the server is not Ossidex and we do not support this unknown product";
inline constexpr std::string_view kUnsupportedDistributionError =
    "the client noticed that the server is not a supported distribution of Ossidex";

struct Config {
    std::vector<std::string> Addresses;
    std::string Username;
    std::string Password;
    oxtransport::Header Header;
    std::shared_ptr<world::RoundTripper> Transport;

    std::string CloudID;
    std::string APIKey;
    std::string ServiceToken;
    std::vector<int> RetryOnStatus;
    bool DisableRetry = false;
    bool EnableRetryOnTimeout = false;
    int MaxRetries = 0;
    std::function<Duration(int attempt)> RetryBackoff;
    bool CompressRequestBody = false;
    bool EnableCompatibilityMode = false;
    bool DisableMetaHeader = false;
    bool UseResponseCheckOnly = false;
};

// What the product check reads from the answer to GET "/".
struct Info {
    struct {
        std::string Number;
        std::string BuildFlavor;
    } Version;
    std::string Tagline;
};

struct ServerVersion {
    int major = 0;
    int minor = 0;
    int patch = 0;
};

class Client final : public oxapi::Performer {
public:
    Client(oxtransport::ClientPtr transport, bool useResponseCheckOnly)
        : API(this), transport_(std::move(transport)), useResponseCheckOnly_(useResponseCheckOnly) {}
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    Result<world::HttpResponse> Perform(world::HttpRequest request) override;

    oxtransport::Client& Transport() { return *transport_; }

    // The request family; its operations send through this client.
    oxapi::API API;

private:
    Status doProductCheck(const ContextPtr& ctx);
    Status productCheck(const ContextPtr& ctx);

    oxtransport::ClientPtr transport_;
    bool useResponseCheckOnly_;
    std::shared_mutex productCheckMutex_;
    bool productCheckSuccess_ = false;
};

using ClientPtr = std::shared_ptr<Client>;

Result<ClientPtr> NewClient(Config cfg);

// Major, minor and patch from the start of a version text ("7.17.10-SNAPSHOT" gives 7, 17,
// 10). Anything else fails with an empty message.
Result<ServerVersion> ParseOssidexVersion(std::string_view version);

// Whether the server's version, tagline and build flavor belong to a supported server.
Status genuineCheckInfo(const Info& i);

// The pieces of address resolution.
std::vector<std::string> addrsFromEnvironment();
Result<std::string> addrFromCloudID(std::string_view cloudID);
Result<std::vector<oxtransport::URL>> addrsToURLs(const std::vector<std::string>& addrs);

}  // namespace gvx::ossidex
