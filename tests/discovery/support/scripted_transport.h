#pragma once
// An HTTP sending step that answers from a function and records every request, for tests that
// care about what is sent rather than about the network.

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "world/http_client.h"

namespace gvx::testsupport {

class ScriptedTransport : public world::RoundTripper {
public:
    using Answer = std::function<Result<world::HttpResponse>(const world::HttpRequest&)>;
    explicit ScriptedTransport(Answer answer) : answer_(std::move(answer)) {}

    Result<world::HttpResponse> RoundTrip(const world::HttpRequest& request) override {
        {
            std::lock_guard lock(mutex_);
            requests_.push_back(request);
        }
        return answer_(request);
    }

    std::vector<world::HttpRequest> Requests() {
        std::lock_guard lock(mutex_);
        return requests_;
    }
    std::vector<std::string> Urls() {
        std::vector<std::string> urls;
        for (const auto& r : Requests()) urls.push_back(r.url);
        return urls;
    }

private:
    Answer answer_;
    std::mutex mutex_;
    std::vector<world::HttpRequest> requests_;
};

// An answer with only a status line; named apart from gvx::Status, which it would hide.
inline Result<world::HttpResponse> AnswerWithStatus(int status) {
    world::HttpResponse r;
    r.status = status;
    return r;
}

}  // namespace gvx::testsupport
