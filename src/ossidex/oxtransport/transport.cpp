/*
 * Sends a prepared request to one of the configured servers, retrying on chosen failures and
 * statuses. New builds the connection pool; Perform adds headers and optionally gzips the body
 * once, then each attempt takes a connection, builds the full URL and credentials for it,
 * round-trips through the configured HTTP transport and reports the outcome to the pool. The user
 * agent, meta header and environment switch are computed once per process and reused.
 */
#include "ossidex/oxtransport/transport.h"

#include <sys/utsname.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <thread>

#include <curl/curl.h>
#include <fmt/format.h>

namespace gvx::ossidex::oxtransport {

namespace {

bool containsFold(std::string_view text, std::string_view word) {
    auto it = std::search(text.begin(), text.end(), word.begin(), word.end(), [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
    });
    return it != text.end();
}

bool sameName(std::string_view a, std::string_view b) { return a.size() == b.size() && containsFold(a, b); }

bool compatibilityFromEnvironment() {
    // Read once on first use; changing the variable later in the process has no effect.
    static const bool on = [] {
        const char* value = std::getenv("NORVANE_CLIENT_APIVERSIONING");
        return value != nullptr && parseBoolEnv(value);
    }();
    return on;
}

std::string compilerVersion() {
#if defined(__clang__)
    return __clang_version__;
#elif defined(__GNUC__)
    return __VERSION__;
#else
    return "";
#endif
}

Result<std::string> gzipBody(const std::string& body) {
    z_stream zs{};
    // A window of 15 + 16 makes zlib write a gzip wrapper instead of a zlib one.
    if (deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        return Errorf("failed to compress request body: {}", zs.msg ? zs.msg : "deflate init failed");
    }
    // Sized from deflateBound plus slack so one Z_FINISH call can end the stream; any result other
    // than Z_STREAM_END is reported as failure.
    std::string out(deflateBound(&zs, body.size()) + 32, '\0');
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(body.data()));
    zs.avail_in = static_cast<uInt>(body.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = static_cast<uInt>(out.size());
    const int rc = deflate(&zs, Z_FINISH);
    const size_t written = out.size() - zs.avail_out;
    const std::string msg = zs.msg ? zs.msg : "";
    deflateEnd(&zs);
    if (rc != Z_STREAM_END) {
        return Errorf("failed to compress request body (during close): {}", msg.empty() ? "deflate failed" : msg);
    }
    out.resize(written);
    return out;
}

}  // namespace

bool parseBoolEnv(std::string_view value) {
    // Only these six spellings are true; "yes", "on" or "0" give false.
    return value == "1" || value == "t" || value == "T" || value == "TRUE" || value == "true" || value == "True";
}

std::string buildStrippedVersion(std::string_view version) {
    // Keeps the leading digits and dots and marks anything cut off with "p": "8.1.0" stays
    // "8.1.0", "7.17.10-SNAPSHOT" gives "7.17.10p". Empty text, text not starting with a digit, or
    // text containing "devel" gives "0.0p".
    size_t n = 0;
    while (n < version.size() && (std::isdigit(static_cast<unsigned char>(version[n])) || version[n] == '.')) ++n;
    if (n == 0 || !std::isdigit(static_cast<unsigned char>(version[0])) ||
        version.find("devel") != std::string_view::npos) {
        return "0.0p";
    }
    std::string out(version.substr(0, n));
    if (n < version.size()) out += "p";
    return out;
}

const std::string& userAgent() {
    static const std::string value = [] {
        utsname u{};
        std::string os = "linux", arch = "unknown";
        // If uname fails the agent reports "linux" and "unknown"; otherwise the system name is
        // lower-cased.
        if (uname(&u) == 0) {
            os = u.sysname;
            for (auto& c : os) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            arch = u.machine;
        }
        return fmt::format("ox-cpp/{} ({} {}; c++ {})", kVersion, os, arch, buildStrippedVersion(compilerVersion()));
    }();
    return value;
}

const std::string& metaHeaderValue() {
    static const std::string value = [] {
        const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
        const std::string httpVersion = info != nullptr && info->version != nullptr ? info->version : "";
        return fmt::format("ox={},cpp={},t={},hc={}", buildStrippedVersion(kVersion),
                           buildStrippedVersion(compilerVersion()), buildStrippedVersion(kVersion),
                           buildStrippedVersion(httpVersion));
    }();
    return value;
}

// These checks classify by the error's message text, case-insensitively except the exact "EOF".
bool isEndOfStream(const Error& err) {
    const std::string& m = err.message();
    return containsFold(m, "empty reply from server") || m == "EOF" || containsFold(m, "unexpected eof");
}

bool isTimeout(const Error& err) {
    const std::string& m = err.message();
    return containsFold(m, "timeout") || containsFold(m, "timed out") || containsFold(m, "deadline exceeded");
}

bool isNetworkError(const Error& err) {
    // Everything the sender reports is a network failure, except a request it refused to send
    // and a request the caller called off.
    const std::string& m = err.message();
    return !containsFold(m, "invalid header") && !containsFold(m, "context canceled");
}

Result<ClientPtr> New(Config cfg) {
    // Zero retries and an empty status list count as unset and get the defaults, so MaxRetries = 0
    // does not mean no retries.
    if (cfg.RetryOnStatus.empty()) cfg.RetryOnStatus = kDefaultRetryOnStatus;
    if (cfg.MaxRetries == 0) cfg.MaxRetries = kDefaultMaxRetries;
    if (!cfg.Transport) return Error("no HTTP transport given");
    if (cfg.URLs.empty()) return Error("no server address given");
    std::vector<ConnectionPtr> connections;
    for (const auto& url : cfg.URLs) connections.push_back(std::make_shared<Connection>(url));
    std::unique_ptr<ConnectionPool> pool;
    // One address gets a pool that never marks it dead; several get the status pool with
    // round-robin choice and the configured clock.
    if (connections.size() == 1) {
        pool = std::make_unique<SingleConnectionPool>(connections.front());
    } else {
        pool = std::make_unique<StatusConnectionPool>(connections, std::make_unique<RoundRobinSelector>(), cfg.Now);
    }
    return std::make_shared<Client>(std::move(cfg), std::move(pool));
}

void Client::setHeaders(world::HttpRequest& request) const {
    if (cfg_.CompatibilityHeader || compatibilityFromEnvironment()) {
        request.SetHeader("Accept", std::string(kCompatibilityMediaType));
        if (!request.body.empty()) request.SetHeader("Content-Type", std::string(kCompatibilityMediaType));
    }

    std::string agent = userAgent();
    // The first configured User-Agent, matched case-insensitively, replaces the built one; the
    // other configured headers are appended, so they add to headers the request already has.
    for (const auto& [name, value] : cfg_.Header) {
        if (sameName(name, "User-Agent")) {
            agent = value;
            break;
        }
    }
    request.SetHeader("User-Agent", agent);
    for (const auto& [name, value] : cfg_.Header) {
        if (!sameName(name, "User-Agent")) request.headers.emplace_back(name, value);
    }

    const std::string meta(kMetaHeader);
    if (cfg_.DisableMetaHeader) {
        std::erase_if(request.headers, [&](const auto& h) { return sameName(h.first, meta); });
    } else if (auto old = request.Header(meta)) {
        request.SetHeader(meta, metaHeaderValue() + "," + *old);
    } else {
        request.SetHeader(meta, metaHeaderValue());
    }
}

Status Client::setBody(world::HttpRequest& request) const {
    // Bodies are held in memory, so every attempt sends the same bytes again.
    if (!cfg_.CompressRequestBody || request.body.empty()) return Ok();
    auto compressed = gzipBody(request.body);
    if (!compressed) return compressed.error();
    request.body = std::move(*compressed);
    request.SetHeader("Content-Encoding", "gzip");
    return Ok();
}

Result<world::HttpResponse> Client::Perform(world::HttpRequest request) {
    setHeaders(request);
    if (auto st = setBody(request); !st) return st.error();

    // Saved because request.url is overwritten with a full URL on each attempt.
    const std::string target = request.url;  // path and query, restored before every attempt
    const bool retriesOn = !cfg_.DisableRetry;
    // Decided once from the caller's request, before this loop adds its own credentials.
    const bool callerAuthorized = request.auth.has_value() || request.Header("Authorization").has_value();
    std::optional<Result<world::HttpResponse>> result;

    // Up to MaxRetries + 1 attempts; with MaxRetries 3 that is four round trips.
    for (int attempt = 0; attempt <= cfg_.MaxRetries; ++attempt) {
        Result<ConnectionPtr> conn = [&] {
            std::lock_guard lock(mutex_);
            return pool_->Next();
        }();
        if (!conn) return conn.error().Wrap("cannot get connection: {}", conn.error().message());
        const URL& base = (*conn)->URL;
        request.url = base.Scheme + "://" + base.Host + base.Path + target;

        // Credentials follow the connection of this attempt unless the caller brought its own.
        if (!callerAuthorized) {
            request.auth.reset();
            std::erase_if(request.headers, [](const auto& h) { return sameName(h.first, "Authorization"); });
            // Precedence: user in the connection URL, then API key, then service token, then
            // Username with Password, used only when both are non-empty; credentials from an
            // earlier attempt were cleared above so a new connection does not inherit them.
            if (base.User) {
                request.auth = world::BasicAuth{*base.User, base.Password.value_or("")};
            } else if (!cfg_.APIKey.empty()) {
                request.SetHeader("Authorization", "APIKey " + cfg_.APIKey);
            } else if (!cfg_.ServiceToken.empty()) {
                request.SetHeader("Authorization", "Bearer " + cfg_.ServiceToken);
            } else if (!cfg_.Username.empty() && !cfg_.Password.empty()) {
                request.auth = world::BasicAuth{cfg_.Username, cfg_.Password};
            }
        }

        result = cfg_.Transport->RoundTrip(request);
        bool retry = false;
        if (!*result) {
            const Error& err = result->error();
            (void)pool_->OnFailure(*conn);
            // A request whose context has ended is not retried, whatever the error.
            const bool cancelled = request.context && request.context->Done();
            if (!cancelled) {
                // An end-of-stream error is retried even when DisableRetry is set; other network
                // errors only with retries on, and timeouts only with EnableRetryOnTimeout as
                // well.
                if (isEndOfStream(err)) retry = true;
                if (retriesOn && isNetworkError(err) && (!isTimeout(err) || cfg_.EnableRetryOnTimeout)) retry = true;
            }
        } else {
            (void)pool_->OnSuccess(*conn);
            // The pool has already counted this answer as a success even when its status is in
            // RetryOnStatus and is retried here.
            if (retriesOn && std::find(cfg_.RetryOnStatus.begin(), cfg_.RetryOnStatus.end(), (*result)->status) !=
                                 cfg_.RetryOnStatus.end()) {
                retry = true;
            }
        }
        // On the last attempt the result stands as is, whether an error or a retriable status.
        if (!retry || attempt == cfg_.MaxRetries) break;

        if (cfg_.RetryBackoff) {
            // The backoff counts retries from 1: the first retry asks for RetryBackoff(1). Without
            // a backoff function the next attempt starts at once.
            const Duration wait = cfg_.RetryBackoff(attempt + 1);
            if (request.context) {
                // WaitFor returning true means the context ended during the wait; the context's
                // error replaces the last result.
                if (request.context->WaitFor(wait)) {
                    result = Error(request.context->Err());
                    break;
                }
            } else if (wait > Duration::zero()) {
                std::this_thread::sleep_for(wait);
            }
        }
    }
    return std::move(*result);
}

}  // namespace gvx::ossidex::oxtransport
