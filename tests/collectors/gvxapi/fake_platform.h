#pragma once
// A coordinator API held in memory: answers each request path with a stored document (404
// with an error document otherwise), can stall chosen paths until the request is cancelled, and
// remembers every request.

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "world/http_client.h"

namespace gvx::collectors::gvxapi::testing {

// "https://h:1/a/b?c" -> "/a/b".
inline std::string RequestPath(const std::string& url) {
    const auto scheme = url.find("://");
    const auto start = url.find('/', scheme == std::string::npos ? 0 : scheme + 3);
    if (start == std::string::npos) return "/";
    return url.substr(start, url.find('?', start) - start);
}

class FakePlatform : public world::RoundTripper {
public:
    Result<world::HttpResponse> RoundTrip(const world::HttpRequest& request) override {
        const std::string path = RequestPath(request.url);
        bool stall = false;
        world::HttpResponse response;
        {
            std::lock_guard lock(mutex_);
            sent_.push_back(request);
            stall = stallAllBut ? path != *stallAllBut : stalled.count(path) > 0;
            auto doc = documents.find(path);
            if (doc != documents.end()) {
                response.status = 200;
                response.body = doc->second;
            } else {
                response.status = 404;
                response.body = R"({"errors":[{"code":"root.resource_not_found"}]})";
            }
        }
        if (stall) {
            // Like a real transport: the request ends when its context does.
            request.context->Wait();
            std::this_thread::sleep_for(lingerAfterCancel);
            return Error(request.context->Err());
        }
        return response;
    }

    std::vector<world::HttpRequest> Sent() const {
        std::lock_guard lock(mutex_);
        return sent_;
    }
    std::set<std::string> SentPaths() const {
        std::set<std::string> paths;
        for (const auto& r : Sent()) paths.insert(RequestPath(r.url));
        return paths;
    }

    // Set before the collector runs, read-only while it runs.
    std::map<std::string, std::string> documents;
    std::set<std::string> stalled;
    std::optional<std::string> stallAllBut;
    // How long a stalled request takes to notice its cancellation.
    std::chrono::milliseconds lingerAfterCancel{0};

private:
    mutable std::mutex mutex_;
    std::vector<world::HttpRequest> sent_;
};

}  // namespace gvx::collectors::gvxapi::testing
