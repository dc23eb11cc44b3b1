/*
 * Sends one HTTP request through libcurl and collects its answer. New only checks that the URL
 * parses and uses http or https. The caller then sets wait bounds, an optional streamed body and
 * content type, and calls Perform, which builds a fresh easy handle for each call. libcurl calls
 * the static callbacks with the request object as user data. readHeader records the last status
 * line, writeBody keeps the answer body up to bodyLimit_, readBody streams the body and advances
 * the bar, and onProgress polls the abort flag. An error raised inside a callback is kept in
 * readError_ and is preferred in the message that Perform returns.
 */
#include "uploader/service_request.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <span>

#include <fmt/format.h>

#include "base/text.h"
#include "uploader/trust_store.h"

namespace gvx::uploader {

namespace {

// libcurl's upload buffer, and with it the size of each body read, is set to 1 MiB.
constexpr long kUploadBufferSize = 1 << 20;

bool unreserved(unsigned char c) {
    // These are the RFC 3986 unreserved characters; every other byte is escaped.
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

// Escapes byte by byte with upper-case hex. "a b/é" becomes "a%20b%2F%C3%A9" as a path segment and
// "a+b%2F%C3%A9" as a query value.
std::string percentEscape(std::string_view text, bool spaceAsPlus) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        auto c = static_cast<unsigned char>(ch);
        if (unreserved(c)) {
            out += ch;
        } else if (c == ' ' && spaceAsPlus) {
            out += '+';
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 0xF];
        }
    }
    return out;
}

// These deleters let unique_ptr release the easy handle and the header list on every return path.
struct CurlDeleter {
    void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct SlistDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

}  // namespace

std::string escapePathSegment(std::string_view text) { return percentEscape(text, false); }
std::string escapeQueryValue(std::string_view text) { return percentEscape(text, true); }

// Gives the standard reason text for the codes listed here. Any other code gives empty text, which
// yields a status line such as "418 ".
std::string_view reasonPhrase(int status) {
    switch (status) {
        case 100: return "Continue";
        case 200: return "OK";
        case 201: return "Created";
        case 202: return "Accepted";
        case 204: return "No Content";
        case 301: return "Moved Permanently";
        case 302: return "Found";
        case 303: return "See Other";
        case 304: return "Not Modified";
        case 307: return "Temporary Redirect";
        case 308: return "Permanent Redirect";
        case 400: return "Bad Request";
        case 401: return "Unauthorized";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 405: return "Method Not Allowed";
        case 408: return "Request Timeout";
        case 409: return "Conflict";
        case 411: return "Length Required";
        case 413: return "Request Entity Too Large";
        case 422: return "Unprocessable Entity";
        case 429: return "Too Many Requests";
        case 500: return "Internal Server Error";
        case 501: return "Not Implemented";
        case 502: return "Bad Gateway";
        case 503: return "Service Unavailable";
        case 504: return "Gateway Timeout";
        default: return "";
    }
}

Result<std::unique_ptr<ServiceRequest>> ServiceRequest::New(std::string method, std::string url) {
    static std::once_flag curlReady;
    // curl_global_init must not run concurrently with other libcurl calls, so it runs exactly
    // once, however many threads create requests.
    std::call_once(curlReady, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> parsed(curl_url(), curl_url_cleanup);
    if (!parsed) return Error("out of memory");
    // The URL is parsed here only to check it; Perform hands the original text to libcurl.
    if (CURLUcode rc = curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0); rc != CURLUE_OK) {
        return Errorf("parse {}: {}", Quote(url), curl_url_strerror(rc));
    }
    char* scheme = nullptr;
    curl_url_get(parsed.get(), CURLUPART_SCHEME, &scheme, 0);
    std::string schemeText = scheme != nullptr ? scheme : "";
    curl_free(scheme);
    // Any other scheme, such as ftp, is refused before a transfer is attempted.
    if (schemeText != "http" && schemeText != "https") {
        return Errorf("{} {}: unsupported protocol scheme {}", method, Quote(url), Quote(schemeText));
    }
    return std::unique_ptr<ServiceRequest>(new ServiceRequest(std::move(method), std::move(url)));
}

ServiceRequest::~ServiceRequest() = default;

// The pointers are only stored, so the body, the bar and the abort flag must stay alive until
// Perform returns.
void ServiceRequest::SetStreamedBody(Reader* body, ProgressBar* bar, const std::atomic<bool>* abort) {
    body_ = body;
    bar_ = bar;
    abort_ = abort;
}

void ServiceRequest::SetContentType(std::string type) { contentType_ = std::move(type); }

size_t ServiceRequest::readBody(char* buffer, size_t size, size_t count, void* self) {
    auto* req = static_cast<ServiceRequest*>(self);
    // A set abort flag stops the upload at the next read, with a fixed message.
    if (req->abort_ != nullptr && req->abort_->load()) {
        req->readError_ = "upload stopped";
        return CURL_READFUNC_ABORT;
    }
    // libcurl is C: nothing may be thrown through it.
    try {
        // libcurl asks for at most size*count bytes, and a return of 0 marks the end of the body.
        auto n = req->body_->Read(std::span<char>(buffer, size * count));
        if (!n) {
            req->readError_ = n.error().message();
            return CURL_READFUNC_ABORT;
        }
        if (req->bar_ != nullptr) req->bar_->Add(static_cast<int64_t>(*n));
        return *n;
    } catch (const std::exception& e) {
        req->readError_ = e.what();
        return CURL_READFUNC_ABORT;
    }
}

size_t ServiceRequest::writeBody(char* data, size_t size, size_t count, void* self) {
    auto* req = static_cast<ServiceRequest*>(self);
    const size_t n = size * count;
    // Bytes beyond bodyLimit_ are dropped but still reported as taken, so a long answer does not
    // fail the transfer.
    const size_t room = req->bodyLimit_ - std::min(req->bodyLimit_, req->answer_.body.size());
    try {
        req->answer_.body.append(data, std::min(n, room));
    } catch (const std::exception& e) {
        req->readError_ = e.what();
        return 0;  // anything short of n ends the transfer
    }
    return n;
}

size_t ServiceRequest::readHeader(char* data, size_t size, size_t count, void* self) {
    auto* req = static_cast<ServiceRequest*>(self);
    const size_t n = size * count;
    std::string_view line(data, n);
    // A status line starts every answer (interim ones and redirects included); the last wins.
    if (line.starts_with("HTTP/")) {
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
        // "HTTP/1.1 404 Not Found" gives status 404 and reason "Not Found". "HTTP/2 200" has no
        // reason text, so the table supplies "OK".
        auto space = line.find(' ');
        std::string_view rest = space == std::string_view::npos ? std::string_view() : line.substr(space + 1);
        int status = 0;
        size_t i = 0;
        for (; i < rest.size() && i < 3 && rest[i] >= '0' && rest[i] <= '9'; ++i)
            status = status * 10 + (rest[i] - '0');
        std::string_view reason = i < rest.size() ? rest.substr(i + 1) : std::string_view();
        req->answer_.status = status;
        try {
            req->answer_.statusLine = fmt::format("{} {}", status, reason.empty() ? reasonPhrase(status) : reason);
        } catch (const std::exception& e) {
            req->readError_ = e.what();
            return 0;
        }
        // Body text of an earlier interim or redirect answer is discarded, so only the last
        // answer's body remains.
        req->answer_.body.clear();
    }
    return n;
}

// A non-zero return makes libcurl abort the transfer, so an abort is noticed even while no body is
// being read.
int ServiceRequest::onProgress(void* self, int64_t, int64_t, int64_t, int64_t) {
    auto* req = static_cast<ServiceRequest*>(self);
    return (req->abort_ != nullptr && req->abort_->load()) ? 1 : 0;
}

Result<ServiceAnswer> ServiceRequest::Perform() {
    std::unique_ptr<CURL, CurlDeleter> handle(curl_easy_init());
    if (!handle) return Errorf("{} {}: cannot start a transfer", method_, Quote(url_));
    CURL* h = handle.get();
    // The answer and the callback error are reset, so a repeated Perform does not see the previous
    // call's results.
    answer_ = ServiceAnswer{};
    readError_.clear();
    char errorText[CURL_ERROR_SIZE] = {};

    curl_easy_setopt(h, CURLOPT_URL, url_.c_str());
    // NOSIGNAL keeps libcurl from using signals for its timeouts, which is required when transfers
    // run on several threads.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    // Only http and https are allowed, both for the first request and for any redirect that is
    // followed.
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(h, CURLOPT_TCP_KEEPALIVE, 1L);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(connectTimeout_.count()));
    // Below one byte per second for the whole stall time: the transfer has stopped moving.
    // libcurl counts this time in whole seconds.
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    // A stall time of 1500 ms, for example, rounds up to 2 s. Anything under a second becomes 1 s,
    // because 0 would switch the check off.
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME,
                     std::max(1L, static_cast<long>(std::chrono::ceil<std::chrono::seconds>(stallTime_).count())));
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &ServiceRequest::readHeader);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &ServiceRequest::writeBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &ServiceRequest::onProgress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, this);
    // libcurl calls the progress callback only while NOPROGRESS is cleared.
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    if (url_.starts_with("https:") || url_.starts_with("HTTPS:")) {
        // A failed trust-store lookup fails the request before any connection is made. An empty
        // file or directory leaves libcurl's own default for that setting.
        auto store = FindTrustStore();
        if (!store) return Errorf("{} {}: {}", method_, Quote(url_), store.error().message());
        if (!store->file.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, store->file.c_str());
        if (!store->dir.empty()) curl_easy_setopt(h, CURLOPT_CAPATH, store->dir.c_str());
    }

    curl_slist* raw = nullptr;
    if (!contentType_.empty()) raw = curl_slist_append(raw, ("Content-Type: " + contentType_).c_str());
    if (method_ == "HEAD") {
        curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
        curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
    } else if (method_ == "PUT") {
        // A streamed body cannot be sent twice, so redirects are not followed. The body goes
        // out at once rather than after waiting for an interim answer.
        curl_easy_setopt(h, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(h, CURLOPT_UPLOAD_BUFFERSIZE, kUploadBufferSize);
        curl_easy_setopt(h, CURLOPT_READFUNCTION, &ServiceRequest::readBody);
        curl_easy_setopt(h, CURLOPT_READDATA, this);
        // An empty value removes the Expect header that libcurl would otherwise add.
        raw = curl_slist_append(raw, "Expect:");
    } else if (method_ == "POST") {
        curl_easy_setopt(h, CURLOPT_POST, 1L);
        // An empty body with a size of 0 sends a POST without content.
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, "");
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE, 0L);
        curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
    } else {
        // Any other method is sent under its own name, with libcurl's defaults for everything
        // else.
        curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method_.c_str());
    }
    // The list is owned from here on, so it is freed on every return path after the transfer.
    std::unique_ptr<curl_slist, SlistDeleter> headers(raw);
    if (headers) curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());

    CURLcode rc = curl_easy_perform(h);
    if (rc != CURLE_OK) {
        // A callback's own error explains an abort better than libcurl's code, so it comes first.
        // libcurl's detail text comes next, and the code's generic text comes last.
        std::string detail = !readError_.empty()    ? readError_
                             : errorText[0] != '\0' ? errorText
                                                    : curl_easy_strerror(rc);
        while (!detail.empty() && detail.back() == '\n') detail.pop_back();
        return Errorf("{} {}: {}", method_, Quote(url_), detail);
    }
    long code = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &code);
    // The code libcurl reports replaces the parsed status when the two differ, for example when
    // the status line held no readable number.
    if (answer_.status != static_cast<int>(code)) {
        answer_.status = static_cast<int>(code);
        answer_.statusLine = fmt::format("{} {}", code, reasonPhrase(static_cast<int>(code)));
    }
    // answer_ is moved out; the next Perform resets it before use.
    return std::move(answer_);
}

}  // namespace gvx::uploader
