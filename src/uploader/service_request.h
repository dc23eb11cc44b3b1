#pragma once
// One request to the upload service with libcurl: the system trust store, proxies from the
// usual environment variables, no overall time-out and no retry. A transfer may legitimately be
// long, but not still: it fails when no byte moves for the stall time, and a connection must be
// made within the connect time-out, so a stalled service cannot hold the run for good.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/result.h"
#include "uploader/progress.h"
#include "uploader/upload_file.h"

namespace gvx::uploader {

struct ServiceAnswer {
    int status = 0;
    // Code and reason, such as "500 Internal Server Error".
    std::string statusLine;
    // Kept only when asked for, up to the request's limit.
    std::string body;
};

// Escaping as the addresses need it: a path segment keeps only unreserved characters; a
// query value is form-encoded (space as "+", other reserved bytes as %XX).
std::string escapePathSegment(std::string_view text);
std::string escapeQueryValue(std::string_view text);
// The standard reason phrase of a status code ("" when unknown).
std::string_view reasonPhrase(int status);

class ServiceRequest {
public:
    // Fails when the address is not an http or https address.
    static Result<std::unique_ptr<ServiceRequest>> New(std::string method, std::string url);
    ~ServiceRequest();
    ServiceRequest(const ServiceRequest&) = delete;
    ServiceRequest& operator=(const ServiceRequest&) = delete;

    // A body streamed from `body` with chunked transfer coding and no content type; each piece
    // sent advances `bar` (when given). The transfer stops when `abort` becomes true.
    void SetStreamedBody(Reader* body, ProgressBar* bar, const std::atomic<bool>* abort);
    void SetContentType(std::string type);
    // Keeps up to `limit` bytes of the answer's body; by default the body is dropped unread.
    void KeepBody(size_t limit) { bodyLimit_ = limit; }
    // Bounds on waiting; by default kConnectTimeout and kStallTime.
    void SetWaitBounds(std::chrono::milliseconds connectTimeout, std::chrono::milliseconds stallTime) {
        connectTimeout_ = connectTimeout;
        stallTime_ = stallTime;
    }
    static constexpr std::chrono::seconds kConnectTimeout{30};
    static constexpr std::chrono::seconds kStallTime{60};

    // Sends the request once. Any HTTP status is an answer; no answer is an error.
    Result<ServiceAnswer> Perform();

private:
    ServiceRequest(std::string method, std::string url) : method_(std::move(method)), url_(std::move(url)) {}
    static size_t readBody(char* buffer, size_t size, size_t count, void* self);
    static size_t writeBody(char* data, size_t size, size_t count, void* self);
    static size_t readHeader(char* data, size_t size, size_t count, void* self);
    static int onProgress(void* self, int64_t, int64_t, int64_t, int64_t);

    std::string method_;
    std::string url_;
    std::string contentType_;
    Reader* body_ = nullptr;
    ProgressBar* bar_ = nullptr;
    const std::atomic<bool>* abort_ = nullptr;
    size_t bodyLimit_ = 0;
    std::chrono::milliseconds connectTimeout_ = kConnectTimeout;
    std::chrono::milliseconds stallTime_ = kStallTime;

    // Per transfer.
    ServiceAnswer answer_;
    std::string readError_;
};

}  // namespace gvx::uploader
