#include "world/real/curl_transport.h"

#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include <curl/curl.h>
#include <fmt/format.h>

#include "base/duration.h"
#include "base/text.h"
#include "world/real/curl_global.h"

namespace gvx::world {

namespace {

using Clock = std::chrono::steady_clock;

// How long one wait for socket activity may last before the time limits and the request's
// context are looked at again; this bounds how late a cancellation is noticed.
constexpr int kPollIntervalMs = 20;
// Idle handles kept per client; more concurrent requests than this get handles that are
// closed after use.
constexpr size_t kMaxIdleHandles = 8;
constexpr long kMaxRedirects = 10;

// What one request collects while libcurl runs it.
struct Transfer {
    HttpResponse response;
    int blockStatus = 0;                      // status of the header block being read
    std::optional<Clock::time_point> sentAt;  // when the request went out on a ready connection
    bool headersDone = false;                 // the final answer's header block has ended
    size_t maxBody = 0;
    bool tooLarge = false;  // the body went past maxBody; the transfer was stopped
    // An exception of a callback, kept for after libcurl has returned: it must not unwind
    // through libcurl's C frames.
    std::exception_ptr thrown;
};

size_t onBody(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t n = size * count;
    try {
        if (n > t->maxBody - std::min(t->maxBody, t->response.body.size())) {
            t->tooLarge = true;
            return 0;  // anything but n stops the transfer
        }
        t->response.body.append(data, n);
        return n;
    } catch (...) {
        t->thrown = std::current_exception();
        return 0;
    }
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) {
        s.remove_suffix(1);
    }
    return s;
}

size_t readHeader(Transfer* t, char* data, size_t n);

size_t onHeader(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    try {
        return readHeader(t, data, size * count);
    } catch (...) {
        t->thrown = std::current_exception();
        return 0;
    }
}

size_t readHeader(Transfer* t, char* data, size_t n) {
    std::string_view line(data, n);
    if (line.rfind("HTTP/", 0) == 0) {
        // A new header block: an interim answer, a redirect or the final answer. Only the last
        // block's headers are kept.
        t->response.headers.clear();
        t->blockStatus = 0;
        const auto space = line.find(' ');
        if (space != std::string_view::npos) {
            int status = 0;
            for (size_t i = space + 1; i < line.size() && std::isdigit(static_cast<unsigned char>(line[i])); ++i) {
                status = status * 10 + (line[i] - '0');
            }
            t->blockStatus = status;
        }
        return n;
    }
    if (trim(line).empty()) {
        if (t->blockStatus >= 200) t->headersDone = true;
        return n;
    }
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) return n;
    std::string name(trim(line.substr(0, colon)));
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    t->response.headers[name] = std::string(trim(line.substr(colon + 1)));
    return n;
}

int onRequestReady(void* user, char*, char*, int, int) {
    auto* t = static_cast<Transfer*>(user);
    t->sentAt = Clock::now();
    t->headersDone = false;
    return CURL_PREREQFUNC_OK;
}

bool validHeaderText(std::string_view s) {
    return s.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

bool validHeaderName(std::string_view s) {
    return !s.empty() && validHeaderText(s) && s.find_first_of(" \t:") == std::string_view::npos;
}

bool hasScheme(const std::string& url, const char* scheme) {
    const size_t n = std::char_traits<char>::length(scheme);
    return url.size() >= n && strncasecmp(url.c_str(), scheme, n) == 0;
}

struct HeaderList {
    curl_slist* list = nullptr;
    ~HeaderList() { curl_slist_free_all(list); }
    bool add(const std::string& line) {
        curl_slist* next = curl_slist_append(list, line.c_str());
        if (!next) return false;
        list = next;
        return true;
    }
};

}  // namespace

struct CurlTransport::Handle {
    CURLM* multi = curl_multi_init();
    CURL* easy = curl_easy_init();
    // Sockets opened for the current request and still open. libcurl reports no moment at which
    // the TCP connection stands before TLS starts, so the request loop looks at these sockets.
    // libcurl keeps the callbacks' data pointer with each connection it caches, which is why it
    // points at the handle (which owns those connections) rather than at one request's state.
    std::vector<int> sockets;

    ~Handle() {
        if (easy) curl_easy_cleanup(easy);
        if (multi) curl_multi_cleanup(multi);  // closes the connections kept for reuse
    }

    static curl_socket_t onOpen(void* user, curlsocktype, curl_sockaddr* address) {
        // Close-on-exec, so a program started at the same time does not inherit the connection.
        int fd = ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
        if (fd < 0) return CURL_SOCKET_BAD;
        try {
            static_cast<Handle*>(user)->sockets.push_back(fd);
        } catch (...) {  // no exception may cross libcurl
            ::close(fd);
            return CURL_SOCKET_BAD;
        }
        return fd;
    }

    static int onClose(void* user, curl_socket_t fd) {
        auto& sockets = static_cast<Handle*>(user)->sockets;
        std::erase(sockets, fd);
        return ::close(fd);
    }

    // True once one of the request's sockets has a connected peer.
    bool tcpConnected() const {
        for (int fd : sockets) {
            sockaddr_storage peer{};
            socklen_t len = sizeof peer;
            if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &len) == 0) return true;
        }
        return false;
    }
};

CurlTransport::CurlTransport(HttpClientLimits limits) : limits_(limits) { EnsureCurlInitialized(); }

CurlTransport::~CurlTransport() = default;

std::unique_ptr<CurlTransport::Handle> CurlTransport::acquire() {
    {
        std::lock_guard lock(mutex_);
        if (!idle_.empty()) {
            auto handle = std::move(idle_.back());
            idle_.pop_back();
            return handle;
        }
    }
    auto handle = std::make_unique<Handle>();
    if (!handle->multi || !handle->easy) return nullptr;
    return handle;
}

void CurlTransport::release(std::unique_ptr<Handle> handle) {
    std::lock_guard lock(mutex_);
    if (idle_.size() < kMaxIdleHandles) idle_.push_back(std::move(handle));
}

Result<HttpResponse> CurlTransport::RoundTrip(const HttpRequest& request) {
    const std::string method = request.method.empty() ? std::string("GET") : request.method;
    const auto fail = [&](const std::string& reason) {
        return Error(fmt::format("{} {}: {}", method, Quote(request.url), reason));
    };
    const auto start = Clock::now();
    if (request.context && request.context->Done()) return fail(request.context->Err());

    HeaderList headers;
    bool hasAccept = false, hasExpect = false, hasContentType = false;
    for (const auto& [name, value] : request.headers) {
        if (!validHeaderName(name)) return fail(fmt::format("invalid header field name {}", Quote(name)));
        if (!validHeaderText(value)) return fail(fmt::format("invalid header field value for {}", Quote(name)));
        hasAccept |= strcasecmp(name.c_str(), "Accept") == 0;
        hasExpect |= strcasecmp(name.c_str(), "Expect") == 0;
        hasContentType |= strcasecmp(name.c_str(), "Content-Type") == 0;
        // "Name;" is libcurl's way of sending a header with an empty value.
        if (!headers.add(value.empty() ? name + ";" : name + ": " + value)) return fail("out of memory");
    }
    // Send only what the caller asked for: no default Accept or form Content-Type, and no
    // "Expect: 100-continue" round trip before large bodies.
    if ((!hasAccept && !headers.add("Accept:")) || (!hasExpect && !headers.add("Expect:")) ||
        (!hasContentType && !headers.add("Content-Type:"))) {
        return fail("out of memory");
    }

    auto handle = acquire();
    if (!handle) return fail("could not create a libcurl handle");
    CURL* easy = handle->easy;
    CURLM* multi = handle->multi;
    curl_easy_reset(easy);    // keeps the handle's caches; clears the previous request's options
    handle->sockets.clear();  // sockets of cached connections are not this request's to watch

    Transfer transfer;
    transfer.maxBody = limits_.maxBodyBytes;
    char errbuf[CURL_ERROR_SIZE] = {0};
    const bool tls = hasScheme(request.url, "https://");
    // Only reading requests follow redirects: libcurl would send another method's body and
    // custom method on to the new address unchanged.
    const bool followRedirects = (method == "GET" || method == "HEAD") && request.body.empty();

    curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errbuf);
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(easy, CURLOPT_TCP_KEEPALIVE, 1L);
    // The peer is not checked: the platform's own services use certificates of their own
    // making, and the tool must reach them as they are.
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 0L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 0L);
    curl_easy_setopt(easy, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_1));
    // OpenSSL 3 refuses TLS 1.1 at its default security level; level 0 lets an old server in.
    curl_easy_setopt(easy, CURLOPT_SSL_CIPHER_LIST, "DEFAULT:@SECLEVEL=0");
    // Straight to the server, whatever proxy variables the environment holds.
    curl_easy_setopt(easy, CURLOPT_PROXY, "");
    curl_easy_setopt(easy, CURLOPT_NOPROXY, "*");
    // libcurl's connect limit covers name resolution, TCP connect and the TLS handshake
    // together; each part gets its own limit in the loop below, libcurl's own limits (a
    // little longer) only stand behind them.
    const auto backstop = std::chrono::milliseconds(1000);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>((limits_.connectTimeout + limits_.tlsHandshakeTimeout + backstop).count()));
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>((limits_.requestTimeout + backstop).count()));
    if (followRedirects) {
        // Credentials are not sent on to another host (libcurl's default).
        curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(easy, CURLOPT_MAXREDIRS, kMaxRedirects);
    }

    if (method == "HEAD") {
        curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
    } else if (!request.body.empty() || method == "POST" || method == "PUT" || method == "PATCH") {
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, request.body.data());
        if (method != "POST") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
    } else {
        curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
        if (method != "GET") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
    }
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers.list);
    if (request.auth) {
        curl_easy_setopt(easy, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
        curl_easy_setopt(easy, CURLOPT_USERNAME, request.auth->user.c_str());
        curl_easy_setopt(easy, CURLOPT_PASSWORD, request.auth->password.c_str());
    }

    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, onRequestReady);
    curl_easy_setopt(easy, CURLOPT_PREREQDATA, &transfer);
    curl_easy_setopt(easy, CURLOPT_OPENSOCKETFUNCTION, &Handle::onOpen);
    curl_easy_setopt(easy, CURLOPT_OPENSOCKETDATA, handle.get());
    curl_easy_setopt(easy, CURLOPT_CLOSESOCKETFUNCTION, &Handle::onClose);
    curl_easy_setopt(easy, CURLOPT_CLOSESOCKETDATA, handle.get());

    // Which limit, if any, the request has run into.
    std::optional<Clock::time_point> connectedAt;
    const auto overdue = [&]() -> std::optional<std::string> {
        if (request.context && request.context->Done()) return request.context->Err();
        const auto now = Clock::now();
        if (now - start >= limits_.requestTimeout) {
            return fmt::format("request timeout after {}", FormatDuration(limits_.requestTimeout));
        }
        if (transfer.sentAt) {
            if (!transfer.headersDone && now - *transfer.sentAt >= limits_.responseHeaderTimeout) {
                return fmt::format("timeout awaiting response headers after {}",
                                   FormatDuration(limits_.responseHeaderTimeout));
            }
            return std::nullopt;
        }
        if (!connectedAt && handle->tcpConnected()) connectedAt = now;
        if (!connectedAt) {
            if (now - start >= limits_.connectTimeout) {
                return fmt::format("connect timeout after {}", FormatDuration(limits_.connectTimeout));
            }
        } else if (tls && now - *connectedAt >= limits_.tlsHandshakeTimeout) {
            return fmt::format("TLS handshake timeout after {}", FormatDuration(limits_.tlsHandshakeTimeout));
        }
        return std::nullopt;
    };

    if (curl_multi_add_handle(multi, easy) != CURLM_OK) return fail("could not start the request");
    std::optional<std::string> failure;
    std::optional<CURLcode> outcome;
    bool handleBroken = false;
    for (;;) {
        int running = 0;
        CURLMcode mc = curl_multi_perform(multi, &running);
        if (mc != CURLM_OK) {
            failure = curl_multi_strerror(mc);
            handleBroken = true;
            break;
        }
        int queued = 0;
        while (CURLMsg* msg = curl_multi_info_read(multi, &queued)) {
            if (msg->msg == CURLMSG_DONE && msg->easy_handle == easy) outcome = msg->data.result;
        }
        if (outcome) break;
        if (running == 0) {
            failure = "the transfer ended without a result";
            break;
        }
        if ((failure = overdue())) break;
        mc = curl_multi_poll(multi, nullptr, 0, kPollIntervalMs, nullptr);
        if (mc != CURLM_OK) {
            failure = curl_multi_strerror(mc);
            handleBroken = true;
            break;
        }
    }
    // Removing an unfinished transfer closes its connection; a finished one stays for reuse.
    if (curl_multi_remove_handle(multi, easy) != CURLM_OK) handleBroken = true;

    long status = 0;
    if (!failure && outcome) {
        if (*outcome == CURLE_OK) {
            curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
        } else if (*outcome == CURLE_OPERATION_TIMEDOUT && !errbuf[0]) {
            failure = "request timeout";
        } else {
            failure = errbuf[0] ? std::string(errbuf) : std::string(curl_easy_strerror(*outcome));
        }
    }
    if (transfer.tooLarge) {
        failure = fmt::format("the answer is larger than {} bytes; not read further", limits_.maxBodyBytes);
    }
    // Drop the pointers into this call's frame before the handle goes back to the pool.
    curl_easy_reset(easy);
    if (!handleBroken) release(std::move(handle));
    if (transfer.thrown) std::rethrow_exception(transfer.thrown);

    if (failure) return fail(*failure);
    transfer.response.status = static_cast<int>(status);
    return std::move(transfer.response);
}

HttpClientPtr NewHTTPClient(const HttpClientLimits& limits) {
    return std::make_shared<HttpClient>(std::make_shared<CurlTransport>(limits));
}

}  // namespace gvx::world
