/*
 * Builds a client for the server and checks what product the server is. NewClient takes addresses
 * from the configuration, a cloud ID or the OSSIDEX_URL variable, falls back to localhost:9200,
 * and wraps a transport. Unless only responses are to be checked, Perform first runs a product
 * check (GET /), and it remembers success under a shared mutex. Before any check has passed, a
 * successful response without the product header is rejected.
 */
#include "ossidex/client.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>

#include <fmt/format.h>
#include <re2/re2.h>
#include <nlohmann/json.hpp>

#include "base/text.h"

namespace gvx::ossidex {

namespace {

std::string trim(std::string_view s) {
    const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
    size_t b = 0, e = s.size();
    while (b < e && space(s[b])) ++b;
    while (e > b && space(s[e - 1])) --e;
    return std::string(s.substr(b, e - b));
}

std::vector<std::string> split(std::string_view s, char sep) {
    std::vector<std::string> out;
    size_t start = 0;
    while (true) {
        const size_t pos = s.find(sep, start);
        // Always yields at least one piece: "" gives one empty piece and "a,,b" gives "a", "",
        // "b".
        out.emplace_back(s.substr(start, pos == std::string_view::npos ? std::string_view::npos : pos - start));
        if (pos == std::string_view::npos) break;
        start = pos + 1;
    }
    return out;
}

// Standard Base64 with padding.
Result<std::string> decodeBase64(std::string_view text) {
    // The reported offset is the length rounded down to a whole group, so 10 characters report
    // byte 8.
    if (text.size() % 4 != 0) return Errorf("illegal base64 data at input byte {}", text.size() / 4 * 4);
    std::string out(text.size() / 4 * 3, '\0');
    const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    if (n < 0) return Error("illegal base64 data");
    size_t padding = 0;
    if (!text.empty() && text.back() == '=') ++padding;
    if (text.size() > 1 && text[text.size() - 2] == '=') ++padding;
    // EVP_DecodeBlock counts padded bytes as output, 3 per 4 characters, so each trailing "=" is
    // taken off: 8 characters ending "==" give 6 bytes, of which 4 are kept.
    out.resize(static_cast<size_t>(n) - padding);
    return out;
}

Error unknownProduct() { return Error(std::string(kUnknownProductError)); }

bool genuineHeader(const world::HttpResponse& res) {
    auto product = res.Header("X-Norvane-Product");
    return product && *product == productHeaderValue;
}

}  // namespace

std::vector<std::string> addrsFromEnvironment() {
    std::vector<std::string> addrs;
    const char* env = std::getenv("OSSIDEX_URL");
    if (env == nullptr || *env == '\0') return addrs;
    // Pieces are trimmed, so "a, b" yields "a" and "b"; empty pieces are kept.
    for (const auto& piece : split(env, ',')) addrs.push_back(trim(piece));
    return addrs;
}

Result<std::string> addrFromCloudID(std::string_view cloudID) {
    const auto parts = split(cloudID, ':');
    // A cloud ID must hold exactly one colon, with Base64 after it.
    if (parts.size() != 2) return Errorf("unexpected format: {}", Quote(cloudID));
    auto decoded = decodeBase64(parts[1]);
    if (!decoded) return decoded.error();
    const auto pieces = split(*decoded, '$');
    if (pieces.size() < 2) {
        std::string listed;
        for (const auto& p : pieces) listed += (listed.empty() ? "" : " ") + p;
        return Errorf("invalid encoded value: [{}]", listed);
    }
    // The second "$" piece becomes the host prefix and the first becomes the domain; pieces past
    // the second are ignored.
    return "https://" + pieces[1] + "." + pieces[0];
}

Result<std::vector<oxtransport::URL>> addrsToURLs(const std::vector<std::string>& addrs) {
    std::vector<oxtransport::URL> urls;
    for (const auto& addr : addrs) {
        std::string_view a = addr;
        while (!a.empty() && a.back() == '/') a.remove_suffix(1);
        auto url = oxtransport::ParseURL(a);
        if (!url) return url.error().Wrap("cannot parse url: {}", url.error().message());
        urls.push_back(std::move(*url));
    }
    return urls;
}

Result<ClientPtr> NewClient(Config cfg) {
    std::vector<std::string> addrs = cfg.Addresses;
    // The environment is read only when neither Addresses nor CloudID is given.
    if (addrs.empty() && cfg.CloudID.empty()) addrs = addrsFromEnvironment();
    if (!addrs.empty() && !cfg.CloudID.empty()) {
        return Error("cannot create client: both Addresses and CloudID are set");
    }
    if (!cfg.CloudID.empty()) {
        auto addr = addrFromCloudID(cfg.CloudID);
        if (!addr) return addr.error().Wrap("cannot create client: cannot parse CloudID: {}", addr.error().message());
        addrs.push_back(*addr);
    }
    auto urls = addrsToURLs(addrs);
    if (!urls) return urls.error().Wrap("cannot create client: {}", urls.error().message());
    if (urls->empty()) {
        auto local = oxtransport::ParseURL("http://localhost:9200");
        urls->push_back(*local);
    }
    // Credentials embedded in the first URL replace the configured username and password; a user
    // without a password gets an empty one.
    if (urls->front().User) {
        cfg.Username = *urls->front().User;
        cfg.Password = urls->front().Password.value_or("");
    }

    oxtransport::Config tcfg;
    tcfg.URLs = std::move(*urls);
    tcfg.Username = cfg.Username;
    tcfg.Password = cfg.Password;
    tcfg.APIKey = cfg.APIKey;
    tcfg.ServiceToken = cfg.ServiceToken;
    tcfg.Header = cfg.Header;
    tcfg.RetryOnStatus = cfg.RetryOnStatus;
    tcfg.DisableRetry = cfg.DisableRetry;
    tcfg.EnableRetryOnTimeout = cfg.EnableRetryOnTimeout;
    tcfg.MaxRetries = cfg.MaxRetries;
    tcfg.RetryBackoff = cfg.RetryBackoff;
    tcfg.CompressRequestBody = cfg.CompressRequestBody;
    tcfg.CompatibilityHeader = cfg.EnableCompatibilityMode;
    tcfg.DisableMetaHeader = cfg.DisableMetaHeader;
    tcfg.Transport = cfg.Transport;
    auto transport = oxtransport::New(std::move(tcfg));
    if (!transport) return transport.error().Wrap("error creating transport: {}", transport.error().message());
    return std::make_shared<Client>(std::move(*transport), cfg.UseResponseCheckOnly);
}

Result<ServerVersion> ParseOssidexVersion(std::string_view version) {
    static const RE2 re(R"(^([0-9]+)\.([0-9]+)\.([0-9]+))");
    ServerVersion v;
    // Only the leading major.minor.patch must match, so a suffix is allowed: "7.10.2-SNAPSHOT"
    // gives 7, 10 and 2.
    if (!RE2::PartialMatch(re2::StringPiece(version.data(), version.size()), re, &v.major, &v.minor, &v.patch)) {
        return Error("");
    }
    return v;
}

Status genuineCheckInfo(const Info& i) {
    auto v = ParseOssidexVersion(i.Version.Number);
    if (!v) return v.error();
    // Below 6 is refused and 6 needs the tagline; from 7 on, a minor under 14 needs both tagline
    // and build flavor, so 7.9.0 is checked while 7.14.0 passes outright.
    if (v->major < 6) return unknownProduct();
    if (v->major == 6) {
        if (i.Tagline != productTagline) return unknownProduct();
        return Ok();
    }
    if (v->minor < 14) {
        if (i.Tagline != productTagline) return unknownProduct();
        if (i.Version.BuildFlavor != productBuildFlavor) return Error(std::string(kUnsupportedDistributionError));
    }
    return Ok();
}

Status Client::productCheck(const ContextPtr& ctx) {
    world::HttpRequest req;
    req.method = "GET";
    req.url = "/";
    req.context = ctx;
    auto res = transport_->Perform(std::move(req));
    if (!res) return res.error();
    if (res->status >= 300) {
        // 401 and 403 count as a pass, since the server declined to say what it is; other statuses
        // from 300 up fail.
        if (res->status == 401 || res->status == 403) return Ok();
        return Error("cannot retrieve informations from Ossidex");
    }
    // The product header alone settles the check; otherwise the JSON body must carry
    // version.number.
    if (genuineHeader(*res)) return Ok();
    auto contentType = res->Header("Content-Type");
    if (contentType && contentType->find("json") != std::string::npos) {
        Info i;
        try {
            const auto doc = nlohmann::json::parse(res->body);
            if (doc.contains("version")) {
                const auto& version = doc.at("version");
                if (version.contains("number")) i.Version.Number = version.at("number").get<std::string>();
                if (version.contains("build_flavor")) {
                    i.Version.BuildFlavor = version.at("build_flavor").get<std::string>();
                }
            }
            if (doc.contains("tagline")) i.Tagline = doc.at("tagline").get<std::string>();
        } catch (const nlohmann::json::exception& e) {
            // get<std::string> throws on a field of another type, so that case ends up here too.
            return Errorf("error decoding Ossidex informations: {}", e.what());
        }
        if (!i.Version.Number.empty()) return genuineCheckInfo(i);
    }
    // A body that is not JSON, or JSON without a version number, means an unknown product.
    return unknownProduct();
}

Status Client::doProductCheck(const ContextPtr& ctx) {
    {
        std::shared_lock lock(productCheckMutex_);
        if (productCheckSuccess_) return Ok();
    }
    std::unique_lock lock(productCheckMutex_);
    // Checked again under the exclusive lock, because another request may have succeeded while
    // this one waited; holding the lock through productCheck makes concurrent first requests share
    // a single check.
    if (productCheckSuccess_) return Ok();
    // A failed check is not remembered: the next request checks again.
    auto st = productCheck(ctx);
    if (st) productCheckSuccess_ = true;
    return st;
}

Result<world::HttpResponse> Client::Perform(world::HttpRequest request) {
    if (!useResponseCheckOnly_) {
        // A request without a context is checked under the background context.
        auto st = doProductCheck(request.context ? request.context : Context::Background());
        if (!st) return st.error();
    }
    auto res = transport_->Perform(std::move(request));
    if (res && res->status >= 200 && res->status < 300) {
        bool checked = false;
        {
            std::shared_lock lock(productCheckMutex_);
            checked = productCheckSuccess_;
        }
        // Only 2xx responses are vetted: before any check has succeeded they must carry the
        // product header, while errors and other statuses pass through.
        if (!checked && !genuineHeader(*res)) return unknownProduct();
    }
    return res;
}

}  // namespace gvx::ossidex
